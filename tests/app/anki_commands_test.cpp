// The Anki import commands through the dispatcher, with a scripted open panel, packages built
// the way Anki writes them (SQLite collection, media map, numbered media entries, furigana,
// sound tags, entities) and a real card media folder: the preview JSON, mapping previews on the
// kept draft, the cancel text, busy and replaced drafts, confirmation with images and its
// clean-up on failure, the import list, removal and the TSV import.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "../database/database_test_support.hpp"
#include "app/anki_commands.hpp"
#include "app/window_roles.hpp"
#include "command_test_support.hpp"
#include "integrations/anki/package_builder.hpp"
#include "support/card_images.hpp"

namespace yarno::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::anki::build_package;
using test::anki::CollectionBuilder;
using test::anki::PackageParts;
using yarno::testing::jpeg_bytes;
using yarno::testing::png_bytes;
using yarno::testing::webp_bytes;

// Cards confirmed with a null deckUid are expected under this deck uid; the attachment query in
// the confirmation test joins on it.
constexpr const char* kDefaultDeck = "00000000-0000-4000-8000-000000000001";

// A small Japanese deck: four notes, a PNG on the prompt side, a JPEG on the answer side, a WebP,
// a sound tag and furigana in a sentence.
PackageParts core_deck() {
  CollectionBuilder builder;
  // Both decks are declared, and the preview reports deckName "日本語::Core 2k" for this collection.
  builder.note_type(1, {"Expression", "Reading", "Meaning", "Sentence", "Picture"})
      .deck(1, "Default")
      .deck(1700000000001, "日本語::Core 2k");
  // The Sentence field holds furigana brackets and a sound tag, which the preview sample shows
  // stripped to "図書館に行く。". The Picture field keeps an alt attribute around its image.
  builder.note(1, {"図書館", "としょかん", "library", "図書館[としょかん]に 行[い]く。[sound:tosho.mp3]",
                   "<img src=\"library.png\" alt=\"a library\">"});
  // The "&amp;" entity is decoded in the preview sample to "to go & leave".
  builder.note(1, {"行く", "いく", "to go &amp; leave", "", ""});
  builder.note(1, {"猫", "ねこ", "cat", "", "<img src=\"neko.jpg\">"});
  // A single-quoted src is still found: the preview counts three images.
  builder.note(1, {"犬", "いぬ", "dog", "", "<img src='inu.webp'>"});
  PackageParts parts{.collection = builder.bytes()};
  // The media map ties each numbered entry to a file name the notes reference. The entries below
  // carry the bytes under those same numbered names.
  parts.media_json = R"({"0":"library.png","1":"neko.jpg","2":"inu.webp"})";
  // Three image formats let the confirmation test check the written extensions .png, .jpg and
  // .webp.
  const std::string png = png_bytes(64, 48), jpeg = jpeg_bytes(32, 32), webp = webp_bytes('X', 16, 16);
  parts.media_entries = {{"0", png}, {"1", jpeg}, {"2", webp}};
  return parts;
}

// Each test gets a fresh in-memory database, a card media folder inside its own temp dir, a fixed
// clock and a scripted open panel.
class AnkiCommands : public testing::DispatcherTest {
 protected:
  AnkiCommands() {
    // The folder is made up front because media_names iterates it, and fs::directory_iterator
    // throws on a missing directory.
    fs::create_directories(media_);
    state_->database = database::Database::open_in_memory().value();
    state_->card_media_dir = media_;
    // file_chooser is filled in before build(services) receives the services, so the registered
    // commands use the scripted panel.
    CommandServices services{{state_, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(), clock_};
    services.file_chooser = chooser_;
    build(services);
  }
  // The default name has the lower-case .apkg extension, the only one the package reader accepts.
  // Reusing a name overwrites the earlier file.
  fs::path package_file(const PackageParts& parts, const std::string& name = "deck.apkg") {
    const fs::path path = dir_.path() / name;
    const auto bytes = build_package(parts);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // On a rejection, ok prints the rejection text and returns the string "unanswered", so later
  // comparisons fail instead of throwing.
  Json ok(const std::string& name, Json args = Json::object()) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r->resolved.has_value()) << name << ": " << r->rejected.value_or("");
    return r->resolved.value_or(Json("unanswered"));
  }
  // label names the calling window; only the window-role test passes the companion label.
  std::string refused(const std::string& name, Json args = Json::object(), const std::string& label = "main") {
    auto r = call(name, std::move(args), label);
    EXPECT_TRUE(r->rejected.has_value()) << name;
    return r->rejected.value_or("");
  }
  Json preview(const PackageParts& parts) {
    // The pushed path is what the next open panel answers.
    chooser_->push(package_file(parts).string());
    return ok("preview_anki_package_import");
  }
  std::int64_t count(const std::string& sql) {
    // The count stays -1 unless the callback runs, so a connection that never opens shows up as a
    // mismatch rather than as zero.
    std::int64_t value = -1;
    (void)state_->database->with_connection([&](database::Connection& c) -> Status {
      value = database::testing::query_int(c, sql);
      return {};
    });
    return value;
  }
  std::set<std::string> media_names() {
    std::set<std::string> out;
    // Only bare file names are collected, which lets tests compare stems and extensions directly.
    for (const auto& entry : fs::directory_iterator(media_)) out.insert(entry.path().filename().string());
    return out;
  }

  database::testing::TempDir dir_;
  // media_ is initialised from dir_, so dir_ must stay declared above it.
  fs::path media_ = dir_.path() / "card-media";
  std::shared_ptr<State> state_ = std::make_shared<State>();
  // A fixed clock makes importedAt in the import list equal format_rfc3339(clock_->now()).
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(UtcTime(1'760'000'000s));
  std::shared_ptr<ScriptedFileChooser> chooser_ = std::make_shared<ScriptedFileChooser>();
};

TEST_F(AnkiCommands, APreviewAnswersItsExactRecordAndKeepsOneDraft) {
  Json preview = this->preview(core_deck());
  ASSERT_TRUE(preview.is_object());
  const std::string draft = preview.value("draftId", "");
  // The id is checked to be a version-7 UUID, then replaced by "D" so the exact JSON comparison
  // does not depend on a random id.
  EXPECT_EQ(Uuid::parse(draft)->version(), 7);
  preview["draftId"] = "D";
  // Four notes are importable but only the first three appear as samples. Roles without a matching
  // field, like sentenceTranslation, map to null.
  EXPECT_EQ(json::write(preview),
            R"({"draftId":"D","deckName":"日本語::Core 2k","fieldNames":["Expression","Reading","Meaning","Sentence","Picture"],)"
            R"("importable":4,"skippedDuplicates":0,"imageCount":3,)"
            R"("mapping":{"prompt":"Expression","reading":"Reading","meaning":"Meaning","contextSentence":"Sentence",)"
            R"("sentenceTranslation":null,"image":"Picture"},"samples":[)"
            R"({"prompt":"図書館","reading":"としょかん","meaning":"library","contextSentence":"図書館に行く。",)"
            R"("contextTranslation":null,"hasImage":true,"imageSide":"prompt"},)"
            R"({"prompt":"行く","reading":"いく","meaning":"to go & leave","contextSentence":null,)"
            R"("contextTranslation":null,"hasImage":false,"imageSide":null},)"
            R"({"prompt":"猫","reading":"ねこ","meaning":"cat","contextSentence":null,"contextTranslation":null,)"
            R"("hasImage":true,"imageSide":"prompt"}],"skippedNotes":0,"skipped":[]})");
  EXPECT_EQ(chooser_->requests().at(0).filter, anki_package_filter());
  // The preview keeps exactly one draft under the id it returned.
  EXPECT_EQ((*state_->anki_drafts->lock())->count(draft), 1u);
  // Nothing is written by a preview.
  EXPECT_EQ(count("SELECT count(*) FROM native_cards"), 0);
  EXPECT_TRUE(media_names().empty());
}

TEST_F(AnkiCommands, MappingPreviewsKeepTheDraftAndASecondPackageReplacesIt) {
  const std::string first = preview(core_deck()).value("draftId", "");
  // The object form names only some roles; the rest become null. Mapping meaning to Reading makes
  // the first sample's meaning "としょかん".
  Json mapped = ok("preview_anki_package_import_mapping",
                   {{"draftId", first}, {"mapping", {{"prompt", "Expression"}, {"meaning", "Reading"}}}});
  EXPECT_EQ(mapped["draftId"], first);
  EXPECT_EQ(mapped["mapping"]["image"], Json(nullptr));
  EXPECT_EQ(mapped["samples"][0]["meaning"], "としょかん");
  // The six-value array form, and a name the package lacks.
  EXPECT_EQ(ok("preview_anki_package_import_mapping",
               {{"draftId", first}, {"mapping", Json::array({"Expression", nullptr, "Meaning", nullptr, nullptr, "Picture"})}})
                ["imageCount"],
            3);
  // A field name the package lacks fails inside the command and gets only the generic text.
  EXPECT_EQ(refused("preview_anki_package_import_mapping",
                    {{"draftId", first}, {"mapping", {{"prompt", "Expression"}, {"meaning", "Back"}}}}),
            kGenericPublicError);
  // Refused by the bridge before the command runs.
  for (const Json& bad : {Json{{"prompt", "Expression"}}, Json::array({"Expression", nullptr, "Meaning"})}) {
    // A mapping object without meaning and a three-value array get a specific text mentioning
    // "mapping" instead of the generic one.
    auto text = refused("preview_anki_package_import_mapping", {{"draftId", first}, {"mapping", bad}});
    EXPECT_NE(text, kGenericPublicError);
    EXPECT_NE(text.find("mapping"), std::string::npos) << text;
  }

  // Pushing nullopt plays a panel closed without choosing; the rejection carries the
  // ANKI_IMPORT_CANCELLED prefix.
  chooser_->push(std::nullopt);
  EXPECT_EQ(refused("preview_anki_package_import"), "ANKI_IMPORT_CANCELLED:No Anki package was selected.");
  EXPECT_EQ((*state_->anki_drafts->lock())->count(first), 1u) << "a cancelled panel leaves the draft";

  // A second package gets a new draft id. The first id is then refused and one draft remains, so
  // the new preview replaced the old draft.
  const std::string second = preview(core_deck()).value("draftId", "");
  EXPECT_NE(second, first);
  EXPECT_EQ(refused("preview_anki_package_import_mapping",
                    {{"draftId", first}, {"mapping", {{"prompt", "Expression"}, {"meaning", "Meaning"}}}}),
            kGenericPublicError);
  EXPECT_EQ((*state_->anki_drafts->lock())->size(), 1u);
}

TEST_F(AnkiCommands, ABusyDraftIsRefusedAtOnceAndUsableOnceFree) {
  const std::string draft = preview(core_deck()).value("draftId", "");
  // The busy flag is shared with the stored draft, so setting it here is seen by the commands.
  auto busy = (*state_->anki_drafts->lock())->at(draft).busy;
  busy->store(true);
  const Json args = {{"draftId", draft}, {"mapping", {{"prompt", "Expression"}, {"meaning", "Meaning"}}}};
  // While the flag is set, both the mapping preview and the confirmation are refused at once
  // rather than waiting.
  EXPECT_EQ(refused("preview_anki_package_import_mapping", args), kGenericPublicError);
  EXPECT_EQ(refused("confirm_anki_package_import", {{"draftId", draft}}), kGenericPublicError);
  busy->store(false);
  EXPECT_EQ(ok("preview_anki_package_import_mapping", args)["draftId"], draft);
  // The flag is clear again after a successful call, so the command released the draft it held.
  EXPECT_FALSE(busy->load());
}

TEST_F(AnkiCommands, ConfirmationWritesEachImageUnderItsOwnUidAndTheRows) {
  PackageParts parts = core_deck();
  // A fifth note shows the same picture as the first: two files.
  CollectionBuilder builder;
  builder.note_type(1, {"Expression", "Reading", "Meaning", "Sentence", "Picture"}).deck(2, "日本語::Core 2k");
  builder.note(1, {"図書館", "としょかん", "library", "", "<img src=\"library.png\" alt=\"a library\">"});
  builder.note(1, {"行く", "いく", "to go", "", ""});
  builder.note(1, {"猫", "ねこ", "cat", "", "<img src=\"neko.jpg\">"});
  builder.note(1, {"犬", "いぬ", "dog", "", "<img src='inu.webp'>"});
  // The fifth note reuses library.png, yet four image references give four files, each under a new
  // UUID stem. That is why two .png files are expected.
  builder.note(1, {"本", "ほん", "book", "", "<img src=\"library.png\">"});
  parts.collection = builder.bytes();
  const std::string draft = preview(parts).value("draftId", "");
  // A null deckUid sends the cards to the deck with uid kDefaultDeck.
  Json receipt = ok("confirm_anki_package_import", {{"draftId", draft}, {"deckUid", nullptr}});
  EXPECT_EQ(receipt["imported"], 5);
  std::multiset<std::string> extensions;
  for (const std::string& name : media_names()) {
    EXPECT_TRUE(Uuid::parse(fs::path(name).stem().string())) << name;
    extensions.insert(fs::path(name).extension().string());
  }
  EXPECT_EQ(extensions, (std::multiset<std::string>{".jpg", ".png", ".png", ".webp"}));
  // Each attachment's file_path must equal the media folder, "/", its own uid and the extension
  // matching its content_type. Its card must be in the default deck; four rows match.
  EXPECT_EQ(count("SELECT count(*) FROM native_card_media_attachments a JOIN native_cards c ON c.uid=a.card_uid "
                  "WHERE a.file_path='" + media_.string() + "/' || a.uid || '.' || CASE a.content_type "
                  "WHEN 'image/png' THEN 'png' WHEN 'image/jpeg' THEN 'jpg' ELSE 'webp' END "
                  "AND c.deck_uid='" + kDefaultDeck + "'"),
            4);
  // image_count counts image references, 4, not the 3 distinct media entries.
  EXPECT_EQ(count("SELECT image_count FROM anki_package_imports"), 4);
  // The draft is gone with the confirmation.
  EXPECT_EQ(refused("confirm_anki_package_import", {{"draftId", draft}}), kGenericPublicError);
}

TEST_F(AnkiCommands, AFailedConfirmationLeavesNoFileAndTheDraftConfirmableAgain) {
  const std::string draft = preview(core_deck()).value("draftId", "");
  // The deck is created through the command and then archived by direct SQL, so confirming into it
  // fails inside the import.
  ok("create_native_deck", {{"name", "Old"}});
  std::string old_deck;
  (void)state_->database->with_connection([&](database::Connection& c) -> Status {
    old_deck = database::testing::query_text(c, "SELECT uid FROM native_decks WHERE name='Old'");
    return c.exec("UPDATE native_decks SET archived_at='t' WHERE name='Old'");
  });
  EXPECT_EQ(refused("confirm_anki_package_import", {{"draftId", draft}, {"deckUid", old_deck}}), kGenericPublicError);
  // The failed confirmation leaves no media file and no card behind.
  EXPECT_TRUE(media_names().empty());
  EXPECT_EQ(count("SELECT count(*) FROM native_cards"), 0);
  ok("create_native_deck", {{"name", "日本語"}});
  // The draft survives the failure. A blank deckUid is accepted and the import writes 4 cards and
  // 3 files.
  Json receipt = ok("confirm_anki_package_import", {{"draftId", draft}, {"deckUid", " "}});
  EXPECT_EQ(receipt["imported"], 4);
  EXPECT_EQ(media_names().size(), 3u);
}

TEST_F(AnkiCommands, CardsWithoutImagesNeverOpenABrokenMediaMap) {
  CollectionBuilder builder;
  builder.note_type(1, {"Front", "Back"}).deck(1, "Basics");
  builder.note(1, {"水", "water"});
  // The media map is not valid JSON, yet a package whose notes reference no image previews and
  // confirms.
  PackageParts parts{.collection = builder.bytes(), .media_json = std::string("{not json")};
  const std::string draft = preview(parts).value("draftId", "");
  EXPECT_EQ(ok("confirm_anki_package_import", {{"draftId", draft}})["imported"], 1);
}

TEST_F(AnkiCommands, TwoThousandImagesAreImportedAndThe2001stEndsTheImportDeletingTheFilesWritten) {
  // The helper builds `notes` notes that all point at one p.png. Since each reference gets its own
  // file, 2000 notes give 2000 files.
  auto pictures = [](int notes, const std::string& word) {
    CollectionBuilder builder;
    builder.note_type(1, {"Front", "Back", "Picture"}).deck(1, "Pictures");
    for (int i = 0; i < notes; ++i) builder.note(1, {word + std::to_string(i), "word", "<img src=\"p.png\">"});
    PackageParts parts{.collection = builder.bytes(), .media_json = std::string(R"({"0":"p.png"})")};
    parts.media_entries = {{"0", png_bytes(8, 8)}};
    return parts;
  };
  EXPECT_EQ(ok("confirm_anki_package_import", {{"draftId", preview(pictures(2000, "絵")).value("draftId", "")}})
                ["imported"],
            2000);
  EXPECT_EQ(media_names().size(), 2000u);
  // A different prompt word keeps these notes from being skipped as duplicates of the first
  // package's.
  const std::string draft = preview(pictures(2001, "語")).value("draftId", "");
  EXPECT_EQ(refused("confirm_anki_package_import", {{"draftId", draft}}), kGenericPublicError);
  // The refused import removes every file it wrote, leaving the first import's 2000. Its cards are
  // not kept either.
  EXPECT_EQ(media_names().size(), 2000u);
  EXPECT_EQ(count("SELECT count(*) FROM native_cards"), 2000);
}

TEST_F(AnkiCommands, RemovalDeletesTheImagesAndAnswersTheListWithoutTheImport) {
  ok("confirm_anki_package_import", {{"draftId", preview(core_deck()).value("draftId", "")}});
  Json list = ok("get_anki_package_imports");
  ASSERT_EQ(list.size(), 1u);
  Json row = list[0];
  const std::string id = row["id"];
  row["id"] = "I";
  // reviewedCards and knownCards are 0 for freshly imported cards. The row names the native deck
  // "Default" as well as the Anki deck name.
  EXPECT_EQ(json::write(row), R"({"id":"I","deckName":"日本語::Core 2k","importedAt":")" +
                                  format_rfc3339(clock_->now()) +
                                  R"(","importedCards":4,"activeCards":4,"reviewedCards":0,"knownCards":0,)"
                                  R"("imageCount":3,"skippedDuplicates":0,"nativeDeckName":"Default","nativeDeckCount":1})");
  // Previewing the same package again finds nothing new.
  chooser_->push(package_file(core_deck()).string());
  // All four notes already exist, so a second preview of the same package is refused.
  EXPECT_EQ(refused("preview_anki_package_import"), kGenericPublicError);

  fs::remove(*fs::directory_iterator(media_));  // one deleted by hand still counts as deleted
  // Removal succeeds although one file is already gone, answers the now empty list and deletes the
  // remaining images.
  EXPECT_EQ(ok("remove_anki_package_import", {{"importId", id}}), Json::array());
  EXPECT_TRUE(media_names().empty());
  // The removed import's cards are archived rather than left active.
  EXPECT_EQ(count("SELECT count(*) FROM native_cards WHERE archived_at IS NULL"), 0);
  // A second removal of the same id is refused.
  EXPECT_EQ(refused("remove_anki_package_import", {{"importId", id}}), kGenericPublicError);
  // After removal the same package previews as four importable notes again.
  EXPECT_EQ(preview(core_deck())["importable"], 4);
}

TEST_F(AnkiCommands, OverLongNotesAreListedAndTheRestPreviews) {
  CollectionBuilder builder;
  builder.note_type(1, {"Front", "Back"}).deck(1, "Sentences");
  builder.note(1, {"水", "water"});
  std::string long_meaning;
  // A 300-character meaning is over the card field limit; the note is listed by its prompt and
  // skipped.
  for (int i = 0; i < 300; ++i) long_meaning += "m";
  builder.note(1, {"長い説明のある言葉", long_meaning});
  Json preview = this->preview(PackageParts{.collection = builder.bytes()});
  // Only the long note is skipped; the other one remains importable.
  EXPECT_EQ(preview["importable"], 1);
  EXPECT_EQ(preview["skippedNotes"], 1);
  EXPECT_EQ(json::write(preview["skipped"]),
            R"([{"label":"長い説明のある言葉","reason":"a field is longer than a card allows"}])");
}

TEST_F(AnkiCommands, TheTsvImportIsAllOrNothing) {
  const std::string good = "#separator:tab\n#html:false\n図書館\tとしょかん\tlibrary\n行く\tいく\tto go\n";
  // The header lines set a tab separator and plain text, and the two rows import.
  EXPECT_EQ(ok("import_anki_tsv", {{"content", good}})["imported"], 2);
  // The same content again imports 0, because both rows already exist.
  EXPECT_EQ(ok("import_anki_tsv", {{"content", good}})["imported"], 0);
  // This content is refused as a whole: its first row, 猫, is not written either, so the card count
  // stays 2.
  EXPECT_EQ(refused("import_anki_tsv", {{"content", "猫\tねこ\tcat\n犬\tいぬ\t<b>dog</b>\n"}}), kGenericPublicError);
  EXPECT_EQ(count("SELECT count(*) FROM native_cards"), 2);
  // Empty content is not an error and imports nothing.
  EXPECT_EQ(ok("import_anki_tsv", {{"content", ""}})["imported"], 0);
}

TEST_F(AnkiCommands, EveryAnkiCommandIsForTheMainWindowOnly) {
  for (const char* name : {"preview_anki_package_import", "preview_anki_package_import_mapping",
                           "confirm_anki_package_import", "get_anki_package_imports", "remove_anki_package_import",
                           "import_anki_tsv"}) {
    // The arguments satisfy every command's shape, so each refusal comes from the window role and
    // not from bad input.
    Json args = {{"draftId", "d"}, {"mapping", {{"prompt", "a"}, {"meaning", "b"}}}, {"importId", "i"}, {"content", ""}};
    EXPECT_EQ(refused(name, args, testing::kCompanion), kCommandUnavailable) << name;
  }
  // No companion call reached the open panel.
  EXPECT_TRUE(chooser_->requests().empty());
}

}  // namespace
}  // namespace yarno::app
