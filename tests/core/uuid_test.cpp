/*
 * Checks UUID generation and parsing. Version 7 ids come out strictly increasing as strings,
 * version 4 ids are distinct, and both carry their version and variant bits. Uuid::parse accepts
 * the standard spellings, and to_string prints each accepted spelling as the same lower-case
 * hyphenated text.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/uuid.hpp"

namespace yarno {
namespace {

TEST(UuidTest, V7IdsMadeInATightLoopAreStrictlyOrdered) {
  std::vector<std::string> ids;
  ids.reserve(10'000);
  for (int i = 0; i < 10'000; ++i) ids.push_back(new_uid_v7());
  // Ten thousand ids made back to back must compare strictly increasing as plain strings, so
  // ordering cannot rely on the clock advancing between calls.
  for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]) << i;
  auto parsed = Uuid::parse(ids.front());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->version(), 7);
  EXPECT_EQ(parsed->bytes()[8] & 0xc0, 0x80);  // RFC 4122 variant
}

TEST(UuidTest, V4IdsAreRandomAndMarked) {
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) ids.insert(new_uid_v4());
  // A hundred distinct strings is the only randomness check.
  EXPECT_EQ(ids.size(), 100u);
  auto parsed = Uuid::parse(*ids.begin());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->version(), 4);
  EXPECT_EQ(parsed->bytes()[8] & 0xc0, 0x80);
}

TEST(UuidTest, ParsesEveryStandardFormAndStoresLowerCaseHyphenated) {
  const std::string canonical = "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b";
  // Hyphenated or 32 bare hex digits in any letter case, braces around the hyphenated form, and
  // the urn:uuid: prefix before it, with mixed case allowed.
  const char* accepted[] = {
      "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b",
      "0190A5B2-7C3D-7E4F-8A1B-2C3D4E5F6A7B",
      "0190a5b27c3d7e4f8a1b2c3d4e5f6a7b",
      "0190A5B27C3D7E4F8A1B2C3D4E5F6A7B",
      "{0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b}",
      "urn:uuid:0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b",
      "urn:uuid:0190A5B2-7c3d-7E4F-8a1b-2C3D4E5F6A7B",
  };
  for (const char* text : accepted) {
    auto parsed = Uuid::parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->to_string(), canonical) << text;
  }
  // Braces and the urn prefix are accepted only around the hyphenated form; a wrong length,
  // misplaced hyphens, other separators, surrounding spaces and a sign character are all refused.
  const char* refused[] = {
      "",
      "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7",
      "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7bb",
      "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7g",
      "0190a5b27-c3d-7e4f-8a1b-2c3d4e5f6a7b",
      "0190a5b2_7c3d_7e4f_8a1b_2c3d4e5f6a7b",
      "{0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b",
      "(0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b)",
      "{0190a5b27c3d7e4f8a1b2c3d4e5f6a7b}",
      "urn:uuid:0190a5b27c3d7e4f8a1b2c3d4e5f6a7b",
      "uuid:0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b",
      " 0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b",
      "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b ",
      "+190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b",
  };
  for (const char* text : refused) EXPECT_FALSE(Uuid::parse(text)) << text;
}

}  // namespace
}  // namespace yarno
