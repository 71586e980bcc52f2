/*
 * Wraps libsodium for passwords and bearer secrets. Every entry point first runs ensure_sodium.
 * Passwords become Argon2id strings. New secrets are 32 random bytes in unpadded URL-safe Base64,
 * and their stored form is secret_hash's SHA-256 hex digest.
 */
#include "account_service/secrets.hpp"

#include <sodium.h>

#include <mutex>

#include "core/sha256.hpp"

namespace yarno::account_service {

namespace {

// Initialises libsodium once per process, on whichever thread calls first; later calls pass
// through call_once without work.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no random source: nothing here can run safely
  });
}

}  // namespace

PasswordCost minimum_password_cost() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

std::optional<std::string> hash_password(std::string_view password, const PasswordCost& cost) {
  ensure_sodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.operations, cost.memory_bytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::nullopt;
  }
  return std::string(out);
}

bool verify_password(std::string_view password, const std::string& hash) {
  ensure_sodium();
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void verify_password_of_nobody(std::string_view password, const PasswordCost& cost) {
  static std::mutex mutex;
  static std::string dummy;
  static PasswordCost dummy_cost{0, 0};
  std::string hash;
  {
    std::lock_guard lock(mutex);  // guards dummy and dummy_cost
    // The dummy hash is rebuilt when none exists yet or the cost has changed, so the wasted
    // verification costs as much as a real one at the current cost. A failed hash leaves dummy
    // empty, no verification runs, and the next call tries again.
    if (dummy.empty() || dummy_cost.operations != cost.operations || dummy_cost.memory_bytes != cost.memory_bytes) {
      dummy = hash_password(new_secret(), cost).value_or("");
      dummy_cost = cost;
    }
    hash = dummy;
  }
  if (!hash.empty()) (void)verify_password(password, hash);
}

std::string new_secret() {
  ensure_sodium();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return std::string(text);
}

std::string secret_hash(std::string_view secret) { return sha256_hex(secret); }

}  // namespace yarno::account_service
