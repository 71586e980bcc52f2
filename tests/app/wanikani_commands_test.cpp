// The WaniKani connection commands through the dispatcher over an in-memory vault, and the
// public texts of the sync area.

#include <gtest/gtest.h>

#include <map>

#include "app/window_roles.hpp"
#include "command_test_support.hpp"
#include "core/error.hpp"
#include "integrations/wanikani/commands.hpp"
#include "support/memory_credential_vault.hpp"

namespace yarno::app {
namespace {

using testing::kCompanion;
using testing::RecordingResponder;
using integrations::wanikani::commands::public_sync_error;

// Used as a valid token to save and as the stored value the refusal cases must keep.
constexpr const char* kToken = "8f0d6c2e-5a1b-4e7f-9c3d-2b4a6e8f0a1c";  // 36 bytes, the shape WaniKani issues

// Puts the in-memory vault into the state before building the commands, so every call reaches the
// vault through the dispatcher.
class WaniKaniCommandsTest : public testing::DispatcherTest {
 protected:
  WaniKaniCommandsTest() {
    state_->wanikani_credentials = vault_;
    build(CommandServices{{state_, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(), nullptr});
  }

  std::string answer(const std::shared_ptr<RecordingResponder>& r) {
    if (r->rejected) return "rejected: " + *r->rejected;
    return r->resolved ? json::write(*r->resolved) : "<none>";
  }

  std::shared_ptr<::yarno::testing::MemoryCredentialVault> vault_ =
      std::make_shared<::yarno::testing::MemoryCredentialVault>();
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The expected answer for any vault failure or refused token: the generic public text behind the
// same prefix answer() adds.
const std::string kRejectedGeneric = "rejected: " + std::string(kGenericPublicError);

// A 40-byte token and the 36-byte one are both stored exactly as given, and the second save
// replaces the first.
TEST_F(WaniKaniCommandsTest, ConnectingStoresTheTokenAsGivenAndDisconnectingForgetsIt) {
  EXPECT_EQ(answer(call("get_wanikani_connection")), R"({"connected":false})");
  const std::string forty(40, 'f');
  EXPECT_EQ(answer(call("save_wanikani_token", {{"token", forty}})), R"({"connected":true})");
  EXPECT_EQ(vault_->stored(), forty);
  EXPECT_EQ(answer(call("get_wanikani_connection")), R"({"connected":true})");

  EXPECT_EQ(answer(call("save_wanikani_token", {{"token", kToken}})), R"({"connected":true})");
  EXPECT_EQ(vault_->stored(), kToken);

  EXPECT_EQ(answer(call("disconnect_wanikani")), R"({"connected":false})");
  // Disconnecting again with nothing stored still answers not connected rather than an error.
  EXPECT_EQ(answer(call("disconnect_wanikani")), R"({"connected":false})");
  EXPECT_EQ(vault_->stored(), std::nullopt);
  EXPECT_EQ(answer(call("get_wanikani_connection")), R"({"connected":false})");
}

// Each refused token must leave the previously stored token in the vault, and the connection still
// reads as connected afterwards.
TEST_F(WaniKaniCommandsTest, ATokenOfTheWrongShapeIsRefusedAndTheStoredOneStays) {
  vault_->set_stored(kToken);
  const std::string forty(40, 'a');
  struct Case {
    const char* name;
    std::string token;
  };
  // Lengths of 36 and 40 are accepted elsewhere, but 31 and 257 are refused here, as are a
  // non-ASCII letter, a trailing newline, an embedded NUL and the empty string.
  const Case cases[] = {
      {"31 bytes", std::string(31, 'a')},
      {"257 bytes", std::string(257, 'a')},
      {"a non-ASCII letter", forty.substr(0, 38) + "ä"},
      {"a trailing newline", forty + "\n"},
      {"a NUL", forty.substr(0, 20) + std::string(1, '\0') + forty.substr(20)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(call("save_wanikani_token", {{"token", c.token}})), kRejectedGeneric) << c.name;
    EXPECT_EQ(vault_->stored(), kToken) << c.name;
  }
  EXPECT_EQ(answer(call("get_wanikani_connection")), R"({"connected":true})");
}

// The connection check only asks whether something is stored, so even an empty string or padded
// text counts as connected.
TEST_F(WaniKaniCommandsTest, AnyStoredTextCountsAsConnected) {
  for (const char* stored : {"", "not a token", "  padded token of some length, pasted by hand  \n"}) {
    vault_->set_stored(stored);
    EXPECT_EQ(answer(call("get_wanikani_connection")), R"({"connected":true})") << stored;
  }
}

// With every vault call failing, all three commands answer the generic text and the stored token
// is unchanged.
TEST_F(WaniKaniCommandsTest, AKeyringFailureIsTheGenericTextAndChangesNothing) {
  vault_->set_stored(kToken);
  vault_->fail_all();
  EXPECT_EQ(answer(call("get_wanikani_connection")), kRejectedGeneric);
  EXPECT_EQ(answer(call("save_wanikani_token", {{"token", std::string(40, 'b')}})), kRejectedGeneric);
  EXPECT_EQ(answer(call("disconnect_wanikani")), kRejectedGeneric);
  EXPECT_EQ(vault_->stored(), kToken);
}

// The window check comes before any vault call. A real companion label, another
// study-companion-prefixed label and an empty label are all refused, and the vault counts zero
// calls.
TEST_F(WaniKaniCommandsTest, TheCompanionWindowIsRefusedBeforeAnyVaultCall) {
  vault_->set_stored(kToken);
  for (const char* label : {kCompanion, "study-companion-x", ""}) {
    EXPECT_EQ(call("get_wanikani_connection", Json::object(), label)->rejected.value_or(""), kCommandUnavailable);
    EXPECT_EQ(call("save_wanikani_token", {{"token", std::string(40, 'c')}}, label)->rejected.value_or(""),
              kCommandUnavailable);
    EXPECT_EQ(call("disconnect_wanikani", Json::object(), label)->rejected.value_or(""), kCommandUnavailable);
  }
  EXPECT_EQ(vault_->calls(), 0);
  EXPECT_EQ(vault_->stored(), kToken);
}

// A missing, null, numeric or array token is rejected by the argument handling. The text names
// both `token` and the command, and no vault call is made.
TEST_F(WaniKaniCommandsTest, AMissingOrMistypedTokenIsTheBridgesArgumentError) {
  for (const Json& args : {Json::object(), Json{{"token", nullptr}}, Json{{"token", 12345}}, Json{{"token", Json::array()}}}) {
    auto r = call("save_wanikani_token", args);
    ASSERT_TRUE(r->rejected.has_value()) << args.dump();
    EXPECT_NE(r->rejected->find("`token`"), std::string::npos) << *r->rejected;
    EXPECT_NE(r->rejected->find("save_wanikani_token"), std::string::npos) << *r->rejected;
  }
  EXPECT_EQ(vault_->calls(), 0);
}

// Rebuilding the commands with a null vault makes each of them answer the generic text.
TEST_F(WaniKaniCommandsTest, WithoutAVaultEveryCommandIsTheGenericText) {
  state_->wanikani_credentials = nullptr;
  build(CommandServices{{state_, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(), nullptr});
  EXPECT_EQ(answer(call("get_wanikani_connection")), kRejectedGeneric);
  EXPECT_EQ(answer(call("save_wanikani_token", {{"token", kToken}})), kRejectedGeneric);
  EXPECT_EQ(answer(call("disconnect_wanikani")), kRejectedGeneric);
}

// Walks every variant index below kVariantCount. Variants with a sync text must map to it and all
// others must match public_error, so each variant is covered even if it is not in the map.
TEST(PublicSyncErrorTest, MapsEveryVariant) {
  const std::string local_data =
      "WANIKANI_SYNC_LOCAL_DATA:Yarno could not update its local WaniKani data. Restart Yarno and try syncing "
      "again; your saved reviews are unchanged.";
  const std::string authorization =
      "WANIKANI_SYNC_AUTHORIZATION:WaniKani did not accept the saved connection. Reconnect in Settings, then sync "
      "again.";
  // Database and UnsupportedDatabaseVersion share the local-data text, and InvalidToken and
  // WaniKaniAuthorizationFailed share the authorization text.
  const std::map<AppError::Variant, std::string> sync_texts = {
      {AppError::Database, local_data},
      {AppError::UnsupportedDatabaseVersion, local_data},
      {AppError::Busy,
       "WANIKANI_SYNC_BUSY:Another review or sync action is still finishing. Wait a moment, then sync again."},
      {AppError::CredentialServiceUnavailable,
       "WANIKANI_SYNC_CREDENTIAL:Yarno could not read the saved WaniKani connection. Restart Yarno and try again; "
       "if it continues, reconnect in Settings."},
      {AppError::InvalidToken, authorization},
      {AppError::WaniKaniAuthorizationFailed, authorization},
      {AppError::ProviderUnavailable,
       "WANIKANI_SYNC_DATA:WaniKani returned data Yarno could not safely use. Your saved reviews are unchanged; "
       "update Yarno or try syncing again."},
      {AppError::WaniKaniRateLimited,
       "WANIKANI_SYNC_RATE_LIMITED:WaniKani asked Yarno to wait. Keep your saved reviews and try syncing again in "
       "a few minutes."},
      {AppError::WaniKaniSyncUnavailable,
       "WANIKANI_SYNC_UNAVAILABLE:Yarno could not reach WaniKani. Check your connection and try syncing again; "
       "your saved reviews are unchanged."},
  };
  for (int i = 0; i < AppError::kVariantCount; ++i) {
    const auto variant = static_cast<AppError::Variant>(i);
    auto found = sync_texts.find(variant);
    const std::string expected = found != sync_texts.end() ? found->second : public_error(AppError(variant));
    EXPECT_EQ(public_sync_error(AppError(variant)), expected) << display_text(variant);
  }
  // The detail of a database error never reaches the text.
  EXPECT_EQ(public_sync_error(AppError::database(19, "UNIQUE constraint failed: wanikani_assignments.uid")),
            local_data);
  // InvalidAnswer comes out as the generic text, while FreshSyncRequired has its own sync-required
  // text.
  EXPECT_EQ(public_sync_error(AppError::InvalidAnswer), kGenericPublicError);
  EXPECT_EQ(public_sync_error(AppError::FreshSyncRequired),
            "WANIKANI_SYNC_REQUIRED:Sync WaniKani before starting this official review so Yarno can load the "
            "current accepted answers.");
}

}  // namespace
}  // namespace yarno::app
