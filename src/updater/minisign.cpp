/*
 * Parses minisign public-key and signature files, each given as Base64 of the whole file, and
 * verifies a prehashed signature over a streamed digest. Both readers decode the outer Base64,
 * split the text into lines, then decode single lines and slice fixed offsets: a two-byte
 * algorithm tag, an eight-byte key id, then the key or signature bytes. PrehashState builds the
 * BLAKE2b-512 digest that verify_minisign checks against the parsed key and signature. Each reader
 * and the PrehashState constructor call sodium_init before using libsodium.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "updater/release.hpp"

namespace yarno::updater {

namespace {

// Stripped from the third signature line; what remains becomes the trusted comment that the global
// signature covers.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Decodes into a buffer of max_bytes, skipping spaces, CR and LF, then shrinks it to the decoded
// length. Nothing when libsodium rejects the text, including text that would decode to more than
// max_bytes.
std::optional<std::vector<std::uint8_t>> base64_bytes(std::string_view text, std::size_t max_bytes) {
  std::vector<std::uint8_t> out(max_bytes);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// Splits a text into lines, dropping a carriage return before each line break.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A last line without a break is kept, and a trailing break adds no empty line because the
    // loop stops on empty text: "a\r\nb\n" gives "a" and "b". Empty lines in the middle are kept.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<void, std::string> no(std::string sentence) { return fail(std::move(sentence)); }

}  // namespace

Result<MinisignKey, std::string> read_minisign_key(std::string_view base64_file) {
  if (sodium_init() < 0) return fail(std::string("libsodium unavailable"));
  // The length is bounded before decoding, so the decode buffer never exceeds kMaxPublicKeyText
  // bytes.
  if (base64_file.empty() || base64_file.size() > kMaxPublicKeyText) return fail(std::string("key text out of bounds"));
  auto file = base64_bytes(base64_file, kMaxPublicKeyText);
  if (!file) return fail(std::string("key is not Base64"));
  auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) return fail(std::string("not a minisign key"));
  auto key = base64_bytes(lines[1], 128);
  // The key line is "Ed", an 8-byte key id and a 32-byte public key: 2 + 8 + 32 = 42 bytes, copied
  // from offsets 2 and 10.
  if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') return fail(std::string("not an Ed25519 key"));
  MinisignKey out;
  std::memcpy(out.key_id.data(), key->data() + 2, 8);
  std::memcpy(out.public_key.data(), key->data() + 10, 32);
  return out;
}

Result<MinisignSignature, std::string> read_minisign_signature(std::string_view base64_file) {
  if (sodium_init() < 0) return fail(std::string("libsodium unavailable"));
  if (base64_file.empty() || base64_file.size() > kMaxSignatureText)
    return fail(std::string("signature text out of bounds"));
  auto file = base64_bytes(base64_file, kMaxSignatureText);
  if (!file) return fail(std::string("signature is not Base64"));
  auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  // Lines past the fourth are ignored; the third line must carry the trusted-comment prefix.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix))
    return fail(std::string("not a minisign signature"));
  auto signature = base64_bytes(lines[1], 128);
  // Tag (2) + key id (8) + Ed25519 signature (64) = 74 bytes.
  if (!signature || signature->size() != 74) return fail(std::string("bad signature line"));
  // "ED" marks the prehashed form; "Ed" (the legacy form) is refused.
  if ((*signature)[0] != 'E' || (*signature)[1] != 'D') return fail(std::string("not a prehashed signature"));
  auto global = base64_bytes(lines[3], 128);
  if (!global || global->size() != 64) return fail(std::string("bad global signature"));
  MinisignSignature out;
  std::memcpy(out.key_id.data(), signature->data() + 2, 8);
  std::memcpy(out.signature.data(), signature->data() + 10, 64);
  // For "trusted comment: yarno 1.2.0 linux x86_64" this keeps "yarno 1.2.0 linux x86_64".
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

// Keeps the libsodium state type out of the header.
struct PrehashState::Impl {
  crypto_generichash_state state;
};

PrehashState::PrehashState() : impl_(std::make_unique<Impl>()) {
  (void)sodium_init();
  // No key and a 64-byte output select unkeyed BLAKE2b-512, matching the prehashed form.
  crypto_generichash_init(&impl_->state, nullptr, 0, 64);
}
PrehashState::~PrehashState() = default;

void PrehashState::update(std::string_view bytes) {
  crypto_generichash_update(&impl_->state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::array<std::uint8_t, 64> PrehashState::finish() {
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash_final(&impl_->state, digest.data(), digest.size());
  return digest;
}

// Checks run in order: key id, file signature over the 64-byte digest (not the file), global
// signature, and only then the comment text, which counts only once the global signature has
// vouched for it.
Result<void, std::string> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                       const std::array<std::uint8_t, 64>& digest, std::string_view expected_comment) {
  if (signature.key_id != key.key_id) return no("signature made with another key");
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                  key.public_key.data()) != 0)
    return no("file signature does not verify");
  // The global message is the 64 signature bytes followed by the comment bytes: 88 bytes for a
  // 24-character comment.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.public_key.data()) != 0)
    return no("global signature does not verify");
  if (signature.trusted_comment != expected_comment) return no("trusted comment names another release");
  return {};
}

}  // namespace yarno::updater
