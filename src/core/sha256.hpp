#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace yarno {

// Lower-case hexadecimal SHA-256 of the bytes (64 characters).
std::string sha256_hex(std::span<const unsigned char> bytes);
std::string sha256_hex(std::string_view bytes);

// SHA-256 over bytes that arrive in pieces.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // Lower-case hexadecimal digest (64 characters); call once.
  std::string finish_hex();

 private:
  alignas(16) std::array<unsigned char, 128> state_{};
};

}  // namespace yarno
