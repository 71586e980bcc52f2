// A word's study state from native cards, official WaniKani assignments and imported notes,
// judged once directly and once through the batched index over the same rows: both forms
// must agree on every case, including times stored in more than one text form.

#include <gtest/gtest.h>

#include "database/word_states.hpp"
#include "subtitle_store_support.hpp"

namespace yarno::database {
namespace {

using namespace std::chrono_literals;
using testing::kNow;
using testing::rfc;

class WordStatesTest : public testing::SubtitleStoreTest {
 protected:
  Result<ImmersionWordPresentation> single(const std::string& word) {
    return db().with_connection([&](Connection& connection) { return word_state(connection, word, kNow); });
  }
  Result<EpisodeWordStateIndex> index(const std::string& session, const std::vector<std::string>& words) {
    return db().with_connection(
        [&](Connection& connection) { return EpisodeWordStateIndex::load(connection, session, words); });
  }
};

constexpr auto K = SubtitleStudyState::Known;
constexpr auto R = SubtitleStudyState::Review;
constexpr auto U = SubtitleStudyState::Unknown;
constexpr auto N = SubtitleTokenSource::NativeFsrs;
constexpr auto W = SubtitleTokenSource::Wanikani;
constexpr auto L = SubtitleTokenSource::LocalImport;

TEST_F(WordStatesTest, SingleAndBatchedFormsFollowOneRule) {
  const std::string yesterday = rfc(kNow - 24h), tomorrow = rfc(kNow + 24h);
  add_card("猫", "ねこ", rfc(kNow));
  add_card("犬", "いぬ", rfc(kNow + 1ns));
  add_card("別", "よみ", yesterday);
  add_card("鳥", "とり", tomorrow);
  add_card("鳥", "とり", yesterday);
  add_card("魚", "さかな", yesterday, /*archived=*/true);
  add_assignment("魚", tomorrow);
  add_card("馬", "うま", yesterday, false, "en");
  add_card("山", "やま", tomorrow);
  add_assignment("山", yesterday);
  add_assignment("川", yesterday, rfc(kNow - 1h));
  add_assignment("空", tomorrow);
  add_assignment("海", yesterday, std::nullopt, "demo");
  // 11:00 UTC written with an offset sorts after 13:00 UTC as text; the earlier instant decides.
  add_assignment("雨", "2026-06-01T13:00:00Z");
  add_assignment("雨", "2026-06-01T20:00:00+09:00");
  add_note("花");
  add_note("Neko");
  add_note("星", "en");
  add_card("火", "ひ", "next tuesday");
  add_assignment("水", "garbage", rfc(kNow - 1h));
  add_assignment("木", "garbage");

  struct Case {
    const char* word;
    std::optional<SubtitleStudyState> state;  // none: "unsupported database version"
    std::optional<SubtitleTokenSource> source;
    bool native, wanikani;
  } cases[] = {
      {"猫", R, N, true, false},     // due exactly now
      {"犬", K, N, true, false},     // due one nanosecond later
      {"よみ", R, N, true, false},   // only the reading of a card
      {"鳥", R, N, true, false},     // the earlier of two cards decides
      {"魚", K, W, false, true},     // an archived card falls through to WaniKani
      {"馬", U, {}, false, false},   // another language never counts
      {"山", K, N, true, true},      // the native card wins over a due assignment
      {"川", K, W, false, true},     // completed locally though available long ago
      {"空", K, W, false, true},     // not yet available
      {"海", U, {}, false, false},   // demo assignments are ignored
      {"雨", R, W, false, true},     // earliest instant, not earliest text
      {"花", K, L, false, false},    // only an imported note
      {"neko", U, {}, false, false}, // no case folding
      {"星", U, {}, false, false},   // a note of another language
      {"火", {}, {}, true, false},   // the deciding due time is no time
      {"水", K, W, false, true},     // an unreadable time that is never examined
      {"木", {}, {}, false, true},   // an unreadable time that is examined
  };

  std::vector<std::string> words;
  for (const auto& c : cases) words.push_back(c.word);
  auto loaded = index(new_uid_v7(), words);
  ASSERT_TRUE(loaded.ok()) << loaded.error().detail();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    auto direct = single(c.word);
    auto batched = loaded->presentation(c.word, kNow);
    if (!c.state) {
      ASSERT_FALSE(direct.ok());
      ASSERT_FALSE(batched.ok());
      EXPECT_EQ(direct.error(), AppError::UnsupportedDatabaseVersion);
      EXPECT_EQ(batched.error(), AppError::UnsupportedDatabaseVersion);
    } else {
      ASSERT_TRUE(direct.ok() && batched.ok());
      const ImmersionWordPresentation want{c.word, *c.state, c.source};
      EXPECT_EQ(*direct, want);
      EXPECT_EQ(*batched, want);
    }
    EXPECT_EQ(loaded->has_native_card(c.word), c.native);
    EXPECT_EQ(loaded->has_wanikani(c.word), c.wanikani);
  }
}

TEST_F(WordStatesTest, BatchesReachWordsPastEveryBatchBoundary) {
  const std::string session = paired_session({"猫が好き"});
  std::vector<std::string> words;
  for (int i = 0; i < 1601; ++i) words.push_back("語" + std::to_string(i));
  // Words at both ends of the first native-card batch (400) and the other batches (800).
  for (const std::string word : {"語0", "語399", "語400", "語1600"}) add_card("x" + word, word, rfc(kNow - 1h));
  for (const std::string word : {"語799", "語800", "語1600"}) {
    add_assignment(word, rfc(kNow + 1h));
    add_note(word);
  }
  const std::string intent = add_intent(session, "語1600", kNow - 1h);

  auto loaded = index(session, words);
  ASSERT_TRUE(loaded.ok());
  for (const auto& word : words) {
    SCOPED_TRACE(word);
    bool carded = word == "語0" || word == "語399" || word == "語400" || word == "語1600";
    bool assigned = word == "語799" || word == "語800" || word == "語1600";
    EXPECT_EQ(loaded->has_native_card(word), carded);
    EXPECT_EQ(loaded->has_wanikani(word), assigned);
    auto state = loaded->presentation(word, kNow);
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state->state, carded ? R : assigned ? K : U);
    EXPECT_EQ(loaded->pending_intent(word), word == "語1600" ? std::optional<std::string>(intent) : std::nullopt);
  }

  auto empty = index(session, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->presentation("語0", kNow)->state, U);
}

TEST_F(WordStatesTest, PendingIntentIsTheOldestPendingOneOfTheSession) {
  const std::string session = paired_session({"猫が好き"});
  const std::string other = paired_session({"犬が好き"});
  add_intent(session, "猫", kNow - 1h);
  const std::string oldest = add_intent(session, "猫", kNow - 3h);
  add_intent(session, "好き", kNow - 5h, "created");
  add_intent(other, "犬", kNow - 5h);

  auto loaded = index(session, {"猫", "好き", "犬"});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->pending_intent("猫"), oldest);
  EXPECT_EQ(loaded->pending_intent("好き"), std::nullopt);
  EXPECT_EQ(loaded->pending_intent("犬"), std::nullopt);
}

}  // namespace
}  // namespace yarno::database
