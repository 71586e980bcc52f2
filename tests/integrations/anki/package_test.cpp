/*
 * Tests the Anki package reader and media archive against packages and ZIP files that the test
 * builder assembles in memory. Each collection is a generated SQLite database with one note type,
 * two decks and two notes. Every reader call goes through preview(), which also checks that the
 * reader's temporary folder is empty afterwards. The tests cover field mapping, the choice of
 * collection entry, size limits on collections and media files, write-ahead-log headers, and the
 * rules for the media name map.
 */
#include "integrations/anki/package.hpp"

#include <gtest/gtest.h>

#include "integrations/anki/package_builder.hpp"

namespace yarno::integrations::anki {
namespace {

using test::anki::build_package;
using test::anki::build_zip;
using test::anki::Bytes;
using test::anki::CollectionBuilder;
using test::anki::PackageParts;
using test::anki::TempFolder;
using test::anki::ZipEntrySpec;

// The first note's Word field is `prompt` and its Picture field holds an img tag, while the second
// note's Picture is empty, so tests can tell the two cards apart by prompt and by image. Deck 5 is
// the name the first test expects as the package deck.
std::string small_collection(const std::string& prompt = "猫") {
  CollectionBuilder builder;
  builder.note_type(1, {"Word", "Reading", "Meaning", "Picture"}).deck(1, "Default").deck(5, "Japanese::Core");
  builder.note(1, {prompt, "ねこ", "cat", "<img src=\"cat.png\" alt=\"a cat\">"});
  builder.note(1, {"犬", "いぬ", "dog", ""});
  return builder.bytes();
}

// Reads a package with a private temporary folder, which must be empty again afterwards.
Result<AnkiPackageContents> preview(const Bytes& package, const std::optional<AnkiPackageMapping>& mapping = {}) {
  // The emptiness check has to run after the reader returns and while the folder still exists, so
  // it sees only what the reader left behind.
  TempFolder folder;
  auto contents = preview_anki_apkg_with_mapping(package, mapping, folder.path());
  EXPECT_TRUE(folder.empty()) << "a temporary file was left behind";
  return contents;
}

// With no mapping the reader picks fields by name: Word, Reading, Meaning and Picture become
// prompt, reading, answer and image. The img tag turns into an ImageReference with its src, its
// alt text and the prompt side.
TEST(AnkiPackageReader, PreviewsAGeneratedPackage) {
  auto contents = preview(build_package({.collection = small_collection()}));
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(contents->deck_name, "Japanese::Core");
  EXPECT_EQ(contents->field_names, (std::vector<std::string>{"Word", "Reading", "Meaning", "Picture"}));
  EXPECT_EQ(contents->mapping,
            (AnkiPackageMapping{.prompt = "Word", .reading = "Reading", .meaning = "Meaning", .image = "Picture"}));
  ASSERT_EQ(contents->cards.size(), 2u);
  EXPECT_EQ(contents->cards[0],
            (AnkiPackageCard{.prompt = "猫", .reading = "ねこ", .answer = "cat",
                             .image = ImageReference{"cat.png", "a cat", CardSide::Prompt}, .position = 0}));
  EXPECT_EQ(contents->cards[1].prompt, "犬");
  EXPECT_FALSE(contents->cards[1].image);

  // A given mapping is used as given. Meaning "reading" in lower case still selects the Reading
  // field, so card 0's answer is ねこ, and leaving image unset drops the picture.
  AnkiPackageMapping mapping{.prompt = "Word", .meaning = "reading"};
  contents = preview(build_package({.collection = small_collection()}), mapping);
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(contents->mapping, mapping);
  EXPECT_EQ(contents->cards[0].answer, "ねこ");
  EXPECT_FALSE(contents->cards[0].image);

  // A mapping that names a field the note type lacks fails the whole preview instead of leaving
  // that field empty.
  mapping.meaning = "Unknown";
  EXPECT_FALSE(preview(build_package({.collection = small_collection()}), mapping).ok());
}

TEST(AnkiPackageReader, ChoosesTheCollectionEntry) {
  // Returns the first card's prompt, or "refused" on failure, so each case shows which entry was
  // read.
  auto read_prompt = [](std::vector<ZipEntrySpec> entries) -> std::string {
    auto contents = preview(build_zip(entries));
    return contents.ok() ? contents->cards[0].prompt : "refused";
  };
  // When both entries exist, anki21 wins over anki2.
  EXPECT_EQ(read_prompt({{.name = "collection.anki2", .data = small_collection("二")},
                         {.name = "collection.anki21", .data = small_collection("二十一")}}),
            "二十一");
  // An anki21b entry on its own is refused, even when it holds a plain SQLite collection.
  EXPECT_EQ(read_prompt({{.name = "collection.anki21b", .data = small_collection("b")}}), "refused");
  EXPECT_EQ(read_prompt({{.name = "collection.anki21b", .data = "zstd bytes"},
                         {.name = "collection.anki2", .data = small_collection("二")}}),
            "二");
  // An anki21 entry that cannot be opened falls back to anki2.
  EXPECT_EQ(read_prompt({{.name = "collection.anki21", .data = small_collection("x"), .flags = 1},
                         {.name = "collection.anki2", .data = small_collection("二")}}),
            "二");
  // Entry names must match exactly: a different case or a path prefix does not count as the
  // collection.
  EXPECT_EQ(read_prompt({{.name = "Collection.anki2", .data = small_collection()}}), "refused");
  EXPECT_EQ(read_prompt({{.name = "../collection.anki2", .data = small_collection()}}), "refused");
}

TEST(AnkiPackageReader, BoundsTheCollectionSize) {
  // Big entries are moved into place: copies of 32 MiB are what make this test slow.
  auto single_entry = [](ZipEntrySpec parts) {
    std::vector<ZipEntrySpec> entries;
    entries.push_back(std::move(parts));
    return build_zip(entries);
  };
  // A valid collection padded with zeros: SQLite reads only the pages its header names.
  std::string padded = small_collection();
  // The padded collection is exactly kMaxCollectionBytes long. It is stored rather than deflated,
  // so its declared and actual sizes both sit at the limit and the limit is shown to be inclusive.
  padded.resize(kMaxCollectionBytes, '\0');
  auto at_limit = single_entry({.name = "collection.anki2", .data = std::move(padded), .deflate = false});
  auto contents = preview(at_limit);
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(contents->cards.size(), 2u);

  // Declared above the limit: refused before anything is inflated.
  auto declared_over = static_cast<std::uint32_t>(kMaxCollectionBytes + 1);
  // Only the declared size is too large here, while the data itself is small.
  EXPECT_FALSE(preview(single_entry({.name = "collection.anki2", .data = small_collection(),
                                     .declared_size = declared_over})).ok());
  // Declared below the limit but inflating past it.
  std::string over(kMaxCollectionBytes + 1, '\0');
  // Declares 1000 bytes but inflates to one byte past the limit, so the reader must stop on the
  // bytes it actually produces.
  EXPECT_FALSE(preview(single_entry({.name = "collection.anki2", .data = std::move(over), .declared_size = 1000})).ok());
}

TEST(AnkiPackageReader, LeavesNoTemporaryFileOnAnyOutcome) {
  CollectionBuilder studied;
  studied.note_type(1, {"Front", "Back"}).note(1, {"猫", "cat"});
  // A collection with a card row, added as one more outcome for the cleanup check.
  studied.card(1, 2, 2, 2);
  // Outcomes covered: success, a non-SQLite collection, an empty collection, a studied collection,
  // a CRC mismatch, and a package with no collection entry.
  const Bytes packages[] = {
      build_package({.collection = small_collection()}),
      build_package({.collection = "this is not an SQLite database"}),
      build_package({.collection = ""}),
      build_package({.collection = studied.bytes()}),
      build_zip({{.name = "collection.anki2", .data = small_collection(), .crc = 1}}),
      build_zip({{.name = "media", .data = "{}"}}),
  };
  // The results are discarded because the test only needs the cleanup check inside preview().
  for (const auto& package : packages) (void)preview(package);
}

TEST(AnkiPackageReader, ReadsAWriteAheadLogCollectionWithoutSideFiles) {
  // Bytes 18 and 19 of the header mark a database in write-ahead-log mode.
  std::string wal = small_collection();
  // The reader must still open the database and must leave no extra files next to it in the
  // folder.
  wal[18] = 2;
  wal[19] = 2;
  auto contents = preview(build_package({.collection = wal}));  // checks the folder is left empty
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(contents->cards.size(), 2u);
}

TEST(AnkiPackageReader, RefusesTheCollectionEntriesFaults) {
  EXPECT_FALSE(preview(build_zip({{.name = "collection.anki2", .data = small_collection(), .crc = 1}})).ok());
  EXPECT_FALSE(preview(build_package({.collection = "this is not an SQLite database"})).ok());
  // Twenty-one zero bytes are one short of the 22-byte empty ZIP that the zip tests build.
  EXPECT_FALSE(preview(Bytes(21, 0)).ok());
}

// Media map keys are ZIP entry names and the values are file names, and lookups go by file name.
TEST(AnkiMediaArchive, ReadsTheMediaMap) {
  std::string png = "\x89PNG image bytes";
  auto package = build_package({.collection = small_collection(),
                                .media_json = R"({"0":"cat.png","1":"a.png","2":"a.png","10":"dog.png"})",
                                .media_entries = {{"0", png}, {"1", "one"}, {"2", "two"}, {"10", ""}}});
  auto archive = anki_media_archive(package);
  ASSERT_TRUE(archive.ok());
  // There are four keys but only three distinct names. "a.png" resolves to entry "2", so the later
  // key wins.
  EXPECT_EQ(archive->manifest().size(), 3u);
  auto bytes = archive->bytes("cat.png");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, png);
  EXPECT_EQ(*archive->bytes("a.png"), "two");
  // Entry "10" is empty, and a file of 0 bytes is refused.
  EXPECT_FALSE(archive->bytes("dog.png").ok());  // declares 0 bytes
  EXPECT_FALSE(archive->bytes("Cat.png").ok());
  EXPECT_FALSE(archive->bytes("../cat.png").ok());
  // An entry name is not a file name, so "0" finds nothing.
  EXPECT_FALSE(archive->bytes("0").ok());
}

TEST(AnkiMediaArchive, RefusesBadMediaMaps) {
  struct Case {
    std::optional<std::string> media;  // none: no "media" entry
    bool ok;
  };
  // Accepted: an empty map, trailing whitespace, and a 255-byte name. Refused: a 256-byte name,
  // paths, a leading dot, non-string values, arrays, trailing text, duplicate keys, empty input,
  // invalid UTF-8, and no media entry at all.
  const Case cases[] = {
      {"{}", true},
      {R"({"1":"a.png"}  )", true},
      {"{\"1\":\"" + std::string(255, 'n') + "\"}", true},
      {"{\"1\":\"" + std::string(256, 'n') + "\"}", false},
      {R"({"1":"../cat.png"})", false},
      {R"({"1":".cat.png"})", false},
      {R"({"1":"ok.png","2":"a/b.png"})", false},
      {R"({"1":7})", false},
      {R"(["a.png"])", false},
      {R"({"1":"a.png"} x)", false},
      {R"({"1":"a.png","1":"b.png"})", false},
      {"", false},
      {"{\"1\":\"\xff.png\"}", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    // A collection of "c" is enough, because the media archive never opens the collection.
    auto archive = anki_media_archive(build_package({.collection = "c", .media_json = c.media}));
    EXPECT_EQ(archive.ok(), c.ok) << c.media.value_or("(none)");
  }

  // Without media_json the builder's default applies, and that package opens, unlike the explicit
  // none case above. The resulting archive answers no lookup.
  auto empty = anki_media_archive(build_package({.collection = "c"}));
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->bytes("a.png").ok());

  // A manifest over kMaxMediaManifestBytes is refused whether its size is declared truly or
  // understated as 20.
  std::string big = "{\"1\":\"a.png\"}" + std::string(kMaxMediaManifestBytes, ' ');
  EXPECT_FALSE(anki_media_archive(build_package({.collection = "c", .media_json = big})).ok());
  EXPECT_FALSE(anki_media_archive(build_zip({{.name = "media", .data = big, .declared_size = 20}})).ok());
}

// The archive opens even though two entries are too large, because the file limit is applied when
// bytes() reads a file. A file of exactly kMaxMediaFileBytes is read in full, and one byte more is
// refused whether it is declared truly or as 10.
TEST(AnkiMediaArchive, BoundsMediaFiles) {
  std::string largest(kMaxMediaFileBytes, 'p');
  auto package = build_zip({{.name = "media", .data = R"({"0":"big.png","1":"bigger.png","2":"sneaky.png"})"},
                            {.name = "0", .data = largest},
                            {.name = "1", .data = largest + "p"},
                            {.name = "2", .data = largest + "p", .declared_size = 10}});
  auto archive = anki_media_archive(package);
  ASSERT_TRUE(archive.ok());
  auto bytes = archive->bytes("big.png");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->size(), kMaxMediaFileBytes);
  EXPECT_FALSE(archive->bytes("bigger.png").ok());
  EXPECT_FALSE(archive->bytes("sneaky.png").ok());
}

}  // namespace
}  // namespace yarno::integrations::anki
