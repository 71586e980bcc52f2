/*
 * Checks the Unicode helpers: trimming by the White_Space property, counting and truncating by
 * scalar values rather than bytes, control tests by general category Cc, strict UTF-8 decoding and
 * encoding, and ICU-backed NFKC and lower-casing.
 */
#include <gtest/gtest.h>

#include "core/sha256.hpp"
#include "core/text.hpp"

namespace yarno::text {
namespace {

TEST(TextTest, TrimsByTheWhiteSpaceProperty) {
  struct Case {
    const char* input;
    const char* trimmed;
  };
  // Only the ends are trimmed, so a  b keeps its double space, and an input of nothing but spaces
  // becomes empty.
  const Case cases[] = {
      {"  abc  ", "abc"},
      {"\t\n\v\f\r abc \r\n", "abc"},
      {"\u3000全角\u3000", "全角"},            // ideographic space
      {"\u00a0a b\u2028", "a b"},              // no-break space, line separator
      {"\u0085x\u2009", "x"},                  // next line, thin space
      {"\u200bx\u200b", "\u200bx\u200b"},      // zero width space is not White_Space
      {"\ufeffx", "\ufeffx"},                  // nor is the byte order mark
      {"   ", ""},
      {"", ""},
      {"a  b", "a  b"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.trimmed) << c.input;
}

TEST(TextTest, CountsUnicodeScalarValues) {
  struct Case {
    const char* input;
    std::size_t scalars;
  };
  // e followed by a combining accent counts 2 though it shows as one letter, and the half-width
  // kana with its separate voiced mark is also 2; the emoji is one scalar despite taking four
  // bytes.
  const Case cases[] = {
      {"", 0}, {"abc", 3}, {"日本語", 3}, {"é", 1}, {"e\u0301", 2}, {"😀", 1}, {"ｶﾞ", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(scalar_count(c.input), c.scalars) << c.input;
  // Truncation keeps whole scalars: 3 from 日本語です leaves 日本語, a shorter input comes back whole, and
  // one emoji is kept intact rather than cut inside its bytes.
  EXPECT_EQ(truncate_scalars("日本語です", 3), "日本語");
  EXPECT_EQ(truncate_scalars("ab", 3), "ab");
  EXPECT_EQ(truncate_scalars("😀😀", 1), "😀");
}

TEST(TextTest, ControlCharactersAreCategoryCc) {
  struct Case {
    char32_t c;
    bool control;
  };
  // Cc covers 0x00 to 0x1f, 0x7f and 0x80 to 0x9f; spaces such as 0xa0 and 0x3000 and format
  // characters such as 0x200b are not controls.
  const Case cases[] = {
      {0x00, true},  {0x09, true},  {0x1f, true},  {0x20, false}, {0x7e, false}, {0x7f, true},
      {0x80, true},  {0x9f, true},  {0xa0, false}, {0x200b, false}, {0x2028, false}, {0x3000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_control(c.c), c.control) << static_cast<unsigned>(c.c);
  EXPECT_TRUE(has_control("a\tb"));
  EXPECT_TRUE(has_control("a\u0085b"));
  EXPECT_FALSE(has_control("日本 語"));
}

TEST(TextTest, Utf8DecodingRefusesMalformedBytes) {
  // Each sequence is malformed in a different way, and both the validity check and the decoder
  // must refuse it.
  const char* refused[] = {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe3\x81", "a\x80"};
  for (const char* bytes : refused) {
    EXPECT_FALSE(is_valid_utf8(bytes)) << bytes;
    EXPECT_FALSE(decode_utf8(bytes)) << bytes;
  }
  auto decoded = decode_utf8("aé日😀");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, U"aé日😀");
  EXPECT_EQ(encode_utf8(*decoded), "aé日😀");
}

TEST(TextTest, NfkcAndLowerCaseByIcu) {
  EXPECT_EQ(nfkc("ｶﾞｷﾞ"), "ガギ");
  EXPECT_EQ(nfkc("ＡＢＣ１２３"), "ABC123");
  EXPECT_EQ(nfkc("㍻"), "平成");
  // Lower-casing uses the full mapping, so İ becomes i plus a combining dot and ß is left as is.
  EXPECT_EQ(to_lower("ÀBC Straße İ"), "àbc straße i\u0307");
}

TEST(Sha256Test, HexDigests) {
  EXPECT_EQ(sha256_hex(std::string_view{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace yarno::text
