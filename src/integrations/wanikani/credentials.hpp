#pragma once
// Secrets kept in the desktop keyring (the Secret Service), one per account name: the
// WaniKani API token, the Yarno account token and the AniList access token. Our database and
// files never hold them, and a vault keeps no copy in memory: every call goes to the keyring.
//
// Every vault call blocks (the keyring may even show an unlock prompt), so callers run it on
// the blocking pool, never on the GTK main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace yarno::integrations::wanikani::credentials {

// The account names of the three secrets; all share one service, the app's identifier.
inline constexpr std::string_view kWaniKaniTokenAccount = "wanikani-api-token";
inline constexpr std::string_view kAccountTokenAccount = "yarno-account-token";
inline constexpr std::string_view kAniListTokenAccount = "anilist-access-token";

// One secret. Implementations are safe to call from several threads at once and add no
// ordering of their own between calls.
class CredentialVault {
 public:
  virtual ~CredentialVault() = default;
  // The stored secret exactly as stored (an empty one is present and empty), or nothing when
  // none is stored. Any other failure: "credential service unavailable".
  virtual Result<std::optional<std::string>> load() = 0;
  // Creates the secret or replaces it; the secret is not checked here. Any failure:
  // "credential service unavailable".
  virtual Status save(const std::string& secret) = 0;
  // Deletes the secret; succeeds also when none is stored. Any other failure: "credential
  // service unavailable".
  virtual Status remove() = 0;
};

// The vault on the Secret Service (libsecret): one item in the default collection, found by
// the schema "app.yarno.Credential" and its two attributes `service` and `account`. Without
// a reachable Secret Service every call fails with "credential service unavailable"; there
// is no fallback store.
class PlatformCredentialVault final : public CredentialVault {
 public:
  // Touches nothing and cannot fail.
  PlatformCredentialVault(std::string service, std::string_view account)
      : service_(std::move(service)), account_(account) {}

  Result<std::optional<std::string>> load() override;
  Status save(const std::string& secret) override;
  Status remove() override;

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }

 private:
  std::string service_;
  std::string account_;
};

inline std::shared_ptr<CredentialVault> make_platform_vault(std::string service, std::string_view account) {
  return std::make_shared<PlatformCredentialVault>(std::move(service), account);
}

inline constexpr std::size_t kMinTokenBytes = 32;
inline constexpr std::size_t kMaxTokenBytes = 256;

// The shape of a WaniKani API token: 32 to 256 bytes of printable ASCII (0x21..0x7E), so no
// white space, no control character and nothing outside ASCII; never trimmed. Anything else
// is "invalid token".
Status validate_token(std::string_view token);

}  // namespace yarno::integrations::wanikani::credentials
