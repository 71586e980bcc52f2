#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yarno {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr Uuid() = default;
  explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // Random (version 4).
  static Uuid v4();
  // Time-ordered (version 7): ids made later by this process always compare greater,
  // even within one millisecond.
  static Uuid v7();
  // Accepts 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in braces or behind
  // "urn:uuid:", digits of either case.
  static std::optional<Uuid> parse(std::string_view text);

  // Lower-case hyphenated text, the only form that is stored.
  std::string to_string() const;
  int version() const { return bytes_[6] >> 4; }
  const Bytes& bytes() const { return bytes_; }

  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

// Shorthands for new lower-case hyphenated ids.
inline std::string new_uid_v7() { return Uuid::v7().to_string(); }
inline std::string new_uid_v4() { return Uuid::v4().to_string(); }

}  // namespace yarno
