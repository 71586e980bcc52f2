#pragma once
// A credential vault in memory for the callers' tests, with failures to inject: each
// operation can be made to fail with the error a keyring failure gives, and every call is
// counted so a test can show that a refused command never reached the vault.

#include <mutex>
#include <optional>
#include <string>

#include "integrations/wanikani/credentials.hpp"

namespace yarno::testing {

class MemoryCredentialVault final : public integrations::wanikani::credentials::CredentialVault {
 public:
  struct Failures {
    std::optional<AppError> load;
    std::optional<AppError> save;
    std::optional<AppError> remove;
  };

  explicit MemoryCredentialVault(std::optional<std::string> secret = std::nullopt) : secret_(std::move(secret)) {}

  Result<std::optional<std::string>> load() override {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (failures_.load) return *failures_.load;
    return secret_;
  }
  Status save(const std::string& secret) override {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (failures_.save) return *failures_.save;
    secret_ = secret;
    return {};
  }
  Status remove() override {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (failures_.remove) return *failures_.remove;
    secret_.reset();
    return {};
  }

  // Every operation fails with "credential service unavailable", as without a keyring.
  void fail_all(AppError error = AppError::CredentialServiceUnavailable) { set_failures({error, error, error}); }
  void set_failures(Failures failures) {
    std::lock_guard lock(mutex_);
    failures_ = std::move(failures);
  }
  // What is stored, read without counting a call.
  std::optional<std::string> stored() const {
    std::lock_guard lock(mutex_);
    return secret_;
  }
  void set_stored(std::optional<std::string> secret) {
    std::lock_guard lock(mutex_);
    secret_ = std::move(secret);
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> secret_;
  Failures failures_;
  int calls_ = 0;
};

}  // namespace yarno::testing
