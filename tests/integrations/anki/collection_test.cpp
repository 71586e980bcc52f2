/*
 * Tests the Anki collection reader and its JSON helpers against SQLite databases built in
 * throwaway folders. parse_sql creates a fresh database, runs the given SQL in one transaction and
 * hands the open connection to parse_collection with an optional field mapping. Well-formed data
 * comes from CollectionBuilder, while raw SQL builds the malformed schemas. The tests cover card
 * order and one record per note, skip reasons and labels, per-note-type mapping, schema refusals,
 * the new-card rule, the card-count bound, and parsing of the models and decks JSON.
 */
#include "integrations/anki/collection.hpp"
#include "integrations/anki/mapping.hpp"

#include <gtest/gtest.h>

#include "integrations/anki/package_builder.hpp"

namespace yarno::integrations::anki {
namespace {

using test::anki::CollectionBuilder;
using test::anki::TempFolder;

// Builds the collection from SQL in a private folder and reads it.
Result<AnkiPackageContents> parse_sql(const std::string& sql, const std::optional<AnkiPackageMapping>& mapping = {}) {
  // A new folder per call means each parse sees only the database written here.
  TempFolder folder;
  auto connection = database::Connection::open(folder.path() / "c.anki2");
  // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
  // returning void, and this one returns a Result.
  EXPECT_TRUE(connection.ok());
  // synchronous=OFF avoids waiting on disk for a database that is thrown away, and BEGIN/COMMIT
  // wrap all the test statements in one transaction; the caller's SQL must end its statements with
  // ";".
  auto status = (*connection)->exec("PRAGMA synchronous=OFF; BEGIN;" + sql + "COMMIT;");
  EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().detail());
  // The reader uses the same connection that wrote the data, so nothing is reopened.
  return parse_collection(**connection, mapping);
}

Result<AnkiPackageContents> parse(const CollectionBuilder& builder,
                                  const std::optional<AnkiPackageMapping>& mapping = {}) {
  return parse_sql(builder.sql(), mapping);
}

// Note type 1 with Front/Back, two decks and one valid note; tests append faults to this base so
// it alone would parse.
CollectionBuilder basic() {
  CollectionBuilder builder;
  builder.note_type(1, {"Front", "Back"}).deck(1, "Default").deck(2, "Japanese");
  builder.note(1, {"猫", "cat"});
  return builder;
}

// The card added with due 0 puts the cat note first although it was added first anyway. The note
// id 999 has no note, so that card yields nothing. "front" folds onto "Front" in the merged field
// names, and the mapping picks Front as prompt and Meaning as meaning by name.
TEST(AnkiCollectionReader, ReadsNewCardsInDueOrder) {
  CollectionBuilder builder;
  builder.note_type(1, {"Front", "Back"}).note_type(2, {"front", "Extra", "Meaning"});
  builder.deck(1, "Default").deck(2, "  My   Deck  ");
  auto cat = builder.note(1, {"猫", "cat"});
  builder.note(2, {"犬", "", "dog"});
  builder.note(1, {"", "skipped"});
  builder.card(cat, 0);       // a second card of the first note, due first
  builder.card(999, 1);       // its note is missing: no card
  auto contents = parse(builder);
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(contents->deck_name, "My Deck");
  EXPECT_EQ(contents->field_names, (std::vector<std::string>{"Front", "Back", "Extra", "Meaning"}));
  EXPECT_EQ(contents->mapping.prompt, "Front");
  EXPECT_EQ(contents->mapping.meaning, "Meaning");
  // One record per note: the note with two cards gives one.
  ASSERT_EQ(contents->cards.size(), 2u);
  EXPECT_EQ(contents->cards[0].prompt, "猫");
  EXPECT_EQ(contents->cards[1].prompt, "犬");
  EXPECT_EQ(contents->cards[1].answer, "dog");
  // Positions run 0, 1 in output order, with no gap for the skipped note.
  for (std::uint32_t i = 0; i < 2; ++i) EXPECT_EQ(contents->cards[i].position, i);
  // The skipped note is counted and named, under its note type.
  EXPECT_EQ(contents->skipped_notes, 1u);
  ASSERT_EQ(contents->skipped.size(), 1u);
  // With an empty prompt the label falls back to the note's number instead of its text.
  EXPECT_EQ(contents->skipped[0].label, "note 3");
  EXPECT_EQ(contents->skipped[0].reason, AnkiSkipReason::EmptyPrompt);
  ASSERT_EQ(contents->note_types.size(), 2u);
  EXPECT_EQ(contents->note_types[0].notes, 2u);
  EXPECT_EQ(contents->note_types[0].skipped, 1u);
  EXPECT_EQ(contents->note_types[0].mapping.prompt, "Front");
  EXPECT_EQ(contents->note_types[1].mapping.meaning, "Meaning");
}

// 2001 characters is one past the field limit that skip_reason_text states; the note is skipped
// and labelled by its prompt.
TEST(AnkiCollectionReader, SkipsAndNamesANoteWithAnOverlongField) {
  CollectionBuilder builder;
  builder.note_type(1, {"Front", "Back"});
  builder.note(1, {"猫", "cat"});
  builder.note(1, {"長い説明", std::string(2001, 'x')});
  auto contents = parse(builder);
  ASSERT_TRUE(contents.ok());
  ASSERT_EQ(contents->cards.size(), 1u);
  ASSERT_EQ(contents->skipped.size(), 1u);
  EXPECT_EQ(contents->skipped[0].label, "長い説明");
  EXPECT_EQ(contents->skipped[0].reason, AnkiSkipReason::FieldTooLong);
  EXPECT_STREQ(skip_reason_text(contents->skipped[0].reason), "a field is longer than 2,000 characters");
}

// "kanji" matches the Kanji field case-insensitively. A note type lacking a mapped field has its
// notes skipped as MissingField rather than failing the parse.
TEST(AnkiCollectionReader, AppliesAUserMappingPerNoteType) {
  CollectionBuilder builder;
  builder.note_type(1, {"Kanji", "Gloss", "Kana"}).note_type(2, {"Front", "Gloss"});
  builder.note(1, {"猫", "cat", "ねこ"});
  builder.note(2, {"犬", "dog"});
  AnkiPackageMapping mapping{.prompt = "kanji", .reading = "Kana", .meaning = "Gloss"};
  auto contents = parse(builder, mapping);
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(contents->mapping, mapping);
  ASSERT_EQ(contents->cards.size(), 1u);
  EXPECT_EQ(contents->cards[0].reading, "ねこ");
  // The other note type has no field for the prompt: its note is skipped with that reason.
  ASSERT_EQ(contents->skipped.size(), 1u);
  EXPECT_EQ(contents->skipped[0].label, "犬");
  EXPECT_EQ(contents->skipped[0].reason, AnkiSkipReason::MissingField);

  // A prompt field that no note type has refuses the whole parse.
  mapping.prompt = "Word";
  EXPECT_FALSE(parse(builder, mapping).ok());
}

TEST(AnkiCollectionReader, RefusesCollectionShapes) {
  const std::string col = CollectionBuilder::kColTable;
  const std::string notes = CollectionBuilder::kNotesTable;
  const std::string cards = CollectionBuilder::kCardsTable;
  // A complete col row whose models JSON declares note type 1 with Front and Back.
  const std::string col_row =
      "INSERT INTO col (id,crt,mod,scm,ver,dty,usn,ls,conf,models,decks,dconf,tags) VALUES "
      "(1,0,0,0,11,0,0,0,'{}','{\"1\":{\"flds\":[{\"name\":\"Front\"},{\"name\":\"Back\"}]}}','{}','{}','{}');";
  // The fields are separated by \x1f; the literal is split before "b" because \x1fb would
  // otherwise be read as one hex escape.
  const std::string notes_row =
      "INSERT INTO notes (id,guid,mid,mod,usn,tags,flds,sfld,csum,flags,data) VALUES (1,'g',1,0,0,'','a\x1f" "b',0,0,0,'');";
  const std::string cards_row =
      "INSERT INTO cards (id,nid,did,ord,mod,usn,type,queue,due,ivl,factor,reps,lapses,left,odue,odid,flags,data) "
      "VALUES (1,1,1,0,0,0,0,0,1,0,0,0,0,0,0,0,0,'');";
  // The full schema parses, so each refused case below fails only because of its named change.
  ASSERT_TRUE(parse_sql(col + notes + cards + col_row + notes_row + cards_row).ok());

  // Each collection is complete but for the one fault named.
  const std::string models = "'{\"1\":{\"flds\":[{\"name\":\"Front\"},{\"name\":\"Back\"}]}}'";
  // with_cards lacks a notes table and with_notes lacks a cards table; each case supplies the
  // missing one.
  const std::string with_cards = col + cards + col_row + cards_row;
  const std::string with_notes = col + notes + col_row + notes_row;
  // Only the card columns the reader needs, which the next assertion shows is enough.
  const std::string short_cards = "INSERT INTO cards (id,nid,type,queue,due) VALUES (1,1,0,0,1);";
  // The smallest tables that pass, as the cases below change them.
  ASSERT_TRUE(parse_sql(with_cards + "CREATE TABLE notes (id integer primary key, mid integer, flds text);"
                                     "INSERT INTO notes VALUES (1,1,'a\x1f" "b');").ok());
  ASSERT_TRUE(parse_sql(with_notes + "CREATE TABLE cards (id integer primary key, nid, type, queue, due);" + short_cards)
                  .ok());
  struct Case {
    const char* what;
    std::string sql;
  };
  // Table and column names must match exactly by case, notes must be an ordinary table with flds a
  // stored column, each table must be keyed by id alone, and cards must have due. col must have
  // models as text, decks must not be NULL, and col must have a row.
  const Case cases[] = {
      {"notes table spelled Notes",
       with_cards + "CREATE TABLE Notes (id integer primary key, mid, flds); INSERT INTO Notes VALUES (1,1,'a\x1f" "b');"},
      {"notes as a virtual table",
       with_cards + "  create VIRTUAL table notes using fts5(id, mid, flds); INSERT INTO notes VALUES (1,1,'a\x1f" "b');"},
      {"notes column spelled Flds",
       with_cards + "CREATE TABLE notes (id integer primary key, mid integer, Flds text);"
                    "INSERT INTO notes VALUES (1,1,'a\x1f" "b');"},
      {"generated flds column",
       with_cards + "CREATE TABLE notes (id integer primary key, mid integer, x text, flds text AS (x) VIRTUAL);"
                    "INSERT INTO notes (id,mid,x) VALUES (1,1,'a\x1f" "b');"},
      {"notes keyed by another column",
       with_cards + "CREATE TABLE notes (id integer, mid integer primary key, flds text);"
                    "INSERT INTO notes VALUES (1,1,'a\x1f" "b');"},
      {"cards keyed by (id, nid)",
       with_notes + "CREATE TABLE cards (id integer, nid integer, type integer, queue integer, due integer, "
                    "PRIMARY KEY (id, nid));" + short_cards},
      {"cards without a key",
       with_notes + "CREATE TABLE cards (id integer, nid integer, type integer, queue integer, due integer);" +
           short_cards},
      {"cards without due",
       with_notes + "CREATE TABLE cards (id integer primary key, nid integer, type integer, queue integer);"
                    "INSERT INTO cards VALUES (1,1,0,0);"},
      {"col without models", "CREATE TABLE col (id integer, decks text); INSERT INTO col VALUES (1,'{}');" + notes +
                                 cards + notes_row + cards_row},
      {"decks is NULL", "CREATE TABLE col (models text, decks text);" + notes + cards + "INSERT INTO col VALUES (" +
                            models + ", NULL);" + notes_row + cards_row},
      {"models is NULL",
       "CREATE TABLE col (models text); INSERT INTO col VALUES (NULL);" + notes + cards + notes_row + cards_row},
      {"models is a number",
       "CREATE TABLE col (models); INSERT INTO col VALUES (7);" + notes + cards + notes_row + cards_row},
      {"no col row", col + notes + cards + notes_row + cards_row},
  };
  // Every refusal must be InvalidImport; error() is read only once failure is confirmed.
  for (const auto& c : cases) {
    auto result = parse_sql(c.sql);
    EXPECT_FALSE(result.ok()) << c.what;
    if (!result.ok()) EXPECT_EQ(result.error(), AppError::InvalidImport) << c.what;
  }
}

// With no decks column at all, the deck name falls back to "Anki package", unlike a NULL decks
// value, which is refused.
TEST(AnkiCollectionReader, ReadsDecksOnlyWhenTheColumnExists) {
  const std::string sql = "CREATE TABLE col (models text);" + std::string(CollectionBuilder::kNotesTable) +
                          CollectionBuilder::kCardsTable +
                          "INSERT INTO col VALUES ('{\"1\":{\"flds\":[{\"name\":\"Front\"},{\"name\":\"Back\"}]}}');"
                          "INSERT INTO notes VALUES (1,'g',1,0,0,'','a\x1f" "b',0,0,0,'');"
                          "INSERT INTO cards VALUES (1,1,1,0,0,0,0,0,1,0,0,0,0,0,0,0,0,'');";
  auto contents = parse_sql(sql);
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(contents->deck_name, "Anki package");
}

// Each type/queue pair other than new (0/0) refuses the whole package rather than skipping that
// card.
TEST(AnkiCollectionReader, AcceptsOnlyNewCards) {
  struct Case {
    std::int64_t type;
    std::int64_t queue;
  };
  for (auto [type, queue] : {Case{0, -1}, Case{0, -2}, Case{1, 1}, Case{2, 0}, Case{0, 1}}) {
    auto builder = basic();
    builder.card(1, 5, type, queue);
    EXPECT_FALSE(parse(builder).ok()) << type << "/" << queue;
  }
  // A collection with a note type but no notes or cards is refused.
  CollectionBuilder no_cards;
  no_cards.note_type(1, {"Front", "Back"});
  EXPECT_FALSE(parse(no_cards).ok());
  // type stored as the real 0.5 is refused rather than truncated to 0.
  auto text_type = basic().sql() + "UPDATE cards SET type=0.5;";
  EXPECT_FALSE(parse_sql(text_type).ok());
}

// Exactly kMaxPackageCards notes parse with positions 0 to kMaxPackageCards - 1; one more note
// refuses the package instead of truncating it.
TEST(AnkiCollectionReader, BoundsTheCardCount) {
  CollectionBuilder builder;
  builder.note_type(1, {"Front", "Back"});
  for (std::size_t i = 0; i < kMaxPackageCards; ++i) builder.note(1, {"猫" + std::to_string(i), "cat"});
  auto contents = parse(builder);
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(contents->cards.size(), kMaxPackageCards);
  EXPECT_EQ(contents->cards.back().position, kMaxPackageCards - 1);
  builder.note(1, {"犬", "dog"});
  EXPECT_FALSE(parse(builder).ok());
}

TEST(AnkiCollectionReader, RefusesNotesItCannotMap) {
  // A package whose every note is skipped is refused rather than returned empty.
  auto all_skipped = CollectionBuilder();
  all_skipped.note_type(1, {"Front", "Back"}).note(1, {"猫", ""});
  EXPECT_FALSE(parse(all_skipped).ok());

  // A note of note type 2, which the models JSON lacks, refuses the package.
  auto unknown_type = basic();
  unknown_type.note(2, {"犬", "dog"});
  EXPECT_FALSE(parse(unknown_type).ok());

  auto bad_text = basic();
  bad_text.note(1, {"犬", "d\x01og"});
  EXPECT_FALSE(parse(bad_text).ok());

  // mid must be an integer, and flds must be valid UTF-8 text: invalid bytes cast to TEXT and a
  // BLOB value are both refused.
  EXPECT_FALSE(parse_sql(basic().sql() + "UPDATE notes SET mid='1x';").ok());
  EXPECT_FALSE(parse_sql(basic().sql() + "UPDATE notes SET flds=CAST(x'ff1f61' AS TEXT);").ok());
  EXPECT_FALSE(parse_sql(basic().sql() + "UPDATE notes SET flds=x'611f62';").ok());
}

// Note type keys may carry a sign but must be whole 64-bit integers, and duplicates are refused.
// flds must be a non-empty array of objects with string names that are trimmed, non-blank and free
// of control characters; at most 128 fields of at most 128 characters.
TEST(AnkiCollectionReader, ReadsNoteTypes) {
  struct Case {
    std::string models;
    std::optional<std::vector<std::string>> names;  // none: refused
  };
  // Builds a flds array of count entries named f0, f1 and so on, or all given the same name.
  auto fields = [](std::size_t count, const std::string& name = "") {
    std::string list;
    for (std::size_t i = 0; i < count; ++i)
      list += (i ? "," : "") + std::string("{\"name\":\"") + (name.empty() ? "f" + std::to_string(i) : name) + "\"}";
    return "{\"flds\":[" + list + "]}";
  };
  using Names = std::vector<std::string>;
  const Case cases[] = {
      {R"({"2":{"flds":[{"name":"front"},{"name":"Extra"}]},"1":{"flds":[{"name":"Front"},{"name":"Back"}]}})",
       Names{"Front", "Back", "Extra"}},
      {R"({"1":{"flds":[{"name":"  Word  Reading "}]}})", Names{"Word  Reading"}},
      {R"({"-5":{"flds":[{"name":"A"}]},"+6":{"flds":[{"name":"B"}]}})", Names{"A", "B"}},
      {"{}", Names{}},
      {R"({"12a":{"flds":[{"name":"A"}]}})", std::nullopt},
      {R"({"+":{"flds":[{"name":"A"}]}})", std::nullopt},
      {R"({"":{"flds":[{"name":"A"}]}})", std::nullopt},
      {R"({"+-1":{"flds":[{"name":"A"}]}})", std::nullopt},
      {R"({"9223372036854775808":{"flds":[{"name":"A"}]}})", std::nullopt},
      {R"({"1":{"flds":[]}})", std::nullopt},
      {R"({"1":{"flds":{}}})", std::nullopt},
      {R"({"1":{"fields":[]}})", std::nullopt},
      {R"({"1":{"flds":[{"name":7}]}})", std::nullopt},
      {R"({"1":{"flds":[{"name":"   "}]}})", std::nullopt},
      {R"({"1":{"flds":[{"name":"a\u0007b"}]}})", std::nullopt},
      {R"({"1":{"flds":[{"name":"A"}]},"1":{"flds":[{"name":"B"}]}})", std::nullopt},
      {R"([1,2])", std::nullopt},
      {"{", std::nullopt},
      {"{\"1\":" + fields(128) + "}", Names{}},
      {"{\"1\":" + fields(129) + "}", std::nullopt},
      {"{\"1\":" + fields(1, std::string(128, 'n')) + "}", Names{std::string(128, 'n')}},
      {"{\"1\":" + fields(1, std::string(129, 'n')) + "}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto types = model_fields(c.models);
    if (!c.names) {
      EXPECT_FALSE(types.ok()) << c.models.substr(0, 80);
      continue;
    }
    ASSERT_TRUE(types.ok()) << c.models.substr(0, 80);
    auto distinct = unique_model_field_names(*types);
    ASSERT_TRUE(distinct.ok());
    // An empty expected list only checks that parsing succeeds, as for "{}" and the 128-field row
    // whose names are not spelled out.
    if (!c.names->empty()) EXPECT_EQ(*distinct, *c.names) << c.models;
  }

  // «7» and «+7» name one note type; the later member in byte order («7») wins.
  auto types = model_fields(R"({"7":{"flds":[{"name":"Seven"}]},"+7":{"flds":[{"name":"Plus"}]}})");
  ASSERT_TRUE(types.ok());
  ASSERT_EQ(types->size(), 1u);
  EXPECT_EQ(types->at(7), std::vector<std::string>{"Seven"});
}

// Three types of 128 names (384) are refused. With two types there are 256 names, and "T0F0" folds
// case-insensitively onto "t0f0", leaving 255, which is accepted.
TEST(AnkiCollectionReader, BoundsDistinctFieldNames) {
  NoteTypes types;
  for (int t = 0; t < 3; ++t)
    for (int f = 0; f < 128; ++f) types[t].push_back("t" + std::to_string(t) + "f" + std::to_string(f));
  EXPECT_FALSE(unique_model_field_names(types).ok());
  types.erase(2);
  types[1][0] = "T0F0";  // folds onto a name of the first type
  auto names = unique_model_field_names(types);
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names->size(), 255u);
}

// Deck names are trimmed with inner whitespace, including newlines, collapsed. A blank, missing or
// non-string name, or a non-object entry, falls back to "Anki package". Control characters, 257
// characters, a non-integer key or a non-object document are refused.
TEST(AnkiCollectionReader, ReadsDeckNames) {
  struct Case {
    std::string decks;
    std::optional<std::string> name;  // of deck 1; none: refused
  };
  const Case cases[] = {
      {R"({"1":{"name":"  My   Deck  "}})", "My Deck"},
      {R"({"1":{"name":""}})", "Anki package"},
      {R"({"1":{"name":" \t "}})", "Anki package"},
      {R"({"1":{}})", "Anki package"},
      {R"({"1":{"name":5}})", "Anki package"},
      {R"({"1":"not an object"})", "Anki package"},
      {R"({"1":{"name":"a\nb"}})", "a b"},
      {R"({"1":{"name":"a\u0007b"}})", std::nullopt},
      {"{\"1\":{\"name\":\"" + std::string(256, 'd') + "\"}}", std::string(256, 'd')},
      {"{\"1\":{\"name\":\"" + std::string(257, 'd') + "\"}}", std::nullopt},
      {R"({"x":{"name":"A"}})", std::nullopt},
      {R"("decks")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto decks = deck_names(c.decks);
    if (!c.name) {
      EXPECT_FALSE(decks.ok()) << c.decks;
      continue;
    }
    ASSERT_TRUE(decks.ok()) << c.decks;
    EXPECT_EQ(decks->at(1), *c.name) << c.decks;
  }
}

}  // namespace
}  // namespace yarno::integrations::anki
