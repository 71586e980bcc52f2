#pragma once
// Passwords and bearer secrets. Passwords are kept only as libsodium Argon2id strings;
// session tokens, hand-offs and confirmation codes are 32 random bytes in URL-safe Base64
// (43 ASCII characters) handed out once and stored only as their SHA-256.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yarno::account_service {

// Argon2id cost. The defaults are libsodium's interactive level (64 MiB, 2 passes).
struct PasswordCost {
  std::uint64_t operations = 2;
  std::size_t memory_bytes = 64u << 20;
};
// The least cost libsodium accepts, for tests and benchmarks only.
PasswordCost minimum_password_cost();

// Nothing when libsodium cannot hash (out of memory). Blocking for tens of milliseconds.
std::optional<std::string> hash_password(std::string_view password, const PasswordCost& cost);
bool verify_password(std::string_view password, const std::string& hash);
// Spends the time of one verification, so an unknown account answers as slowly as a wrong
// password.
void verify_password_of_nobody(std::string_view password, const PasswordCost& cost);

std::string new_secret();
std::string secret_hash(std::string_view secret);

}  // namespace yarno::account_service
