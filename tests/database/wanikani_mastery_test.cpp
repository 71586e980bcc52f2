// Mastery transfer from WaniKani to own cards, through whole syncs on one database file: which
// cards match, the memory and due time a stage gives, that nothing is made weaker or applied
// twice, the observation log, and the failures that roll a sync back.

#include "database/wanikani_mastery.hpp"

#include "database/native_cards.hpp"
#include "wanikani_store_support.hpp"

namespace yarno::database {
namespace {

using testing::sync_time;
using testing::vocabulary;
namespace wk = integrations::wanikani::provider;

// Runs whole syncs against a fresh database file, then reads native_cards and the two mastery
// tables back as pipe-joined rows.
class WaniKaniMastery : public testing::WaniKaniStoreTest {
 protected:
  // Own cards created long before the syncs, due in the past.
  std::vector<std::string> add_cards(const std::vector<NativeCardInput>& cards) {
    // Cards are created 30 days before the first sync. The query takes the newest cards.size() ids
    // and reorders them ascending, so the uids come back in input order when ids grow with each
    // insert.
    auto receipt = create_native_cards(db(), cards, sync_time(-30 * 86'400));
    EXPECT_TRUE(receipt.ok());
    return rows("SELECT uid FROM (SELECT uid,id FROM native_cards ORDER BY id DESC LIMIT " +
                std::to_string(cards.size()) + ") ORDER BY id");
  }
  std::vector<std::string> card_state(const std::string& uid) {
    // Returns one row, memory|due|phase|step; '-' marks a card that has no FSRS memory yet.
    return rows("SELECT coalesce(fsrs_state_json,'-'),due_at,learning_phase,learning_step_index FROM native_cards "
                "WHERE uid='" + uid + "'");
  }
  std::vector<std::string> observations(const std::string& uid) {
    return rows("SELECT assignment_id,subject_type,observed_srs_stage,applied,mapping_version,observed_at "
                "FROM native_wanikani_mastery_observations WHERE card_uid='" + uid + "' ORDER BY uid");
  }
  // Builds a sync that carries only catalogue items, so the mastery transfer is the only thing
  // exercised.
  wk::OfficialSync catalogue(std::vector<wk::WaniKaniCatalogItem> items) {
    wk::OfficialSync sync;
    sync.catalog = std::move(items);
    return sync;
  }
};

// Leaves both optional fields of NativeCardInput empty.
NativeCardInput own(std::string prompt, std::string reading, std::string answer) {
  return {std::move(prompt), std::move(reading), std::move(answer), std::nullopt, std::nullopt};
}

TEST_F(WaniKaniMastery, StagesRaiseAMatchingCardOnceAndNeverLowerIt) {
  const std::string card = add_cards({own("食べる", "たべる", "to eat")}).front();
  // A new card's row begins with "-|", so characters 2 to 26 are its 25-character RFC 3339 due
  // time.
  const std::string old_due = card_state(card).front().substr(2, 25);

  struct Step {
    const char* name;
    std::uint8_t stage;
    std::int64_t at;  // seconds after the first sync
    std::vector<std::string> card;
    std::vector<std::string> mastery;
    std::vector<std::string> observations;
  };
  const std::string day0 = "2026-03-01T10:00:00+00:00";
  const std::string day10 = "2026-03-11T10:00:00+00:00";
  // Trace of the steps: stage 4 at day0 gives a 4-day interval, so the card is due 03-05. The same
  // stage an hour later logs nothing new. Stage 6 on day 10 gives 15 days, 03-11 + 15 = 03-26.
  // Stage 5 is only logged, with applied 0. Stage 7 on day 12 gives 03-13 + 30 = 04-12. 102467 is
  // the subject id 2467 plus 100'000.
  const std::vector<Step> steps = {
      {"stage 4 on a new card", 4, 0,
       {R"({"stability":4.0,"difficulty":7.5,"interval_days":4}|2026-03-05T10:00:00+00:00|review|0)"},
       {"4|" + std::string(R"({"stability":4.0,"difficulty":7.5,"interval_days":4})") + "|" + day0},
       {"102467|vocabulary|4|1|1|" + day0}},
      {"the same stage again adds nothing", 4, 3600,
       {R"({"stability":4.0,"difficulty":7.5,"interval_days":4}|2026-03-05T10:00:00+00:00|review|0)"},
       {"4|" + std::string(R"({"stability":4.0,"difficulty":7.5,"interval_days":4})") + "|" + day0},
       {"102467|vocabulary|4|1|1|" + day0}},
      {"stage 6 merges and moves the due time forward", 6, 10 * 86'400,
       {R"({"stability":15.0,"difficulty":6.5,"interval_days":15})" + std::string("|2026-03-26T10:00:00+00:00|review|0")},
       {"6|" + std::string(R"({"stability":15.0,"difficulty":6.5,"interval_days":15})") + "|" + day10},
       {"102467|vocabulary|4|1|1|" + day0, "102467|vocabulary|6|1|1|" + day10}},
      {"a drop to stage 5 is only observed", 5, 11 * 86'400,
       {R"({"stability":15.0,"difficulty":6.5,"interval_days":15})" + std::string("|2026-03-26T10:00:00+00:00|review|0")},
       {"6|" + std::string(R"({"stability":15.0,"difficulty":6.5,"interval_days":15})") + "|" + day10},
       {"102467|vocabulary|4|1|1|" + day0, "102467|vocabulary|6|1|1|" + day10,
        "102467|vocabulary|5|0|1|2026-03-12T10:00:00+00:00"}},
      {"stage 7 raises it again", 7, 12 * 86'400,
       {R"({"stability":30.0,"difficulty":6.0,"interval_days":30})" + std::string("|2026-04-12T10:00:00+00:00|review|0")},
       {"7|" + std::string(R"({"stability":30.0,"difficulty":6.0,"interval_days":30})") +
        "|2026-03-13T10:00:00+00:00"},
       {"102467|vocabulary|4|1|1|" + day0, "102467|vocabulary|6|1|1|" + day10,
        "102467|vocabulary|5|0|1|2026-03-12T10:00:00+00:00", "102467|vocabulary|7|1|1|2026-03-13T10:00:00+00:00"}},
  };
  // The card's own due time is before the first sync, so stage 4 moves it later.
  EXPECT_LT(old_due, day0);
  for (const Step& s : steps) {
    // Every step re-syncs the same item; only the stage and the sync time change.
    sync_ok(catalogue({vocabulary(2467, "食べる", {"たべる"}, {"To Eat", "Eat"}, s.stage)}), sync_time(s.at));
    EXPECT_EQ(card_state(card), s.card) << s.name;
    EXPECT_EQ(rows("SELECT highest_srs_stage,provider_memory_json,synced_at FROM native_wanikani_mastery"), s.mastery)
        << s.name;
    EXPECT_EQ(observations(card), s.observations) << s.name;
  }
  // All five syncs update a single mastery row, keyed to the one subject and assignment.
  EXPECT_EQ(rows("SELECT subject_id,assignment_id,subject_type,mapping_version,language_code "
                 "FROM native_wanikani_mastery"),
            std::vector<std::string>{"2467|102467|vocabulary|1|ja"});
}

TEST_F(WaniKaniMastery, AStrongerCardKeepsItsStrengthsAndItsLaterDueTime) {
  const std::string card = add_cards({own("猫", "ねこ", "cat")}).front();
  // The card is stronger in stability (40.5) and due later (June 1). The merge keeps both of
  // those, takes stage 5's lower difficulty 7.0 and its longer interval of 8, and moves the card
  // to review at step 0 without touching last_review_at.
  exec("UPDATE native_cards SET fsrs_state_json='{\"stability\":40.5,\"difficulty\":8.25,\"interval_days\":2}',"
       "due_at='2026-06-01T00:00:00+00:00',learning_phase='relearning',learning_step_index=1,"
       "last_review_at='2026-02-01T00:00:00+00:00' WHERE uid='" + card + "'");
  sync_ok(catalogue({vocabulary(10, "猫", {"ねこ"}, {"Cat"}, 5)}));
  EXPECT_EQ(rows("SELECT fsrs_state_json,due_at,learning_phase,learning_step_index,last_review_at FROM native_cards"),
            std::vector<std::string>{R"({"stability":40.5,"difficulty":7.0,"interval_days":8})"
                                     "|2026-06-01T00:00:00+00:00|review|0|2026-02-01T00:00:00+00:00"});
}

TEST_F(WaniKaniMastery, TheMaximumIntervalCapsBothMemoriesAndTheDueTime) {
  const std::string card = add_cards({own("猫", "ねこ", "cat")}).front();
  // With a cap of 100 days, stage 9 keeps stability 365 but its interval becomes 100, and the due
  // time is 03-01T10:00 + 100 days = 06-09.
  exec("UPDATE fsrs_settings SET parameters_json=json_set(parameters_json,'$.maximumInterval',100) WHERE id=1");
  sync_ok(catalogue({vocabulary(10, "猫", {"ねこ"}, {"Cat"}, 9)}));
  EXPECT_EQ(card_state(card),
            std::vector<std::string>{R"({"stability":365.0,"difficulty":5.0,"interval_days":100})"
                                     "|2026-06-09T10:00:00+00:00|review|0"});
  EXPECT_EQ(text("SELECT provider_memory_json FROM native_wanikani_mastery"),
            R"({"stability":365.0,"difficulty":5.0,"interval_days":100})");
}

TEST_F(WaniKaniMastery, WhichCardsMatch) {
  struct Case {
    const char* name;
    NativeCardInput card;
    wk::WaniKaniCatalogItem item;
    bool raised;
  };
  // The answer matches ignoring letter case and extra spaces, while the prompt must match exactly,
  // case included. A reading must equal one of the readings as written, so katakana misses
  // hiragana, and vocabulary needs a non-empty reading. Kana vocabulary accepts an empty reading,
  // a blank one (U+3000 included) or the word itself. Kanji subjects and stage 0 never raise a
  // card.
  const std::vector<Case> cases = {
      {"answer in other letter case and spacing", own("一つ", "ひとつ", "  one   THING "),
       vocabulary(2467, "一つ", {"ひとつ"}, {"One Thing"}, 3), true},
      {"reading among several", own("人", "にん", "person"),
       vocabulary(5, "人", {"ひと", "にん"}, {"Person"}, 3), true},
      {"prompt in another letter case", own("tシャツ", "てぃーしゃつ", "t-shirt"),
       vocabulary(3001, "Tシャツ", {"てぃーしゃつ"}, {"T-Shirt"}, 3), false},
      {"the same word in its own case", own("Tシャツ", "てぃーしゃつ", "T-shirt"),
       vocabulary(3001, "Tシャツ", {"てぃーしゃつ"}, {"T-Shirt"}, 3), true},
      {"prompt in another form", own("ひとつ", "ひとつ", "one thing"),
       vocabulary(2467, "一つ", {"ひとつ"}, {"One Thing"}, 3), false},
      {"reading in katakana", own("一つ", "ヒトツ", "one thing"),
       vocabulary(2467, "一つ", {"ひとつ"}, {"One Thing"}, 3), false},
      {"vocabulary card without a reading", own("一つ", "", "one thing"),
       vocabulary(2467, "一つ", {"ひとつ"}, {"One Thing"}, 3), false},
      {"vocabulary without readings matches nothing", own("一つ", "ひとつ", "one thing"),
       vocabulary(2467, "一つ", {}, {"One Thing"}, 3), false},
      {"answer not among the meanings", own("一つ", "ひとつ", "one"),
       vocabulary(2467, "一つ", {"ひとつ"}, {"One Thing"}, 3), false},
      {"kana card with an empty reading", own("ありがとう", "", "Thank you"),
       vocabulary(9210, "ありがとう", {}, {"Thank You"}, 2, "kana_vocabulary"), true},
      {"kana card with a blank reading", own("ありがとう", " \u3000", "thank you"),
       vocabulary(9210, "ありがとう", {}, {"Thank You"}, 2, "kana_vocabulary"), true},
      {"kana card repeating the word", own("ありがとう", "ありがとう", "thank you"),
       vocabulary(9210, "ありがとう", {}, {"Thank You"}, 2, "kana_vocabulary"), true},
      {"kana card with another reading", own("ありがとう", "ありがと", "thank you"),
       vocabulary(9210, "ありがとう", {}, {"Thank You"}, 2, "kana_vocabulary"), false},
      {"a kanji subject", own("一", "いち", "one"), vocabulary(440, "一", {"いち"}, {"One"}, 5, "kanji"), false},
      {"stage 0", own("一つ", "ひとつ", "one thing"), vocabulary(2467, "一つ", {"ひとつ"}, {"One Thing"}, 0), false},
  };
  for (const Case& c : cases) {
    // Each case gets a new database file, so cards and observations from earlier cases cannot
    // match.
    fresh_database();
    const std::string card = add_cards({c.card}).front();
    sync_ok(catalogue({c.item}));
    EXPECT_EQ(text("SELECT learning_phase FROM native_cards WHERE uid='" + card + "'"), c.raised ? "review" : "new")
        << c.name;
    EXPECT_EQ(count("SELECT count(*) FROM native_wanikani_mastery_observations"), c.raised ? 1 : 0) << c.name;
  }
}

TEST_F(WaniKaniMastery, EachMatchingActiveCardGetsItsOwnUpdateAndArchivedCardsNone) {
  auto cards = add_cards({own("猫", "ねこ", "cat"), own("猫", "ねこ", "Cat"), own("猫", "ねこ", "cat")});
  // The first card is archived. The other two both match, the second only by ignoring case, and
  // each gets stage 2's memory of 1.0/8.5/1 plus its own observation.
  exec("UPDATE native_cards SET archived_at='2026-02-01T00:00:00+00:00' WHERE uid='" + cards[0] + "'");
  sync_ok(catalogue({vocabulary(10, "猫", {"ねこ"}, {"Cat"}, 2)}));
  EXPECT_EQ(rows("SELECT learning_phase,coalesce(fsrs_state_json,'-') FROM native_cards ORDER BY id"),
            (std::vector<std::string>{"new|-", R"(review|{"stability":1.0,"difficulty":8.5,"interval_days":1})",
                                      R"(review|{"stability":1.0,"difficulty":8.5,"interval_days":1})"}));
  EXPECT_EQ(count("SELECT count(*) FROM native_wanikani_mastery_observations"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM native_wanikani_mastery_observations WHERE card_uid='" + cards[0] + "'"), 0);
}

TEST_F(WaniKaniMastery, ACorruptMemoryFailsTheSyncOnlyWhenAStageIsApplied) {
  const std::string card = add_cards({own("猫", "ねこ", "cat")}).front();
  sync_ok(catalogue({vocabulary(10, "猫", {"ねこ"}, {"Cat"}, 5)}));
  // The first sync applies stage 5, and the memory is corrupted only after that.
  exec("UPDATE native_cards SET fsrs_state_json='{\"stability\":\"high\"}' WHERE uid='" + card + "'");

  // Stage 4 is not applied (5 is higher): only observed.
  sync_ok(catalogue({vocabulary(10, "猫", {"ねこ"}, {"Cat"}, 4)}), sync_time(120));
  EXPECT_EQ(count("SELECT count(*) FROM native_wanikani_mastery_observations WHERE observed_srs_stage=4"), 1);

  const auto before = dump();
  // Stage 6 has to merge with the unreadable memory. The sync fails with
  // UnsupportedDatabaseVersion and the dump is unchanged, so every table the sync touches is
  // rolled back.
  auto raised = sync(catalogue({vocabulary(10, "猫", {"ねこ"}, {"Cat"}, 6)}), sync_time(180));
  ASSERT_FALSE(raised.ok());
  EXPECT_EQ(raised.error(), AppError::UnsupportedDatabaseVersion);
  EXPECT_EQ(dump(), before);

  // With no memory, the due time is parsed instead, and text that does not parse fails the sync
  // the same way.
  exec("UPDATE native_cards SET fsrs_state_json=NULL,due_at='next week' WHERE uid='" + card + "'");
  auto bad_due = sync(catalogue({vocabulary(10, "猫", {"ねこ"}, {"Cat"}, 6)}), sync_time(180));
  ASSERT_FALSE(bad_due.ok());
  EXPECT_EQ(bad_due.error(), AppError::UnsupportedDatabaseVersion);
}

TEST_F(WaniKaniMastery, UnreadableFsrsParametersFailEverySync) {
  const auto before = dump();
  // An object holding only requestRetention fails even a sync with no items, and it leaves every
  // table as it was.
  exec("UPDATE fsrs_settings SET parameters_json='{\"requestRetention\":0.9}' WHERE id=1");
  auto empty = sync(wk::OfficialSync{});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), AppError::UnsupportedDatabaseVersion);
  EXPECT_EQ(dump(), before);
}

TEST_F(WaniKaniMastery, AVocabularyStageAboveNineIsRefusedDataEvenBeforeTheColumn) {
  // The catalogue column refuses it first; the transfer's own check is for callers that
  // pass items straight in.
  auto stage_ten = database_->in_transaction([](Connection& connection) {
    return apply_wanikani_mastery(connection, {vocabulary(10, "猫", {"ねこ"}, {"Cat"}, 10)}, sync_time());
  });
  ASSERT_FALSE(stage_ten.ok());
  EXPECT_EQ(stage_ten.error(), AppError::ProviderUnavailable);
}

TEST(WaniKaniStageMemory, MergeKeepsTheStrongerValuesAndANumberBeatsNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    domain::NativeMemory card;
    domain::NativeMemory expected;
  };
  // The stage 6 memory, compared field by field against each card below.
  const domain::NativeMemory stage{15.0F, 6.5F, 15};
  // The merge takes the higher stability, the lower difficulty and the longer interval, and a
  // number wins over NaN. In "mixed", the card's stability of 40 is kept while difficulty 6.5 and
  // interval 15 come from the stage.
  const std::vector<Case> cases = {
      {"weaker card", {2.0F, 9.0F, 3}, {15.0F, 6.5F, 15}},
      {"stronger card", {40.0F, 3.0F, 60}, {40.0F, 3.0F, 60}},
      {"mixed", {40.0F, 9.0F, 3}, {40.0F, 6.5F, 15}},
      {"not a number", {nan, nan, 3}, {15.0F, 6.5F, 15}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_native_memory(c.card, stage), c.expected) << c.name;
  // Stages outside 1–9 have no memory. The second argument caps only the interval: stage 8 gives
  // 120 days, or 1 day under a cap of 1, while its stability stays 120.
  EXPECT_EQ(wanikani_stage_memory(0, 36500), std::nullopt);
  EXPECT_EQ(wanikani_stage_memory(10, 36500), std::nullopt);
  EXPECT_EQ(wanikani_stage_memory(1, 36500), (domain::NativeMemory{0.5F, 9.0F, 1}));
  EXPECT_EQ(wanikani_stage_memory(8, 36500), (domain::NativeMemory{120.0F, 5.5F, 120}));
  EXPECT_EQ(wanikani_stage_memory(8, 1), (domain::NativeMemory{120.0F, 5.5F, 1}));
}

}  // namespace
}  // namespace yarno::database
