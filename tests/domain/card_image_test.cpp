// Card image recognition: the three formats by signature and header, their bounds, and the
// content type texts.

#include "domain/card_image.hpp"

#include <gtest/gtest.h>

#include "support/card_images.hpp"

namespace yarno::domain {
namespace {

using yarno::testing::jpeg_bytes;
using yarno::testing::png_bytes;
using yarno::testing::webp_bytes;

// Maps every failed result to "refused", so each case compares a single string whether it was
// accepted or refused.
std::string recognised(const std::string& bytes) {
  auto type = valid_card_image_content_type(std::string_view(bytes));
  return type.ok() ? std::string(*type) : "refused";
}

TEST(CardImage, RecognisesFormatsAndBoundsTheirSides) {
  std::string wrong_chunk = png_bytes(10, 10);
  // In PNG, bytes 12 to 15 are the type of the first chunk, which must be IHDR.
  wrong_chunk.replace(12, 4, "tEXt");
  std::string mobi = png_bytes(10, 10, 60);
  // Places the e-book signature at offset 60 of an otherwise valid PNG; the expected result is
  // refusal.
  mobi.replace(60, 8, "BOOKMOBI");
  std::string lossy_bad_start = webp_bytes(' ', 10, 10);
  // The case name marks this byte as part of the lossy start code; zeroing it must refuse the
  // file.
  lossy_bad_start[23] = '\x00';
  std::string lossless_bad = webp_bytes('L', 10, 10);
  lossless_bad[20] = '\x00';
  // Opens a scan with no frame header before it, then ends the image.
  std::string scan_first("\xFF\xD8\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\xFF\xD9", 14);
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // 4096 by 2929 (11,997,184 pixels) passes but 4096 by 2930 (12,001,280) does not, although no
  // side exceeds 4096. So besides the side limit there is an area bound between those two numbers.
  const Case cases[] = {
      {"png", png_bytes(640, 480), "image/png"},
      {"png 4096x2929", png_bytes(4096, 2929), "image/png"},
      {"png 4096x2930 is over the area", png_bytes(4096, 2930), "refused"},
      {"png 4097x1", png_bytes(4097, 1), "refused"},
      {"png width 0", png_bytes(0, 10), "refused"},
      {"png of 23 bytes", png_bytes(10, 10).substr(0, 23), "refused"},
      {"png whose first chunk is not IHDR", wrong_chunk, "refused"},
      {"png carrying the e-book signature", mobi, "refused"},
      {"webp lossy", webp_bytes(' ', 320, 240), "image/webp"},
      {"webp lossy with a wrong start code", lossy_bad_start, "refused"},
      {"webp lossless", webp_bytes('L', 4096, 100), "image/webp"},
      {"webp lossless without its signature byte", lossless_bad, "refused"},
      {"webp extended 1x1", webp_bytes('X', 1, 1), "image/webp"},
      {"webp extended 5000 wide", webp_bytes('X', 5000, 1), "refused"},
      {"webp of 29 bytes", webp_bytes('X', 1, 1).substr(0, 29), "refused"},
      {"jpeg baseline past a DHT segment", jpeg_bytes(800, 600), "image/jpeg"},
      {"jpeg progressive", jpeg_bytes(800, 600, 0xC2), "image/jpeg"},
      {"jpeg with fill bytes", jpeg_bytes(10, 20, 0xC0, true), "image/jpeg"},
      {"jpeg scan before any frame", scan_first, "refused"},
      {"jpeg without a frame", jpeg_bytes(10, 10).substr(0, 31), "refused"},
      {"gif", "GIF89a\x01\x00\x01\x00", "refused"},
      {"empty", "", "refused"},
  };
  for (const Case& c : cases) EXPECT_EQ(recognised(c.bytes), c.expected) << c.name;
}

TEST(CardImage, AcceptsTwoMebibytesAndNotOneByteMore) {
  std::string at_limit = png_bytes(100, 100);
  // Zero padding up to the byte limit still reads as a PNG; one byte more is refused whatever the
  // content.
  at_limit.resize(kMaxCardImageBytes, '\0');
  EXPECT_EQ(recognised(at_limit), "image/png");
  at_limit.push_back('\0');
  EXPECT_EQ(recognised(at_limit), "refused");
}

TEST(CardImage, SupportedContentTypesAreExact) {
  for (const char* type : {"image/png", "image/jpeg", "image/webp"}) EXPECT_TRUE(supported_native_card_image_content_type(type));
  // Matching is exact text: case changes, the "jpg" alias, added parameters and the empty string
  // are all refused.
  for (const char* type : {"image/PNG", "image/jpg", "image/png; charset=binary", "audio/wav", ""})
    EXPECT_FALSE(supported_native_card_image_content_type(type)) << type;
}

}  // namespace
}  // namespace yarno::domain
