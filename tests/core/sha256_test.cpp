/*
 * Checks that feeding Sha256 in 65,536-byte slices, the last one shorter, gives the same hex
 * digest as hashing all 200,000 bytes at once, and that a hasher with no input matches hashing an
 * empty text.
 */
#include "core/sha256.hpp"

#include <gtest/gtest.h>

namespace yarno {
namespace {

TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
  EXPECT_EQ(sha256_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256().finish_hex(), sha256_hex(std::string_view()));
  std::string text(200'000, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 31 % 251);
  Sha256 pieces;
  for (std::size_t at = 0; at < text.size(); at += 65'536) pieces.update(std::string_view(text).substr(at, 65'536));
  EXPECT_EQ(pieces.finish_hex(), sha256_hex(text));
}

}  // namespace
}  // namespace yarno
