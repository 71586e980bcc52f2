/*
 * Makes and reads 128-bit identifiers. v4 fills all sixteen bytes at random and stamps the version
 * and variant bits. v7 overwrites part of the random bytes with a millisecond timestamp and a
 * per-process sequence kept under a mutex. parse accepts the hyphenated form, with or without
 * braces or the urn prefix, or bare digits, and hands the hex digits to one decoder. to_string
 * writes the lower-case hyphenated form back. Every path ends in the Bytes constructor, so the
 * defaulted comparison orders ids by raw bytes, which for v7 puts time first.
 */
#include "core/uuid.hpp"

#include <sodium.h>

#include <chrono>
#include <mutex>

namespace yarno {
namespace {

void random_fill(void* out, std::size_t size) {
  // The function-local static runs sodium_init once, on first use, and C++ makes that first
  // initialisation safe across threads.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  randombytes_buf(out, size);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  Uuid::Bytes bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In the 36-character form the hyphens sit at offsets 8, 13, 18 and 23, between the 8-4-4-4-12
    // groups; any other character there rejects the text.
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int value = hex_value(text[i]);
    if (value < 0 || nibble >= 32) return std::nullopt;
    // Even nibbles fill the high half of a byte and odd ones the low half, so the digits "1f"
    // yield the byte 0x1f.
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (value << (nibble % 2 == 0 ? 4 : 0)));
    ++nibble;
  }
  if (nibble != 32) return std::nullopt;
  return Uuid(bytes);
}

}  // namespace

Uuid Uuid::v4() {
  Bytes bytes;
  random_fill(bytes.data(), bytes.size());
  // Byte 6 gets version 4 in its high nibble and byte 8 gets the variant bits 10 in its top two
  // bits; the other 122 bits stay random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return Uuid(bytes);
}

Uuid Uuid::v7() {
  // 48 bits of Unix milliseconds, then a 12-bit counter that is re-seeded each new
  // millisecond and incremented within one; when it runs out the timestamp moves on by
  // one millisecond, so the order holds however fast ids are made.
  static std::mutex mutex;
  static std::uint64_t last_ms = 0;
  static std::uint16_t counter = 0;

  Bytes bytes;
  random_fill(bytes.data(), bytes.size());
  auto now_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  std::uint64_t ms;
  std::uint16_t seq;
  {
    std::lock_guard lock(mutex);
    if (now_ms > last_ms) {
      last_ms = now_ms;
      // A fresh millisecond starts the counter at a random value of at most 0x3ff, which leaves at
      // least 0xc00 increments before the 0x0fff cap moves the timestamp on.
      counter = static_cast<std::uint16_t>((bytes[6] << 8 | bytes[7]) & 0x03ff);  // leave headroom
    } else if (counter >= 0x0fff) {
      ++last_ms;
      counter = 0;
    } else {
      ++counter;
    }
    ms = last_ms;
    seq = counter;
  }
  // Bytes 0 to 5 take the low 48 bits of ms big-endian: i = 0 shifts by 40 and i = 5 by 0.
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  // The version nibble 7 shares byte 6 with the top four bits of the 12-bit sequence, so the
  // timestamp and then the sequence compare in byte order.
  bytes[6] = static_cast<std::uint8_t>(0x70 | ((seq >> 8) & 0x0f));
  bytes[7] = static_cast<std::uint8_t>(seq & 0xff);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  constexpr std::string_view kUrn = "urn:uuid:";
  if (text.size() == 32) return parse_digits(text, false);
  if (text.size() == 36) return parse_digits(text, true);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    return parse_digits(text.substr(1, 36), true);
  if (text.size() == kUrn.size() + 36 && text.substr(0, kUrn.size()) == kUrn)
    return parse_digits(text.substr(kUrn.size()), true);
  return std::nullopt;
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 digit groups that parse reads
    // back.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes_[i] >> 4]);
    out.push_back(kHex[bytes_[i] & 0x0f]);
  }
  return out;
}

}  // namespace yarno
