#pragma once
// minisign signatures in their prehashed form only: Ed25519 over the BLAKE2b-512 digest of
// the file, with a global signature over the file signature and its trusted comment. The
// key and the signature arrive as Base64 of the minisign files themselves. The legacy form
// (Ed25519 over the whole file) is refused. Pure apart from libsodium.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace yarno::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the Base64 of a public-key file (a comment line, then the key line). Fails on bad
// Base64, a text over its bound or a key that is not an Ed25519 minisign key.
Result<MinisignKey, std::string> read_minisign_key(std::string_view base64_file);
// Reads the Base64 of a signature file (four lines). Fails on the legacy form too.
Result<MinisignSignature, std::string> read_minisign_signature(std::string_view base64_file);

// The BLAKE2b-512 digest of a file, fed as it streams.
class PrehashState {
 public:
  PrehashState();
  ~PrehashState();
  PrehashState(const PrehashState&) = delete;
  PrehashState& operator=(const PrehashState&) = delete;
  void update(std::string_view bytes);
  std::array<std::uint8_t, 64> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Checks a streamed file's digest: the key ids match, the file signature verifies, the global
// signature verifies, and the trusted comment is exactly `expected_comment`. The failure
// sentence is for diagnostics only.
Result<void, std::string> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                       const std::array<std::uint8_t, 64>& digest, std::string_view expected_comment);

}  // namespace yarno::updater
