// The episode word page over real anime lines and the real analyser: ranking across
// inflections, states and flags per word, counts and paging, series characters, queuing a
// word for a later card and looking up one ranked word.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "database/anime_catalogue.hpp"
#include "database/episode_words.hpp"
#include "subtitle_store_support.hpp"

namespace yarno::database {
namespace {

using namespace std::chrono_literals;
using testing::kNow;
using testing::rfc;
using testing::srt_of;

// Traced counts: 食べる occurs in cues 0, 1 and 3 for 3 occurrences, with surface 食べたい taken first; 猫
// occurs in cues 2 and 4 for 2 occurrences; が and は are particles and never appear.
const std::vector<std::string> kEpisode = {
    "お腹すいた…何か食べたいな。",  // 食べる (食べたい)
    "もう食べた？",                  // 食べる (食べた)
    "猫が好き",
    "明日も食べる",                  // 食べる
    "猫は？",
};

class EpisodeWordsTest : public testing::SubtitleStoreTest {
 protected:
  // The returned pointer points into page, so it is only valid while that page lives.
  const EpisodeWordPresentation* find(const EpisodeVocabularyPresentation& page, const std::string& word) {
    for (const auto& w : page.frequent_words)
      if (w.normalized == word) return &w;
    return nullptr;
  }
  std::vector<EpisodeWordPresentation> all_words(const std::string& session) {
    std::vector<EpisodeWordPresentation> words;
    // The loop stops at the first empty page instead of reading word_total. On an error it returns
    // the words gathered so far, after the expectation has failed.
    for (std::uint32_t offset = 0;; offset += kEpisodeWordPageSize) {
      auto page = episode_words(db(), session, kNow, offset);
      EXPECT_TRUE(page.ok());
      if (!page.ok() || page->frequent_words.empty()) return words;
      words.insert(words.end(), page->frequent_words.begin(), page->frequent_words.end());
    }
  }
};

TEST_F(EpisodeWordsTest, WordPageListsInflectedWordsOnceWithStatesFlagsAndCounts) {
  const std::string session = paired_session(kEpisode);
  // Each word is set up to test one precedence: 食べる has both its own card due tomorrow and an
  // assignment due an hour ago, 猫 has only the overdue assignment, and 好き has only a note.
  add_card("食べる", "たべる", rfc(kNow + 24h));  // known through the learner's own card
  add_assignment("食べる", rfc(kNow - 1h));       // and due on WaniKani
  add_assignment("猫", rfc(kNow - 1h));
  add_note("好き");

  auto page = episode_words(db(), session, kNow, 0);
  ASSERT_TRUE(page.ok()) << page.error().text();
  const auto* eat = find(*page, "食べる");
  ASSERT_NE(eat, nullptr);
  EXPECT_EQ(eat->occurrences, 3u);
  EXPECT_EQ(eat->raw, "食べたい");  // the surface of the first occurrence
  // The learner's card decides both state and source even though the assignment is due, while
  // known_via_wanikani still records the assignment.
  EXPECT_EQ(eat->state, SubtitleStudyState::Known);
  EXPECT_EQ(eat->source, SubtitleTokenSource::NativeFsrs);
  EXPECT_TRUE(eat->has_native_fsrs);
  EXPECT_TRUE(eat->known_via_wanikani);
  EXPECT_EQ(eat->dictionary_meaning, "to eat");
  EXPECT_EQ(page->frequent_words.front().normalized, "食べる");  // the most frequent word leads

  const auto* cat = find(*page, "猫");
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(cat->occurrences, 2u);
  // An assignment whose due time has passed gives Review.
  EXPECT_EQ(cat->state, SubtitleStudyState::Review);
  EXPECT_EQ(cat->source, SubtitleTokenSource::Wanikani);
  EXPECT_FALSE(cat->has_native_fsrs);

  const auto* like = find(*page, "好き");
  ASSERT_NE(like, nullptr);
  EXPECT_EQ(like->state, SubtitleStudyState::Known);
  // A note alone makes the word Known with source LocalImport, but it sets neither tracking flag.
  EXPECT_EQ(like->source, SubtitleTokenSource::LocalImport);

  for (const auto& w : page->frequent_words) {
    EXPECT_NE(w.normalized, "が");  // particles never count
    EXPECT_NE(w.normalized, "は");
  }
  auto words = all_words(session);
  std::uint32_t total = 0, untracked = 0;
  for (const auto& w : words) {
    total += w.occurrences;
    untracked += !w.known_via_wanikani && !w.has_native_fsrs;
  }
  // unique_words and word_total both count the full list across all pages, not just the words on
  // this page.
  EXPECT_EQ(page->unique_words, words.size());
  EXPECT_EQ(page->word_total, words.size());
  EXPECT_EQ(page->total_occurrences, total);
  // The 2 tracked words are 食べる and 猫 through their assignments, and 食べる alone has a card. The
  // note on 好き leaves it untracked, so untracked is unique_words minus 2.
  EXPECT_EQ(page->wanikani_words, 2u);
  EXPECT_EQ(page->native_fsrs_words, 1u);
  EXPECT_EQ(page->untracked_words, untracked);
  EXPECT_EQ(page->untracked_words, page->unique_words - 2);
  // The limit of 12 is the page size; the next test relies on it as the length of the first page.
  EXPECT_EQ(page->word_limit, 12u);
  // Equal counts stand in byte order of their normalised forms.
  for (std::size_t i = 1; i < words.size(); ++i)
    if (words[i - 1].occurrences == words[i].occurrences) EXPECT_LT(words[i - 1].normalized, words[i].normalized);
}

TEST_F(EpisodeWordsTest, OffsetsPageThroughTheListWithinTheirLimit) {
  std::vector<std::string> lines;
  for (const char* line : {"おはよう！今日も元気だね。", "ちょっと待って！どこに行くの？", "俺は海賊王になる男だ！",
                           "そんなこと、できるわけないだろう。", "本当にありがとうございました。", "大丈夫？怪我はない？",
                           "何してるんだ、早く逃げろ！", "もう二度と会えないと思ってた。", "先輩、一緒に帰りませんか？"})
    lines.push_back(line);
  const std::string session = paired_session(lines);
  auto first = episode_words(db(), session, kNow, 0);
  ASSERT_TRUE(first.ok());
  const std::uint32_t total = first->word_total;
  ASSERT_GT(total, 12u);
  EXPECT_EQ(first->frequent_words.size(), 12u);

  struct Case {
    std::uint32_t offset;
    std::size_t words;  // expected page size; SIZE_MAX: "invalid import"
  } cases[] = {{12, std::min<std::size_t>(12, total - 12)}, {total - 1, 1}, {total, 0}, {10'000, 0}, {10'001, SIZE_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    auto page = episode_words(db(), session, kNow, c.offset);
    if (c.words == SIZE_MAX) {
      ASSERT_FALSE(page.ok());
      EXPECT_EQ(page.error(), AppError::InvalidImport);
      continue;
    }
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->frequent_words.size(), c.words);
    EXPECT_EQ(page->word_offset, c.offset);
    EXPECT_EQ(page->word_total, total);
    // Every page carries the same totals, whatever its offset.
    EXPECT_EQ(page->total_occurrences, first->total_occurrences);
  }

  // A session without cues: zero counts and an empty page.
  auto nothing = episode_words(db(), new_uid_v7(), kNow, 0);
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(*nothing, (EpisodeVocabularyPresentation{}));
  auto malformed = episode_words(db(), "session", kNow, 0);
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error(), AppError::InvalidImport);
}

TEST_F(EpisodeWordsTest, WordsNamingSeriesCharactersCarryThemUnlessTheNameIsShared) {
  AnimeImportInput input;
  input.display_title = "Frieren";
  input.episodes.push_back({"Episode 1", "/videos/frieren-01.mkv", 1, "1", "regular"});
  auto receipt = import_anime_draft(db(), input, kNow - 48h);
  ASSERT_TRUE(receipt.ok());
  const std::string episode_uid = receipt->first_episode_uid;
  // FirstPairing makes the episode's first subtitle session, which session_of then reads back.
  ASSERT_TRUE(write_episode_subtitles(db(), episode_uid, "/subs/frieren.srt",
                                      srt_of({"ハイター様、猫です。", "ハイターと猫", "シュタルクとアイゼン", "お腹すいた"}),
                                      kNow, SubtitleWrite::FirstPairing)
                  .ok());
  const std::string session = session_of(episode_uid);
  const std::string series = receipt->series_uid;
  auto character = [&](const std::string& name, const std::vector<std::string>& aliases) {
    std::string uid = new_uid_v7();
    run("INSERT INTO anime_characters(uid,series_uid,display_name,provider_role,language_code,created_at,updated_at) "
        "VALUES(?1,?2,?3,'main','ja',?4,?4)",
        uid, series, name, rfc(kNow));
    for (const auto& alias : aliases)
      run("INSERT INTO anime_character_aliases(character_uid,alias,source,created_at) VALUES(?1,?2,'user',?3)", uid,
          alias, rfc(kNow));
    return uid;
  };
  // ハイター and ﾊｲﾀｰ both point to Heiter. 猫 is an alias of both Heiter and Himmel, so it resolves to
  // no character. That leaves three words with a character: Heiter, Stark and Sui. アイゼン has no
  // character row and so gets none.
  const std::string heiter = character("Heiter", {"ハイター", "ﾊｲﾀｰ", "猫"});  // two aliases of one name
  character("Himmel", {"猫"});                                             // 猫 names two characters: neither
  const std::string stark = character("Stark", {"シュタルク"});
  // すいた is the surface of すく, not its normalised form: found through the raw form.
  const std::string sui = character("Sui", {"すいた"});

  std::map<std::string, std::optional<EpisodeWordCharacterPresentation>> seen;
  std::uint32_t with_character = 0;
  for (const auto& w : all_words(session)) {
    seen[w.normalized] = w.character;
    with_character += w.character.has_value();
  }
  EXPECT_EQ(seen["ハイター"], (EpisodeWordCharacterPresentation{heiter, "Heiter"}));
  EXPECT_EQ(seen["シュタルク"], (EpisodeWordCharacterPresentation{stark, "Stark"}));
  // The alias すいた matches the raw surface, and the character is reported on the word keyed by its
  // normalised form すく.
  EXPECT_EQ(seen["すく"], (EpisodeWordCharacterPresentation{sui, "Sui"}));
  ASSERT_TRUE(seen.contains("猫"));
  EXPECT_EQ(seen["猫"], std::nullopt);
  EXPECT_EQ(with_character, 3u);
  auto page = episode_words(db(), session, kNow, 0);
  ASSERT_TRUE(page.ok());
  // None of these words has a card or an assignment, so each word carrying a character is the one
  // thing that takes it out of the untracked count.
  EXPECT_EQ(page->untracked_words, page->unique_words - with_character);
}

TEST_F(EpisodeWordsTest, QueuingAWordTwiceLeavesOnePendingIntentAndOneEvent) {
  std::string episode_uid;
  const std::string session = paired_session(kEpisode, &episode_uid);
  // The padded word is accepted and stored trimmed. The second call a minute later finds the
  // pending intent and adds neither an intent nor an event, so created_at stays at kNow.
  ASSERT_TRUE(queue_episode_word(db(), episode_uid, " 食べる ", kNow).ok());
  ASSERT_TRUE(queue_episode_word(db(), episode_uid, "食べる", kNow + 1min).ok());

  const auto intents = rows("SELECT uid,session_uid,cue_start_ms,cue_end_ms,expression,context,status,created_at,"
                            "language_code FROM immersion_card_intents");
  ASSERT_EQ(intents.size(), 1u);
  // The first 36 characters are the uid, the length of a UUID in text form.
  const std::string intent_uid = intents.front().substr(0, 36);
  // The first cue that holds the word, by its dictionary form.
  EXPECT_EQ(intents.front(), intent_uid + "|" + session + "|1000|2000|食べる|お腹すいた…何か食べたいな。|pending|" +
                                 rfc(kNow) + "|ja");
  EXPECT_EQ(rows("SELECT event_type,occurred_at,properties_json,language_code FROM activity_events"),
            (std::vector<std::string>{"immersion_card_marked|" + rfc(kNow) + "|{\"intentId\":\"" + intent_uid +
                                      "\"}|ja"}));
  auto page = episode_words(db(), session, kNow, 0);
  ASSERT_TRUE(page.ok());
  // The page reports the pending intent on 食べる, which leads the page as its most frequent word.
  EXPECT_EQ(page->frequent_words.front().pending_intent_id, intent_uid);
}

TEST_F(EpisodeWordsTest, QueuingRefusesWhatIsNotARankedWordOfTheCurrentSubtitles) {
  std::string episode_uid;
  paired_session(kEpisode, &episode_uid);
  // The second episode has no subtitles, so it has no session to queue against.
  const std::string bare = new_episode("No subtitles");
  struct Case {
    const char* name;
    std::string episode_uid;
    std::string word;
  } cases[] = {
      {"episode id that is no UUID", "episode", "猫"},
      {"episode without subtitles", bare, "猫"},
      {"blank word", episode_uid, "  "},
      {"word of 129 characters", episode_uid, std::string(129, 'a')},
      {"control character", episode_uid, "猫\n"},
      {"not in the episode", episode_uid, "犬"},
      {"a particle", episode_uid, "が"},
      {"an inflected form rather than the normalised one", episode_uid, "食べた"},
  };
  for (const auto& c : cases) {
    Status status = queue_episode_word(db(), c.episode_uid, c.word, kNow);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), AppError::InvalidImport) << c.name;
  }
  // None of the refused calls left an intent or an event.
  EXPECT_EQ(count("SELECT count(*) FROM immersion_card_intents"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM activity_events"), 0);
}

TEST_F(EpisodeWordsTest, LatinWordsAreQueuedInTheirLowerCaseForm) {
  std::string episode_uid;
  const std::string session = paired_session({"Okay、行こう", "OKAY!"}, &episode_uid);
  auto words = all_words(session);
  auto okay = std::find_if(words.begin(), words.end(), [](const auto& w) { return w.normalized == "okay"; });
  ASSERT_NE(okay, words.end());
  EXPECT_EQ(okay->raw, "Okay");
  EXPECT_EQ(okay->occurrences, 2u);
  // Queuing compares with the normalised form exactly, so the displayed surface Okay is refused
  // and only okay is accepted.
  Status upper = queue_episode_word(db(), episode_uid, "Okay", kNow);
  ASSERT_FALSE(upper.ok());
  EXPECT_EQ(upper.error(), AppError::InvalidImport);
  EXPECT_TRUE(queue_episode_word(db(), episode_uid, "okay", kNow).ok());
}

TEST_F(EpisodeWordsTest, ACreatedIntentBlocksRequeuingOnlyWhileItsCardIsActive) {
  std::string episode_uid;
  const std::string session = paired_session(kEpisode, &episode_uid);
  const std::string card = new_uid_v7();
  // The card is active because archived_at is unset, and the intent marked created links to it.
  run("INSERT INTO native_cards(uid,prompt,reading,answer,due_at,created_at) VALUES(?1,'猫','ねこ','cat',?2,?2)", card,
      rfc(kNow));
  run("INSERT INTO immersion_card_intents(uid,session_uid,cue_start_ms,expression,context,status,created_card_uid,"
      "created_at) VALUES(?1,?2,5000,'猫','猫が好き','created',?3,?4)",
      new_uid_v7(), session, card, rfc(kNow - 1h));
  // The call succeeds but adds no pending intent, because the active card already covers 猫.
  ASSERT_TRUE(queue_episode_word(db(), episode_uid, "猫", kNow).ok());
  EXPECT_EQ(count("SELECT count(*) FROM immersion_card_intents WHERE status='pending'"), 0);

  // Once the card is archived it no longer blocks, so the same call now adds a pending intent.
  run("UPDATE native_cards SET archived_at=?1", rfc(kNow));
  ASSERT_TRUE(queue_episode_word(db(), episode_uid, "猫", kNow).ok());
  EXPECT_EQ(count("SELECT count(*) FROM immersion_card_intents WHERE status='pending'"), 1);
}

TEST_F(EpisodeWordsTest, ReplacedSubtitlesStartANewQueue) {
  std::string episode_uid;
  const std::string first = paired_session(kEpisode, &episode_uid);
  ASSERT_TRUE(queue_episode_word(db(), episode_uid, "猫", kNow).ok());
  // Replacement gives the episode a new session, and intents belong to a session, so the old
  // pending 猫 intent does not carry over.
  ASSERT_TRUE(write_episode_subtitles(db(), episode_uid, "/subs/v2.srt", srt_of({"猫が好き", "猫だ"}), kNow,
                                      SubtitleWrite::Replacement)
                  .ok());
  const std::string second = session_of(episode_uid);
  auto page = episode_words(db(), second, kNow, 0);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->frequent_words.front().normalized, "猫");
  EXPECT_EQ(page->frequent_words.front().pending_intent_id, std::nullopt);
  ASSERT_TRUE(queue_episode_word(db(), episode_uid, "猫", kNow).ok());
  EXPECT_EQ(count("SELECT count(*) FROM immersion_card_intents"), 2);
  // The first intent stays on the first session, which gives two intents in all.
  EXPECT_EQ(count("SELECT count(*) FROM immersion_card_intents WHERE session_uid='" + first + "'"), 1);
}

TEST_F(EpisodeWordsTest, OneWordIsLookedUpByItsExactNormalisedForm) {
  const std::string session = paired_session(kEpisode);
  struct Case {
    const char* word;
    std::optional<EpisodeWordOccurrence> expected;
  } cases[] = {
      {"食べる", EpisodeWordOccurrence{"食べたい", 3}},
      {"猫", EpisodeWordOccurrence{"猫", 2}},
      {"食べる ", std::nullopt},
      {"犬", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = episode_word_occurrence(db(), session, c.word);
    ASSERT_TRUE(found.ok()) << c.word;
    EXPECT_EQ(*found, c.expected) << c.word;
  }
  auto blank = episode_word_occurrence(db(), session, " ");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), AppError::InvalidImport);
}

}  // namespace
}  // namespace yarno::database
