// Storing an episode's subtitle file as a session with its cues and history, replacing it and
// pruning older sessions by what still refers to them, reading cues back, and the breakdown
// of one line with the learner's study states, on a real database and the real analyser.

#include <gtest/gtest.h>

#include "core/sha256.hpp"
#include "database/word_states.hpp"
#include "japanese/dictionary.hpp"
#include "line_analysis/analysis.hpp"
#include "subtitle_store_support.hpp"

namespace yarno::database {
namespace {

using namespace std::chrono_literals;
using testing::kNow;
using testing::rfc;
using testing::srt_of;

// Fixture over the subtitle-store test base, with helpers that count one session's rows across its
// tables.
class SubtitleSessionsTest : public testing::SubtitleStoreTest {
 protected:
  // Writes subtitles at the fixed time kNow with a default path, so tests vary only the episode,
  // content and kind.
  Status write(const std::string& episode_uid, const std::string& content, SubtitleWrite kind,
               const std::string& path = "/subs/ep.srt") {
    return write_episode_subtitles(db(), episode_uid, path, content, kNow, kind);
  }
  // subtitle_sessions is keyed by uid, while cues and history rows are keyed by session_uid.
  std::int64_t rows_of(const std::string& table, const std::string& session_uid) {
    const std::string column = table == "subtitle_sessions" ? "uid" : "session_uid";
    return count("SELECT count(*) FROM " + table + " WHERE " + column + "='" + session_uid + "'");
  }
  // Sessions, cues and history rows of one session, as "s|c|h".
  std::string footprint(const std::string& session_uid) {
    // For example, "1|4|1" is a session row with four cues and one history row, and "0|0|0" is a
    // session pruned entirely.
    return std::to_string(rows_of("subtitle_sessions", session_uid)) + "|" +
           std::to_string(rows_of("subtitle_cues", session_uid)) + "|" +
           std::to_string(rows_of("immersion_episode_subtitle_sessions", session_uid));
  }
};

// Four lines; srt_of gives cue i the span i*2000+1000 to i*2000+2000 ms.
const std::vector<std::string> kLines = {"おはよう！今日も元気だね。", "お腹すいた…何か食べたいな。",
                                         "もう食べた？", "猫が好き"};

TEST_F(SubtitleSessionsTest, PairingStoresTheSessionItsCuesTheEpisodeColumnsAndTheHistory) {
  std::string episode_uid = new_episode("Frieren 01");
  const std::string content = srt_of(kLines);
  ASSERT_TRUE(write(episode_uid, content, SubtitleWrite::FirstPairing).ok());

  // The episode record now carries the new session uid, the path, and the SHA-256 of the exact
  // file content.
  auto record = episode(db(), episode_uid);
  ASSERT_TRUE(record.ok());
  ASSERT_TRUE(record->session_uid.has_value());
  const std::string session = *record->session_uid;
  EXPECT_TRUE(Uuid::parse(session).has_value());
  EXPECT_EQ(record->subtitle_path, "/subs/ep.srt");
  EXPECT_EQ(record->subtitle_sha256, sha256_hex(content));
  // The session takes the episode's title, starts at kNow, has no end yet, and is tagged ja.
  EXPECT_EQ(rows("SELECT title,started_at,ended_at,language_code FROM subtitle_sessions"),
            (std::vector<std::string>{"Frieren 01|" + rfc(kNow) + "|<null>|ja"}));
  EXPECT_EQ(rows("SELECT episode_uid,session_uid FROM immersion_episode_subtitle_sessions"),
            (std::vector<std::string>{episode_uid + "|" + session}));
  // Pairing resets the overlay terms to an empty JSON array and stamps updated_at.
  EXPECT_EQ(rows("SELECT overlay_terms_json,updated_at FROM immersion_episodes"),
            (std::vector<std::string>{"[]|" + rfc(kNow)}));

  auto cues = subtitle_cues(db(), session);
  ASSERT_TRUE(cues.ok());
  ASSERT_EQ(cues->size(), kLines.size());
  // Worked example: cue 2 reads もう食べた？ and spans 5000–6000 ms.
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    EXPECT_EQ((*cues)[i].text, kLines[i]);
    EXPECT_EQ((*cues)[i].start_ms, i * 2000 + 1000);
    EXPECT_EQ((*cues)[i].end_ms, i * 2000 + 2000);
  }
}

TEST_F(SubtitleSessionsTest, RefusedWritesNameTheirCauseAndStoreNothing) {
  std::string bare = new_episode("Bare");
  std::string paired;
  paired_session(kLines, &paired);
  const std::string good = srt_of(kLines);
  // 10,001 distinct words of letters: the file parses but its vocabulary cannot be ranked.
  std::vector<std::string> many;
  std::string line;
  // Each word is "w" plus n in four base-26 letters, least significant first. For example, n=27
  // gives "wbbaa". 26^4 exceeds 10,001, so every word is distinct.
  for (std::size_t n = 0; n <= 10'000; ++n) {
    std::string word = "w";
    for (std::size_t k = n, digits = 0; digits < 4; ++digits, k /= 26) word += static_cast<char>('a' + k % 26);
    line += (line.empty() ? "" : " ") + word;
    // Lines are cut once they pass 450 bytes, and the last partial line is flushed at n=10,000.
    if (line.size() > 450 || n == 10'000) {
      many.push_back(line);
      line.clear();
    }
  }

  struct Case {
    const char* name;
    std::string episode_uid;
    std::string path;
    std::string content;
    SubtitleWrite kind;
    AppError::Variant expected;
  } cases[] = {
      {"empty path", bare, "", good, SubtitleWrite::FirstPairing, AppError::SubtitleMismatch},
      {"path of 4097 bytes", bare, "/" + std::string(4096, 'a'), good, SubtitleWrite::FirstPairing,
       AppError::SubtitleMismatch},
      {"episode id that is no UUID", "episode-1", "/subs/ep.srt", good, SubtitleWrite::FirstPairing,
       AppError::InvalidImport},
      {"unknown episode", new_uid_v7(), "/subs/ep.srt", good, SubtitleWrite::FirstPairing, AppError::InvalidImport},
      {"not SubRip", bare, "/subs/ep.srt", "hello", SubtitleWrite::FirstPairing, AppError::InvalidSubtitleFile},
      {"more than 10,000 distinct words", bare, "/subs/ep.srt", srt_of(many), SubtitleWrite::FirstPairing,
       AppError::InvalidSubtitleFile},
      {"first pairing of a paired episode", paired, "/subs/ep.srt", good, SubtitleWrite::FirstPairing,
       AppError::InvalidImport},
      {"replacement without subtitles", bare, "/subs/ep.srt", good, SubtitleWrite::Replacement,
       AppError::InvalidImport},
  };
  // Snapshot of the episode columns, so the refused writes can be shown to have left them
  // untouched.
  const auto before = rows("SELECT uid,subtitle_path,subtitle_sha256,session_uid,updated_at FROM immersion_episodes");
  for (const auto& c : cases) {
    Status status = write(c.episode_uid, c.content, c.kind, c.path);
    ASSERT_FALSE(status.ok()) << c.name;
    // Each case fails with its own error variant, and the message is printed on a mismatch.
    EXPECT_EQ(status.error().variant(), c.expected) << c.name << ": " << status.error().text();
  }
  // Only the session paired in setup remains, with its four cues.
  EXPECT_EQ(count("SELECT count(*) FROM subtitle_sessions"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM subtitle_cues"), static_cast<std::int64_t>(kLines.size()));
  EXPECT_EQ(rows("SELECT uid,subtitle_path,subtitle_sha256,session_uid,updated_at FROM immersion_episodes"), before);

  // The longest path is accepted.
  EXPECT_TRUE(write(bare, good, SubtitleWrite::FirstPairing, "/" + std::string(4095, 'a')).ok());
}

TEST_F(SubtitleSessionsTest, ReplacingPrunesOlderSessionsByWhatStillRefersToThem) {
  struct Case {
    const char* name;
    const char* protection;  // what refers to the first session before it is replaced
    std::string expected;    // sessions|cues|history rows of the first session afterwards
  } cases[] = {
      {"nothing refers to it", "", "0|0|0"},
      {"a card intent keeps the session row, not its cues", "intent", "1|0|1"},
      {"a study scene keeps it whole", "scene", "1|4|1"},
      {"a card's audio clip keeps it whole", "media", "1|4|1"},
  };
  // Each case uses a fresh episode, so protections from earlier cases cannot leak into it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string episode_uid;
    const std::string first = paired_session(kLines, &episode_uid);
    const std::string protection = c.protection;
    // A card intent on the first session, dated two hours earlier.
    if (protection == "intent") add_intent(first, "食べる", kNow - 2h);
    // A study scene covering the first cue's span.
    if (protection == "scene")
      run("INSERT INTO immersion_scenes(uid,session_uid,start_ms,end_ms,updated_at) VALUES(?1,?2,1000,2000,?3)",
          new_uid_v7(), first, rfc(kNow));
    // A card whose audio attachment points at the first session's cue.
    if (protection == "media") {
      std::string card = new_uid_v7();
      run("INSERT INTO native_cards(uid,prompt,reading,answer,due_at,created_at) VALUES(?1,'猫','ねこ','cat',?2,?2)",
          card, rfc(kNow));
      run("INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,source_episode_uid,"
          "source_session_uid,cue_start_ms,cue_end_ms,created_at) VALUES(?1,?2,'episode_audio','/m/a.wav',"
          "'audio/wav',?3,?4,1000,2000,?5)",
          new_uid_v7(), card, episode_uid, first, rfc(kNow));
    }

    // The second session has nothing referring to it, so the third write prunes it. Pruning is not
    // limited to the session being replaced.
    ASSERT_TRUE(write(episode_uid, srt_of({"二回目のファイル"}), SubtitleWrite::Replacement).ok());
    const std::string second = session_of(episode_uid);
    ASSERT_TRUE(write(episode_uid, srt_of({"三回目のファイルだ", "もう一行"}), SubtitleWrite::Replacement).ok());
    const std::string third = session_of(episode_uid);

    // An intent keeps the session and history rows but lets the cues go, while a scene or a clip
    // keeps all three.
    EXPECT_EQ(footprint(first), c.expected);
    EXPECT_EQ(footprint(second), "0|0|0");
    // The current session holds its two new cues and one history row.
    EXPECT_EQ(footprint(third), "1|2|1");
    auto cues = subtitle_cues(db(), third);
    ASSERT_TRUE(cues.ok());
    ASSERT_EQ(cues->size(), 2u);
    EXPECT_EQ(cues->front().text, "三回目のファイルだ");
  }
}

TEST_F(SubtitleSessionsTest, PruningLeavesCurrentSessionsAloneAndChangesNothingTwice) {
  std::string episode_uid;
  const std::string first = paired_session(kLines, &episode_uid);
  ASSERT_TRUE(write(episode_uid, srt_of({"新しい字幕"}), SubtitleWrite::Replacement).ok());
  const std::string current = session_of(episode_uid);
  // A history session that another episode uses now is never touched.
  std::string other;
  const std::string others_session = paired_session({"別の話"}, &other);
  // Moves the other episode's current session into this episode's history, so pruning sees a
  // history session that is still in use elsewhere.
  run("DELETE FROM immersion_episode_subtitle_sessions WHERE episode_uid=?1 AND session_uid=?2", other,
      others_session);
  run("INSERT INTO immersion_episode_subtitle_sessions(episode_uid,session_uid) VALUES(?1,?2)", episode_uid,
      others_session);

  // The second round shows that pruning again changes nothing.
  for (int round = 0; round < 2; ++round) {
    Status status = db().in_transaction([&](Connection& connection) {
      // Pruning runs inside a transaction, keeping only the current session and anything still in
      // use.
      return prune_obsolete_episode_subtitle_sessions(connection, episode_uid, current);
    });
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(footprint(first), "0|0|0");
    EXPECT_EQ(footprint(current), "1|1|1");
    EXPECT_EQ(footprint(others_session), "1|1|1");
  }
}

TEST_F(SubtitleSessionsTest, IdenticalFilesMakeSeparateSessionsAndEqualStartsKeepFileOrder) {
  // The second cue in the file starts first, and the first and third cues both start at 5 s.
  const std::string content =
      "1\n00:00:05,000 --> 00:00:06,000\n二番目\n\n2\n00:00:01,000 --> 00:00:02,000\n一番目\n\n"
      "3\n00:00:05,000 --> 00:00:07,000\n三番目\n";
  std::string a = new_episode("A"), b = new_episode("B");
  ASSERT_TRUE(write(a, content, SubtitleWrite::FirstPairing).ok());
  ASSERT_TRUE(write(b, content, SubtitleWrite::FirstPairing).ok());
  // Identical content still gets a separate session per episode, while both episodes record the
  // same hash.
  EXPECT_NE(session_of(a), session_of(b));
  EXPECT_EQ(episode(db(), a)->subtitle_sha256, episode(db(), b)->subtitle_sha256);

  auto cues = subtitle_cues(db(), session_of(a));
  ASSERT_TRUE(cues.ok());
  std::vector<std::string> texts;
  for (const auto& cue : *cues) texts.push_back(cue.text);
  // Cues come back sorted by start, and ties keep file order: 二番目 before 三番目, both at 5000 ms.
  EXPECT_EQ(texts, (std::vector<std::string>{"一番目", "二番目", "三番目"}));
}

TEST_F(SubtitleSessionsTest, CueReadsCheckTheIdAndAnswerNothingForUnknownSessions) {
  // A malformed session id is refused with InvalidImport.
  auto malformed = subtitle_cues(db(), "session-1");
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error(), AppError::InvalidImport);
  // A well-formed id of no stored session gives an empty list rather than an error.
  auto unknown = subtitle_cues(db(), new_uid_v7());
  ASSERT_TRUE(unknown.ok());
  EXPECT_TRUE(unknown->empty());
}

TEST_F(SubtitleSessionsTest, BreakdownFillsStudyStatesAndClearsCardableForKnownWords) {
  // A card due exactly at kNow counts as Review.
  add_card("猫", "ねこ", rfc(kNow));  // due exactly now
  auto breakdown = subtitle_line_breakdown(db(), "猫が好き", "cue-1", new_uid_v7(), kNow);
  ASSERT_TRUE(breakdown.ok()) << breakdown.error().text();
  EXPECT_EQ(breakdown->cue_token, "cue-1");
  // The line splits into three tokens: 猫, the particle が, and 好き.
  ASSERT_EQ(breakdown->tokens.size(), 3u);
  const auto& cat = breakdown->tokens[0];
  EXPECT_EQ(cat.study_state, SubtitleStudyState::Review);
  EXPECT_EQ(cat.source, SubtitleTokenSource::NativeFsrs);
  // A word with a card is no longer offered for a new card.
  EXPECT_FALSE(cat.cardable);
  const auto& particle = breakdown->tokens[1];
  EXPECT_EQ(particle.role, line_analysis::SubtitleTokenRole::Particle);
  EXPECT_EQ(particle.study_state, SubtitleStudyState::Unknown);
  EXPECT_FALSE(particle.source.has_value());
  const auto& like = breakdown->tokens[2];
  EXPECT_EQ(like.study_state, SubtitleStudyState::Unknown);
  EXPECT_FALSE(like.source.has_value());
  // An unknown word keeps what the analysis said.
  EXPECT_EQ(like.cardable, line_analysis::analyze_line("猫が好き", "cue-1")->tokens[2].cardable);

  // A word the analysis offers as a card is no longer offered once the learner knows it
  // (大好き is cardable on the full dictionary, not on the small test one).
  if (japanese::dictionary_index().key_count() >= 1000) {
    auto loved = line_analysis::analyze_line("猫が大好き", "cue-3");
    ASSERT_TRUE(loved.ok());
    ASSERT_EQ(loved->tokens.size(), 3u);
    ASSERT_TRUE(loved->tokens[2].cardable);
    // Adding a note makes 大好き known from a local import.
    add_note("大好き");
    auto known = subtitle_line_breakdown(db(), "猫が大好き", "cue-3", new_uid_v7(), kNow);
    ASSERT_TRUE(known.ok());
    EXPECT_EQ(known->tokens[2].study_state, SubtitleStudyState::Known);
    EXPECT_EQ(known->tokens[2].source, SubtitleTokenSource::LocalImport);
    EXPECT_FALSE(known->tokens[2].cardable);
  }

  // A line of particles and auxiliaries comes back as the analysis made it.
  auto plain = line_analysis::analyze_line("です", "cue-2");
  // A line of grammar alone comes back as the analysis made it, compared through the JSON form.
  auto grammar = subtitle_line_breakdown(db(), "です", "cue-2", new_uid_v7(), kNow);
  ASSERT_TRUE(plain.ok() && grammar.ok());
  EXPECT_EQ(line_analysis::to_json(*grammar), line_analysis::to_json(*plain));

  // A study id that is not a UUID is refused with InvalidImport.
  auto bad_id = subtitle_line_breakdown(db(), "猫が好き", "cue-1", "study", kNow);
  ASSERT_FALSE(bad_id.ok());
  EXPECT_EQ(bad_id.error(), AppError::InvalidImport);
  // A line of only spaces is refused with InvalidImport.
  auto empty_line = subtitle_line_breakdown(db(), "   ", "cue-1", new_uid_v7(), kNow);
  ASSERT_FALSE(empty_line.ok());
  EXPECT_EQ(empty_line.error(), AppError::InvalidImport);
}

}  // namespace
}  // namespace yarno::database
