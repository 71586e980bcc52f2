#pragma once
// Keychain-backed secrets, one per account name. Until the keychain vault exists, the
// platform vault stores nothing and reports the credential service as unavailable.

#include <optional>
#include <string>

#include "core/result.hpp"

namespace yarno::app::seams {

class CredentialVault {
 public:
  virtual ~CredentialVault() = default;
  virtual Result<std::optional<std::string>> load() = 0;
  virtual Status save(const std::string& secret) = 0;
  virtual Status remove() = 0;
};

class PlatformCredentialVault final : public CredentialVault {
 public:
  PlatformCredentialVault(std::string service, std::string account)
      : service_(std::move(service)), account_(std::move(account)) {}

  Result<std::optional<std::string>> load() override { return AppError::CredentialServiceUnavailable; }
  Status save(const std::string&) override { return AppError::CredentialServiceUnavailable; }
  Status remove() override { return AppError::CredentialServiceUnavailable; }

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }

 private:
  std::string service_;
  std::string account_;
};

}  // namespace yarno::app::seams
