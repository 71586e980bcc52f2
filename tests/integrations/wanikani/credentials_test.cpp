// The WaniKani token's shape, and the vault on a real Secret Service: gnome-keyring in a
// private D-Bus session (tests/support/with_keyring.sh, CTest entry credential_vault_keyring).
// Without that session the keyring cases are skipped; the unreachable-bus case runs anywhere.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <libsecret/secret.h>

#include "integrations/wanikani/credentials.hpp"

namespace yarno::integrations::wanikani::credentials {
namespace {

using namespace std::chrono_literals;

TEST(ValidateTokenTest, AcceptsOnlyThirtyTwoToTwoHundredFiftySixPrintableAsciiBytes) {
  const std::string forty = "0b5c1e0e-2b6f-4e2a-9d4c-8f1a2b3c4d5e7f80";  // the shape WaniKani issues
  ASSERT_EQ(forty.size(), 40u);
  struct Case {
    const char* name;
    std::string token;
    bool valid;
  };
  const Case cases[] = {
      {"a real token's shape", forty, true},
      {"31 letters", std::string(31, 'a'), false},
      {"32 letters", std::string(32, 'a'), true},
      {"256 letters", std::string(256, 'a'), true},
      {"257 letters", std::string(257, 'a'), false},
      {"empty", "", false},
      {"every printable ASCII character", std::string("!\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}~ABCDEFGH"), true},
      {"a non-ASCII letter", forty.substr(0, 38) + "é", false},
      {"a leading space", " " + forty, false},
      {"a space inside", forty.substr(0, 20) + " " + forty.substr(20), false},
      {"a trailing newline, as pasted", forty + "\n", false},
      {"a trailing CRLF", forty + "\r\n", false},
      {"a TAB inside", forty.substr(0, 10) + "\t" + forty.substr(10), false},
      {"a vertical tab", forty + "\v", false},
      {"a form feed", "\f" + forty, false},
      // Control characters cannot travel in an HTTP header, and a NUL would cut the token
      // short in the C strings that libcurl and libsecret take.
      {"a NUL inside", forty.substr(0, 20) + std::string(1, '\0') + forty.substr(20), false},
      {"a DEL", forty + "\x7f", false},
      {"an escape", "\x1b" + forty, false},
  };
  for (const Case& c : cases) {
    Status result = validate_token(c.token);
    EXPECT_EQ(result.ok(), c.valid) << c.name;
    if (!result.ok()) EXPECT_EQ(result.error(), AppError::InvalidToken) << c.name;
  }
}

bool in_keyring_session() { return std::getenv("YARNO_KEYRING_SESSION") != nullptr; }

class KeyringVaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_keyring_session()) GTEST_SKIP() << "runs under tests/support/with_keyring.sh (ctest -R credential_vault_keyring)";
  }
  static std::optional<std::string> loaded(CredentialVault& vault) {
    auto value = vault.load();
    EXPECT_TRUE(value.ok());
    return value.ok() ? *value : std::optional<std::string>("<failed>");
  }
};

TEST_F(KeyringVaultTest, ASecretGoesInComesBackExactlyAndGoesAway) {
  PlatformCredentialVault vault("yarno", kWaniKaniTokenAccount);
  EXPECT_EQ(loaded(vault), std::nullopt);

  const std::string token = "6d1f7e8a-4c2b-4b9e-8a7d-3f2e1d0c9b8a";
  ASSERT_TRUE(vault.save(token).ok());
  EXPECT_EQ(loaded(vault), token);

  // Exact bytes: nothing trimmed, nothing checked, an empty text present and empty.
  for (std::string secret : {std::string(" padded\t"), std::string("日本語のトークン"), std::string()}) {
    ASSERT_TRUE(vault.save(secret).ok());
    EXPECT_EQ(loaded(vault), std::optional<std::string>(secret)) << secret;
  }

  const std::string replacement(256, 'z');
  ASSERT_TRUE(vault.save(token).ok());
  ASSERT_TRUE(vault.save(replacement).ok());
  EXPECT_EQ(loaded(vault), replacement);

  EXPECT_TRUE(vault.remove().ok());
  EXPECT_TRUE(vault.remove().ok());
  EXPECT_EQ(loaded(vault), std::nullopt);
}

TEST_F(KeyringVaultTest, TheThreeAccountsAndAnotherServiceAreApart) {
  PlatformCredentialVault wanikani("yarno", kWaniKaniTokenAccount);
  PlatformCredentialVault account("yarno", kAccountTokenAccount);
  PlatformCredentialVault anilist("yarno", kAniListTokenAccount);
  PlatformCredentialVault other_app("yarno-other", kWaniKaniTokenAccount);
  ASSERT_TRUE(wanikani.save("wanikani-secret").ok());
  ASSERT_TRUE(account.save("account-secret").ok());
  ASSERT_TRUE(anilist.save("anilist-secret").ok());
  EXPECT_EQ(loaded(other_app), std::nullopt);

  ASSERT_TRUE(account.remove().ok());
  EXPECT_EQ(loaded(wanikani), "wanikani-secret");
  EXPECT_EQ(loaded(account), std::nullopt);
  EXPECT_EQ(loaded(anilist), "anilist-secret");

  ASSERT_TRUE(anilist.save("anilist-renewed").ok());
  EXPECT_EQ(loaded(wanikani), "wanikani-secret");
  EXPECT_EQ(loaded(anilist), "anilist-renewed");
  for (auto* vault : {&wanikani, &account, &anilist}) EXPECT_TRUE(vault->remove().ok());
}

// Writes bytes under the vault's schema as another program could.
bool store_raw_bytes(const char* account, const std::string& bytes) {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.yarno.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("yarno"));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account));
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  GError* error = nullptr;
  gboolean stored = secret_password_storev_binary_sync(&schema, attributes, SECRET_COLLECTION_DEFAULT, "raw", value,
                                                       nullptr, &error);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  if (error != nullptr) g_error_free(error);
  return stored;
}

TEST_F(KeyringVaultTest, ASecretThatIsNotUtf8IsAFailureOfTheKeyring) {
  PlatformCredentialVault vault("yarno", kAniListTokenAccount);
  ASSERT_TRUE(store_raw_bytes("anilist-access-token", "token\xff\xfe"));
  auto loaded = vault.load();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), AppError::CredentialServiceUnavailable);
  // It can still be replaced or removed.
  ASSERT_TRUE(vault.save("anilist-renewed").ok());
  EXPECT_EQ(vault.load().value(), "anilist-renewed");
  EXPECT_TRUE(vault.remove().ok());
}

// Without a session bus every call fails at once. It runs in a fresh copy of the test
// program, since a process keeps the session bus it connected to first.
TEST(PlatformVaultWithoutBusTest, EveryCallFailsAtOnceAsUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/yarno-test-bus", 1);
        PlatformCredentialVault vault("yarno", kWaniKaniTokenAccount);
        const auto started = std::chrono::steady_clock::now();
        auto load = vault.load();
        Status save = vault.save("6d1f7e8a-4c2b-4b9e-8a7d-3f2e1d0c9b8a");
        Status remove = vault.remove();
        const bool quick = std::chrono::steady_clock::now() - started < 10s;
        const bool unavailable = !load.ok() && load.error() == AppError::CredentialServiceUnavailable &&
                                 !save.ok() && save.error() == AppError::CredentialServiceUnavailable &&
                                 !remove.ok() && remove.error() == AppError::CredentialServiceUnavailable;
        std::_Exit(unavailable && quick ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace yarno::integrations::wanikani::credentials
