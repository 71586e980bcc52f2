#include "integrations/anki/zip_archive.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "integrations/anki/package_builder.hpp"

namespace yarno::integrations::anki {
namespace {

using test::anki::build_zip;
using test::anki::Bytes;
using test::anki::end_record_offset;
using test::anki::patch_le;
using test::anki::ZipEntrySpec;
using test::anki::ZipOptions;

bool opens(const Bytes& zip) { return open_apkg_zip_archive(zip).ok(); }

std::vector<ZipEntrySpec> empty_entries(std::size_t count) {
  std::vector<ZipEntrySpec> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    entries[i].name = std::to_string(i);
    entries[i].deflate = false;
  }
  return entries;
}

TEST(AnkiZipContainer, OpensAWellFormedArchiveAndLooksUpExactNames) {
  Bytes zip = build_zip({{.name = "collection.anki21", .data = "abc"}, {.name = "../media", .data = "{}"}});
  auto archive = open_apkg_zip_archive(zip);
  ASSERT_TRUE(archive.ok());
  ASSERT_EQ(archive->entries().size(), 2u);
  auto entry = archive->open("collection.anki21");
  ASSERT_TRUE(entry.ok());
  auto bytes = read_bounded_zip_file(*entry, entry->declared_size, 100);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, "abc");
  EXPECT_FALSE(archive->open("media").ok());
  EXPECT_FALSE(archive->open("COLLECTION.anki21").ok());
  EXPECT_TRUE(archive->open("../media").ok());
}

TEST(AnkiZipContainer, FindsTheEndRecord) {
  Bytes tiny(21, 0);
  EXPECT_FALSE(opens(tiny));
  // Exactly an end record, with no entries.
  Bytes empty = build_zip({});
  ASSERT_EQ(empty.size(), 22u);
  EXPECT_FALSE(opens(empty));

  std::vector<ZipEntrySpec> one = {{.name = "a", .data = "x"}};
  EXPECT_TRUE(opens(build_zip(one, {.comment = "hello"})));
  EXPECT_FALSE(opens(build_zip(one, {.trailing = "x"})));
  EXPECT_FALSE(opens(build_zip(one, {.comment = "hello", .trailing = "x"})));

  // A signature inside the comment whose own comment length does not reach the end is
  // passed over.
  std::string fake("PK\x05\x06", 4);
  fake += std::string(16, '\0') + std::string("\x09\x00", 2);
  EXPECT_TRUE(opens(build_zip(one, {.comment = "ab" + fake})));
  // One that does reach the end wins, and it has no entries.
  std::string reaching("PK\x05\x06", 4);
  reaching += std::string(16, '\0') + std::string("\x00\x00", 2);
  EXPECT_FALSE(opens(build_zip(one, {.comment = "ab" + reaching})));
}

TEST(AnkiZipContainer, ChecksTheEndRecordFields) {
  Bytes zip = build_zip({{.name = "a", .data = "x"}, {.name = "b", .data = "y"}});
  std::size_t end = end_record_offset(zip);
  struct Patch {
    std::size_t offset;
    std::uint64_t value;
    int width;
  };
  const Patch patches[] = {
      {4, 1, 2},   // this disk
      {6, 1, 2},   // disk where the directory starts
      {8, 1, 2},   // entries on this disk differ from the total
      {12, 0, 4},  // empty directory
      {12, 47 + 46 + 2, 4},  // directory runs into the end record
      {16, 1, 4},  // directory offset moved: parsing fails
  };
  for (const auto& patch : patches) {
    Bytes broken = zip;
    patch_le(broken, end + patch.offset, patch.value, patch.width);
    EXPECT_FALSE(opens(broken)) << patch.offset;
  }
}

TEST(AnkiZipContainer, BoundsTheEntryCount) {
  EXPECT_TRUE(opens(build_zip(empty_entries(kMaxZipEntries))));
  EXPECT_FALSE(opens(build_zip(empty_entries(kMaxZipEntries + 1))));
}

TEST(AnkiZipContainer, BoundsTheCentralDirectorySize) {
  // 256 directory records of 65,536 bytes each: 46 fixed bytes, a 4-byte name, a comment.
  auto entries = [](std::size_t extra_in_last) {
    std::vector<ZipEntrySpec> list(256);
    for (std::size_t i = 0; i < list.size(); ++i) {
      list[i].name = fmt::format("{:04x}", i);
      list[i].deflate = false;
      list[i].comment.assign(65536 - 46 - 4 + (i == 255 ? extra_in_last : 0), 'c');
    }
    return list;
  };
  EXPECT_TRUE(opens(build_zip(entries(0))));
  auto over = entries(0);
  over[254].comment.push_back('c');
  EXPECT_FALSE(opens(build_zip(over)));
}

TEST(AnkiZipContainer, ChecksZip64EndRecords) {
  std::vector<ZipEntrySpec> one = {{.name = "collection.anki21", .data = "abc"}};
  Bytes zip64 = build_zip(one, {.zip64 = true});
  ASSERT_TRUE(opens(zip64));
  auto archive = open_apkg_zip_archive(zip64);
  EXPECT_TRUE(archive->open("collection.anki21").ok());

  // Entry sizes and offsets given in the ZIP64 extra field.
  Bytes fields = build_zip({{.name = "a", .data = "abc"}, {.name = "b", .data = "defg", .zip64_fields = true}},
                           {.zip64 = true});
  archive = open_apkg_zip_archive(fields);
  ASSERT_TRUE(archive.ok());
  auto entry = archive->open("b");
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->declared_size, 4u);
  EXPECT_EQ(*read_bounded_zip_file(*entry, entry->declared_size, 10), "defg");
  // The field is missing a value that the directory marks as given there.
  Bytes short_field = fields;
  std::size_t b_record = end_record_offset(fields) - 20 - 56 - (46 + 1 + 28);
  patch_le(short_field, b_record + 46 + 1 + 2, 16, 2);
  EXPECT_FALSE(opens(short_field));

  // An entry count of 0xFFFF without a locator before the end record.
  Bytes plain = build_zip(one);
  patch_le(plain, end_record_offset(plain) + 8, 0xffff, 2);
  patch_le(plain, end_record_offset(plain) + 10, 0xffff, 2);
  EXPECT_FALSE(opens(plain));

  std::size_t end = end_record_offset(zip64);
  std::size_t locator = end - 20;
  std::size_t record = locator - 56;
  struct Patch {
    std::size_t at;
    std::uint64_t value;
    int width;
  };
  const Patch patches[] = {
      {locator, 0, 4},              // locator signature
      {locator + 4, 1, 4},          // disk of the ZIP64 record
      {locator + 16, 2, 4},         // total disks
      {locator + 8, locator, 8},    // record offset not below the locator
      {record, 0, 4},               // record signature
      {record + 4, 43, 8},          // record too small
      {record + 4, 45, 8},          // record runs into the locator
      {record + 4, ~0ull, 8},       // size overflows
      {record + 16, 1, 4},          // this disk
      {record + 20, 1, 4},          // directory disk
      {record + 24, 2, 8},          // entries on this disk differ
      {record + 24, kMaxZipEntries + 1, 8},
      {record + 40, 0, 8},          // empty directory
      {record + 40, kMaxCentralDirectoryBytes + 1, 8},
      {record + 48, ~0ull - 10, 8}, // offset plus size overflows
      {record + 48, record - 62, 8},  // directory (63 bytes) ends after the record starts
  };
  for (const auto& patch : patches) {
    Bytes broken = zip64;
    patch_le(broken, patch.at, patch.value, patch.width);
    if (patch.at == record + 24 && patch.value > 2) patch_le(broken, record + 32, patch.value, 8);
    EXPECT_FALSE(opens(broken)) << patch.at - record << " " << patch.value;
  }
}

TEST(AnkiZipContainer, ReadsEntriesWithinTheirLimit) {
  std::string data(100, 'z');
  Bytes zip = build_zip({{.name = "deflated", .data = data},
                         {.name = "stored", .data = data, .deflate = false},
                         {.name = "understated", .data = data, .declared_size = 50},
                         {.name = "understated stored", .data = data, .deflate = false, .declared_size = 50}});
  auto archive = open_apkg_zip_archive(zip);
  ASSERT_TRUE(archive.ok());
  for (const char* name : {"deflated", "stored"}) {
    auto entry = archive->open(name);
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry->declared_size, 100u);
    auto read = read_bounded_zip_file(*entry, entry->declared_size, 100);
    ASSERT_TRUE(read.ok()) << name;
    EXPECT_EQ(*read, data);
    EXPECT_FALSE(read_bounded_zip_file(*entry, entry->declared_size, 99).ok()) << name;
  }
  for (const char* name : {"understated", "understated stored"}) {
    auto entry = archive->open(name);
    ASSERT_TRUE(entry.ok());
    EXPECT_FALSE(read_bounded_zip_file(*entry, entry->declared_size, 99).ok()) << name;
    // The read length need not equal the declared size.
    EXPECT_TRUE(read_bounded_zip_file(*entry, entry->declared_size, 100).ok()) << name;
  }
}

TEST(AnkiZipContainer, RefusesCorruptOrUnreadableEntries) {
  std::string data = "some collection bytes";
  Bytes zip = build_zip({{.name = "bad crc", .data = data, .crc = 1234},
                         {.name = "bad crc stored", .data = data, .deflate = false, .crc = 1234},
                         {.name = "encrypted", .data = data, .flags = 1},
                         {.name = "bzip2", .data = data, .method = std::uint16_t{12}},
                         {.name = "not deflate", .data = data, .deflate = false, .method = std::uint16_t{8}},
                         {.name = "good", .data = data}});
  auto archive = open_apkg_zip_archive(zip);
  ASSERT_TRUE(archive.ok());
  for (const char* name : {"bad crc", "bad crc stored", "not deflate"}) {
    auto entry = archive->open(name);
    ASSERT_TRUE(entry.ok()) << name;
    EXPECT_FALSE(read_bounded_zip_file(*entry, entry->declared_size, 1000).ok()) << name;
  }
  EXPECT_FALSE(archive->open("encrypted").ok());
  EXPECT_FALSE(archive->open("bzip2").ok());

  // A truncated deflate stream: the next local header follows at once.
  Bytes truncated = build_zip({{.name = "a", .data = std::string(5000, 'q') + "tail"}});
  // Shorten the entry's compressed size in both headers so the stream ends early.
  patch_le(truncated, 18, 3, 4);
  std::size_t directory = end_record_offset(truncated) - (46 + 1);
  patch_le(truncated, directory + 20, 3, 4);
  auto cut = open_apkg_zip_archive(truncated);
  ASSERT_TRUE(cut.ok());
  auto entry = cut->open("a");
  ASSERT_TRUE(entry.ok());
  EXPECT_FALSE(read_bounded_zip_file(*entry, entry->declared_size, 10000).ok());

  // A local header offset that points past the directory start.
  Bytes moved = build_zip({{.name = "a", .data = data}});
  patch_le(moved, end_record_offset(moved) - (46 + 1) + 42, 9999, 4);
  auto far = open_apkg_zip_archive(moved);
  ASSERT_TRUE(far.ok());
  EXPECT_FALSE(far->open("a").ok());
}

}  // namespace
}  // namespace yarno::integrations::anki
