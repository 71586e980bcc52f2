// The own-card commands through the dispatcher over a migrated in-memory database and a real
// card media folder: window rules, the exact JSON of prompt, receipt and catalogue, argument
// reading, the generic sentence for store failures, file deletion on removal, and the card
// error texts.

#include <gtest/gtest.h>

#include <fstream>

#include "../database/database_test_support.hpp"
#include "app/card_errors.hpp"
#include "app/window_roles.hpp"
#include "command_test_support.hpp"

namespace yarno::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kCompanion;
using testing::RecordingResponder;

// The id of the deck a migrated database starts with. The first test shows it is named Default and
// is the only deck or card present at the start.
constexpr const char* kDefaultDeck = "00000000-0000-4000-8000-000000000001";

// Returns keys in the order items() yields them. The tests compare against ordered lists, so they
// pass only if the Json object keeps the order in which its keys were written.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// Each test gets its own in-memory database, a real media folder under a temporary directory,
// in-memory preferences and a manual clock. The members are declared dir_, media_, state_, clock_,
// so media_ is built from an existing dir_ and both exist before the constructor body runs.
class CardCommands : public testing::DispatcherTest {
 protected:
  CardCommands() {
    fs::create_directories(media_);
    state_->database = database::Database::open_in_memory().value();
    state_->card_media_dir = media_;
    build(CommandServices{{state_, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(), clock_});
  }

  // On a rejection this records a failure and returns a null Json, so the test can continue and
  // report later mismatches too.
  Json ok(const std::string& name, Json args = Json::object()) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r->resolved.has_value()) << name << ": " << r->rejected.value_or("");
    return r->resolved.value_or(Json());
  }
  // The label defaults to the main window. Pass kCompanion to test the companion's rules.
  std::string refused(const std::string& name, Json args = Json::object(), const std::string& label = "main") {
    auto r = call(name, std::move(args), label);
    EXPECT_TRUE(r->rejected.has_value()) << name;
    return r->rejected.value_or("");
  }
  // ASSERT_TRUE inside a void helper leaves only the helper when it fails. The calling test goes
  // on with the failure recorded.
  void exec(const std::string& sql) {
    ASSERT_TRUE(state_->database->with_connection([&](database::Connection& c) { return c.exec(sql); }).ok()) << sql;
  }
  std::int64_t count(const std::string& sql) {
    // Stays -1 if the callback never runs. The status from with_connection is ignored.
    std::int64_t value = -1;
    (void)state_->database->with_connection([&](database::Connection& c) -> Status {
      value = database::testing::query_int(c, sql);
      return {};
    });
    return value;
  }
  std::string first_card() {
    std::string uid;
    (void)state_->database->with_connection([&](database::Connection& c) -> Status {
      // The lowest id is the first card inserted. An empty string is returned if there is none.
      uid = database::testing::query_text(c, "SELECT uid FROM native_cards ORDER BY id LIMIT 1");
      return {};
    });
    return uid;
  }
  fs::path media_file(const std::string& card, int i) {
    // The names run from f1000 upward, so each index gives a distinct file.
    const fs::path path = media_ / ("f" + std::to_string(1000 + i) + ".png");
    std::ofstream(path) << "png";
    char stamp[64];
    // The index becomes minutes and seconds: i=125 gives 00:02:05. Stamps stay distinct and
    // ordered for i below 3600.
    std::snprintf(stamp, sizeof stamp, "2026-01-01T00:%02d:%02d+00:00", i / 60, i % 60);
    exec("INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,image_side,created_at) "
         "VALUES('" + new_uid_v7() + "','" + card + "','card_image','" + path.string() + "','image/png','prompt','" +
         stamp + "')");
    return path;
  }
  // Counts every entry in the media folder, folders included. The undeletable-folder test relies
  // on this.
  std::size_t files_left() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(media_), fs::directory_iterator()));
  }

  database::testing::TempDir dir_;
  fs::path media_ = dir_.path() / "card-media";
  std::shared_ptr<State> state_ = std::make_shared<State>();
  // The clock stays at 1,760,000,000 seconds until a test advances it, so times in expected
  // answers are fixed.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(UtcTime(1'760'000'000s));
};

TEST_F(CardCommands, OnlyTheDeckListIsOpenToACompanionWindow) {
  struct Case {
    const char* name;
    Json args;
  };
  const Case main_only[] = {
      {"start_native_review", Json::object()},
      {"rate_native_review", {{"attemptId", "a"}, {"rating", "good"}}},
      {"create_native_deck", {{"name", "Verbs"}}},
      {"remove_native_deck", {{"deckId", kDefaultDeck}}},
      {"create_native_cards", {{"cards", Json::array({{{"prompt", "猫"}, {"reading", ""}, {"answer", "cat"}}})}}},
      {"update_native_card", {{"cardId", "c"}, {"card", Json::array({"猫", "", "cat", nullptr, kDefaultDeck})}}},
      {"remove_native_card", {{"cardId", "c"}}},
      {"get_browse_catalog", Json::object()},
  };
  // Every main-only command is refused to the companion, and the count right after shows none of
  // them wrote anything: still the one deck and no cards.
  for (const Case& c : main_only) EXPECT_EQ(refused(c.name, c.args, kCompanion), kCommandUnavailable) << c.name;
  EXPECT_EQ(count("SELECT count(*) FROM native_cards") + count("SELECT count(*) FROM native_decks"), 1);
  auto decks = call("get_native_decks", Json::object(), kCompanion);
  ASSERT_TRUE(decks->resolved.has_value());
  EXPECT_EQ(json::write(*decks->resolved),
            std::string(R"([{"id":")") + kDefaultDeck + R"(","name":"Default","cardCount":0,"isDefault":true}])");
}

TEST_F(CardCommands, AReviewAnswersTheExactPromptThenReceiptThenNull) {
  EXPECT_EQ(ok("start_native_review"), Json(nullptr));
  Json receipt = ok("create_native_cards",
                    {{"cards", Json::array({{{"prompt", "食べる"}, {"reading", "たべる"}, {"answer", "to eat"},
                                             {"contextSentence", "ご飯を食べる。"}, {"contextTranslation", "ignored"}}})}});
  // The receipt has exactly these two keys, in this order.
  EXPECT_EQ(keys(receipt), (std::vector<std::string>{"imported", "activityId"}));
  EXPECT_EQ(receipt["imported"], 1);

  Json prompt = ok("start_native_review");
  EXPECT_EQ(keys(prompt),
            (std::vector<std::string>{"attemptId", "owner", "sourceLabel", "characters", "contextSentence",
                                      "contextTranslation", "acceptedAnswer", "acceptedReading", "question", "remaining",
                                      "audioAttachmentId", "imageAttachmentId", "imageAttachmentAlt",
                                      "imageAttachmentSide"}));
  const std::string attempt = prompt["attemptId"].get<std::string>();
  // The contextTranslation given at creation comes back null, so card creation does not store it.
  EXPECT_EQ(json::write(prompt),
            R"({"attemptId":")" + attempt +
                R"(","owner":"nativeFsrs","sourceLabel":"Yarno card · FSRS","characters":"食べる",)"
                R"("contextSentence":"ご飯を食べる。","contextTranslation":null,"acceptedAnswer":"to eat",)"
                R"("acceptedReading":"たべる","question":"recall","remaining":1,"audioAttachmentId":null,)"
                R"("imageAttachmentId":null,"imageAttachmentAlt":null,"imageAttachmentSide":null})");

  clock_->advance(5s);
  Json rated = ok("rate_native_review", {{"attemptId", attempt}, {"rating", "good"}});
  EXPECT_EQ(json::write(rated),
            R"({"correct":true,"acceptedAnswer":"to eat","message":"Native FSRS schedule updated.","synced":false})");
  // Rating the same attempt a second time is a store failure, so an attempt can be rated only
  // once.
  EXPECT_EQ(refused("rate_native_review", {{"attemptId", attempt}, {"rating", "good"}}), kGenericPublicError);
  // After the rating, no card is offered at the current clock time.
  EXPECT_EQ(ok("start_native_review"), Json(nullptr));
}

TEST_F(CardCommands, TheBridgeRefusesMalformedArgumentsBeforeAnythingRuns) {
  // The rating must be one of the lowercase names. A capitalised name, a number or null is refused
  // with a text naming both the argument and the command.
  for (Json rating : {Json("Good"), Json(2), Json(nullptr)}) {
    const std::string text = refused("rate_native_review", {{"attemptId", "a"}, {"rating", rating}});
    EXPECT_NE(text.find("invalid args `rating` for command `rate_native_review`"), std::string::npos) << text;
  }
  // The array form needs five values, so four is refused while the arguments are being read.
  const std::string four = refused("create_native_cards", {{"cards", Json::array({Json::array({"猫", "", "cat", nullptr})})}});
  EXPECT_NE(four.find("invalid args `cards`"), std::string::npos) << four;
  const std::string number = refused("create_native_cards", {{"cards", Json::array({{{"prompt", 1}, {"reading", ""}, {"answer", "x"}}})}});
  EXPECT_NE(number.find("invalid args `cards`"), std::string::npos) << number;
  // An object card without deckUid is refused as an invalid argument. The same object with deckUid
  // passes in the update test below.
  EXPECT_NE(refused("update_native_card", {{"cardId", "c"}, {"card", {{"prompt", "猫"}, {"reading", ""}, {"answer", "cat"}}}})
                .find("invalid args `card`"),
            std::string::npos);
  // None of the refused calls inserted a card.
  EXPECT_EQ(count("SELECT count(*) FROM native_cards"), 0);

  // The array form of five values reads like the object form.
  Json receipt = ok("create_native_cards", {{"cards", Json::array({Json::array({"猫", "ねこ", "cat", nullptr, nullptr})})}});
  EXPECT_EQ(receipt["imported"], 1);
}

TEST_F(CardCommands, StoreFailuresAnswerTheGenericSentence) {
  // Makes "Verbs" exist, so "VERBS" below collides: deck names are compared without regard to
  // case.
  ok("create_native_deck", {{"name", "Verbs"}});
  struct Case {
    const char* name;
    const char* command;
    Json args;
  };
  const Case cases[] = {
      {"an unknown attempt", "rate_native_review", {{"attemptId", "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e"}, {"rating", "easy"}}},
      {"a duplicate deck name", "create_native_deck", {{"name", "VERBS"}}},
      {"an empty batch", "create_native_cards", {{"cards", Json::array()}}},
      {"the default deck", "remove_native_deck", {{"deckId", kDefaultDeck}}},
      {"a card id that is not a uuid", "remove_native_card", {{"cardId", "cat"}}},
      {"an update without a deck", "update_native_card",
       {{"cardId", "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e"}, {"card", Json::array({"猫", "", "cat", nullptr, ""})}}},
  };
  // Every cause, from an unknown attempt to an empty deck id, answers the same
  // kGenericPublicError.
  for (const Case& c : cases) EXPECT_EQ(refused(c.command, c.args), kGenericPublicError) << c.name;
}

TEST_F(CardCommands, TheCatalogueCarriesEveryKeyOfACardAndASubject) {
  // A reading of only spaces comes back as an empty readings list in the catalogue.
  ok("create_native_cards", {{"cards", Json::array({{{"prompt", "猫"}, {"reading", "  "}, {"answer", "cat"}}})}});
  exec("INSERT INTO wanikani_subject_catalog(subject_id,assignment_id,subject_type,characters,meanings_json,srs_stage,"
       "synced_at,readings_json) VALUES(440,9,'kanji','一','[\"One\"]',6,'2026-01-15T00:00:00+00:00','[\"いち\"]')");
  Json catalog = ok("get_browse_catalog");
  EXPECT_EQ(keys(catalog), (std::vector<std::string>{"items", "total", "known", "limited", "decks"}));
  ASSERT_EQ(catalog["items"].size(), 2u);
  const std::string uid = first_card();
  const std::string now = format_rfc3339(clock_->now());
  // A new card has createdAt and dueAt both at the clock's current time, so it is due at once.
  EXPECT_EQ(json::write(catalog["items"][0]),
            R"({"id":")" + uid + R"(","source":"yarnoCard","kind":"word","characters":"猫","readings":[],)"
            R"("meanings":["cat"],"knowledge":"learning","srsStage":null,"level":null,"partsOfSpeech":[],)"
            R"("createdAt":")" + now + R"(","dueAt":")" + now + R"(","lastReviewedAt":null,"contextSentence":null,)"
            R"("contextTranslation":null,"deckId":")" + kDefaultDeck + R"(","deckName":"Default","cardSource":null,)"
            R"("audioAttachmentId":null,"imageAttachmentId":null,"imageAttachmentAlt":null,"availableAt":null,)"
            R"("passedAt":null,"burnedAt":null,"syncedAt":null})");
  // Both items carry the same 25 keys. Fields a source lacks are null or empty rather than left
  // out.
  EXPECT_EQ(keys(catalog["items"][1]).size(), 25u);
  EXPECT_EQ(json::write(catalog["items"][1]),
            R"({"id":"wanikani-440","source":"wanikani","kind":"kanji","characters":"一","readings":["いち"],)"
            R"("meanings":["One"],"knowledge":"known","srsStage":6,"level":null,"partsOfSpeech":[],"createdAt":null,)"
            R"("dueAt":null,"lastReviewedAt":null,"contextSentence":null,"contextTranslation":null,"deckId":null,)"
            R"("deckName":null,"cardSource":null,"audioAttachmentId":null,"imageAttachmentId":null,)"
            R"("imageAttachmentAlt":null,"availableAt":null,"passedAt":null,"burnedAt":null,)"
            R"("syncedAt":"2026-01-15T00:00:00+00:00"})");
  EXPECT_EQ(catalog["total"], 2);
  EXPECT_EQ(catalog["known"], 1);
  EXPECT_EQ(catalog["limited"], false);
}

TEST_F(CardCommands, RemovingADeckDeletesItsFilesOneBatchPerRequest) {
  Json decks = ok("create_native_deck", {{"name", "Frieren"}});
  // Creating a deck answers the deck list, with the new deck at index 1.
  const std::string deck = decks[1]["id"].get<std::string>();
  ok("create_native_cards", {{"cards", Json::array({{{"prompt", "魔法"}, {"reading", "まほう"}, {"answer", "magic"},
                                                     {"deckUid", deck}}})}});
  const std::string card = first_card();
  for (int i = 0; i < 250; ++i) media_file(card, i);

  Json catalog = ok("remove_native_deck", {{"deckId", deck}});
  EXPECT_TRUE(catalog["items"].empty());
  EXPECT_EQ(catalog["decks"].size(), 1u);
  // Each request deletes at most 100 files: 250 become 150 on removal. Each later request, here
  // get_browse_catalog, deletes the next batch, giving 50 and then 0.
  EXPECT_EQ(files_left(), 150u);
  ok("get_browse_catalog");
  EXPECT_EQ(files_left(), 50u);
  ok("get_browse_catalog");
  EXPECT_EQ(files_left(), 0u);
  // The archive event is written once, although the file deletion spans three requests.
  EXPECT_EQ(count("SELECT count(*) FROM activity_events WHERE event_type='native_deck_archived'"), 1);
}

TEST_F(CardCommands, AnUndeletablePathHoldsBackOnlyItsOwnDeck) {
  Json decks = ok("create_native_deck", {{"name", "Stuck"}});
  decks = ok("create_native_deck", {{"name", "Later"}});
  const std::string later = decks[1]["id"].get<std::string>();
  // The list puts Later at 1 and Stuck at 2, even though Stuck was created first.
  const std::string stuck = decks[2]["id"].get<std::string>();
  ok("create_native_cards", {{"cards", Json::array({{{"prompt", "岩"}, {"reading", "いわ"}, {"answer", "rock"}, {"deckUid", stuck}},
                                                     {{"prompt", "川"}, {"reading", "かわ"}, {"answer", "river"}, {"deckUid", later}}})}});
  const std::string rock = first_card();
  std::string river;
  (void)state_->database->with_connection([&](database::Connection& c) -> Status {
    river = database::testing::query_text(c, "SELECT uid FROM native_cards WHERE prompt='川'");
    return {};
  });
  // A non-empty folder under a media file's name cannot be deleted.
  fs::create_directories(media_ / "busy.png" / "inner");
  exec("INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,image_side,created_at) "
       "VALUES('" + new_uid_v7() + "','" + rock + "','card_image','" + (media_ / "busy.png").string() +
       "','image/png','prompt','2026-01-01T00:00:00+00:00')");
  for (int i = 0; i < 150; ++i) media_file(river, i);

  EXPECT_EQ(refused("remove_native_deck", {{"deckId", stuck}}), kGenericPublicError);
  // Later's 150 files lose one batch of 100, leaving its 50 plus the busy.png folder, which is 51.
  // The next request clears the 50.
  ok("remove_native_deck", {{"deckId", later}});
  EXPECT_EQ(files_left(), 51u);  // 50 of the later deck and the folder
  ok("get_browse_catalog");
  EXPECT_EQ(files_left(), 1u);
  // Only the deck that could be cleared gets its archive event. The refused deck gets none.
  EXPECT_EQ(count("SELECT count(*) FROM activity_events WHERE event_type='native_deck_archived' AND subject_uid='" +
                  later + "'"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM activity_events WHERE event_type='native_deck_archived' AND subject_uid='" +
                  stuck + "'"),
            0);
  // No card stays unarchived, including the card in the refused deck.
  EXPECT_EQ(count("SELECT count(*) FROM native_cards WHERE archived_at IS NULL"), 0);
}

TEST_F(CardCommands, RemovingACardDeletesItsFilesFirstAndKeepsAnotherCardsFileBehindALink) {
  ok("create_native_cards", {{"cards", Json::array({{{"prompt", "猫"}, {"reading", ""}, {"answer", "cat"}},
                                                     {{"prompt", "犬"}, {"reading", ""}, {"answer", "dog"}}})}});
  const std::string cat = first_card();
  const fs::path own = media_file(cat, 1);
  const fs::path others = media_ / "dog.png";
  std::ofstream(others) << "dog";
  const fs::path link = media_ / "link.png";
  fs::create_symlink(others, link);
  exec("INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,image_side,created_at) "
       "VALUES('" + new_uid_v7() + "','" + cat + "','card_image','" + link.string() +
       "','image/png','prompt','2026-01-03T00:00:00+00:00')");
  // A folder where a file should be cannot be deleted: the card stays with its rows.
  fs::create_directories(media_ / "stuck.png" / "inner");
  const std::string stuck_row = new_uid_v7();
  // This third row points at the folder created above.
  exec("INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,image_side,created_at) "
       "VALUES('" + stuck_row + "','" + cat + "','card_image','" + (media_ / "stuck.png").string() +
       "','image/png','prompt','2026-01-04T00:00:00+00:00')");
  EXPECT_EQ(refused("remove_native_card", {{"cardId", cat}}), kGenericPublicError);
  // After the refusal both cards remain unarchived and all three attachment rows are kept.
  EXPECT_EQ(count("SELECT count(*) FROM native_cards WHERE archived_at IS NULL"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM native_card_media_attachments"), 3);

  // Once the folder is gone, the same removal succeeds.
  fs::remove_all(media_ / "stuck.png");
  Json catalog = ok("remove_native_card", {{"cardId", cat}});
  ASSERT_EQ(catalog["items"].size(), 1u);
  EXPECT_EQ(catalog["items"][0]["characters"], "犬");
  EXPECT_FALSE(fs::exists(own));
  // symlink_status looks at the link itself. exists on the link would follow it to the other
  // card's file, which must survive.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(others));
  EXPECT_EQ(count("SELECT count(*) FROM native_card_media_attachments"), 0);
}

TEST_F(CardCommands, AnUpdateAnswersTheCatalogueWithTheCardInItsNewDeck) {
  Json decks = ok("create_native_deck", {{"name", "  Verbs "}});
  // Deck names are trimmed before they are stored.
  EXPECT_EQ(decks[1]["name"], "Verbs");
  const std::string verbs = decks[1]["id"].get<std::string>();
  ok("create_native_cards", {{"cards", Json::array({{{"prompt", "走る"}, {"reading", "はしる"}, {"answer", "to run"}}})}});
  Json catalog = ok("update_native_card", {{"cardId", first_card()},
                                           {"card", {{"prompt", "走る"}, {"reading", "はしる"}, {"answer", "to run"},
                                                     {"contextSentence", "毎朝走る。"}, {"deckUid", verbs}}}});
  EXPECT_EQ(catalog["items"][0]["deckName"], "Verbs");
  EXPECT_EQ(catalog["items"][0]["contextSentence"], "毎朝走る。");
  // The card moved out of Default, so the new deck now counts it.
  EXPECT_EQ(catalog["decks"][1]["cardCount"], 1);
}

TEST(PublicCardError, GivesThreeErrorsACardTextAndTheRestTheGeneralText) {
  struct Case {
    AppError error;
    std::string text;
  };
  const Case cases[] = {
      {AppError::database(5, "database is locked"),
       "CARD_INTENT_SAVE:Yarno could not save that card intention locally. Try again; no card or schedule was changed."},
      {AppError::Busy,
       "CARD_INTENT_SAVE:Yarno could not save that card intention locally. Try again; no card or schedule was changed."},
      {AppError::InvalidImport,
       "CARD_INTENT_INVALID:That word or card is no longer available from this episode. Refresh the episode and try again."},
      {AppError::CardSourceAudioUnavailable,
       "CARD_AUDIO_UNAVAILABLE:Yarno could not capture audio from the selected mpv track. Select an audio track in mpv, or "
       "uncheck audio and try again."},
      {AppError::MpvPlaybackFailed, "MPV_FAILED:mpv could not play that local episode."},
      {AppError::UnsupportedDatabaseVersion, std::string(kGenericPublicError)},
  };
  // The database error and Busy share one save text. Every error not listed gets
  // kGenericPublicError.
  for (const Case& c : cases) EXPECT_EQ(public_card_error(c.error), c.text) << c.error.text();
  // The byte length of kCardAudioUnavailable is pinned here, so any change to its text shows up in
  // this test.
  EXPECT_EQ(std::string(kCardAudioUnavailable).size(), 143u);
}

}  // namespace
}  // namespace yarno::app
