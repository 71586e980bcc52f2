// `analyze_current_subtitle_line` through the dispatcher with the real mpv, headless, paused
// on a stored subtitle line: the breakdown with the learner's study states, and the refusals
// for a playing player, another line, another window and a study session that is not active.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/study_slot.hpp"
#include "app/window_roles.hpp"
#include "command_test_support.hpp"
#include "database/episodes.hpp"
#include "database/playback_overlay.hpp"
#include "database/subtitle_sessions.hpp"
#include "integrations/mpv/mpv_test_support.hpp"
#include "line_analysis/analysis.hpp"

namespace yarno::app {
namespace {

using namespace std::chrono_literals;
using integrations::mpv::testing::eventually;
using integrations::mpv::testing::ScratchDir;
using integrations::mpv::testing::write_bytes;
using testing::kCompanion;
using testing::RecordingResponder;

// Two SRT cues: the first, 猫が好き, is the line the tests pause on, and the second gives a
// neighbouring line whose token differs from the first only in its final index.
const std::string kSubtitles =
    "1\n00:00:00,300 --> 00:00:15,000\n猫が好き\n\n2\n00:00:15,500 --> 00:00:16,500\n犬だ\n";

// Suite-wide, mpv and ffmpeg are found once and one clip is made for every test; each test then
// gets a fresh in-memory database, a headless mpv wrapper, an episode with stored subtitles, one
// native card for 猫 and a dispatcher built over that state.
class LineAnalysisCommandTest : public testing::DispatcherTest {
 protected:
  // Returns early when either binary is absent, leaving media_ null; SetUp turns that into a skip
  // rather than failing the suite.
  static void SetUpTestSuite() {
    mpv_ = integrations::mpv::testing::system_binary("mpv");
    auto ffmpeg = integrations::mpv::testing::system_binary("ffmpeg");
    if (!mpv_ || !ffmpeg) return;
    media_ = std::make_unique<ScratchDir>();
    // Keeps ffmpeg's result so each test can fail with a message instead of the suite setup
    // aborting.
    clip_ok_ = integrations::mpv::testing::make_clip(*ffmpeg, *media_ / "episode.mkv", 20);
  }
  // Removes the shared clip directory after the last test of the suite.
  static void TearDownTestSuite() { media_.reset(); }

  void SetUp() override {
    // The two skips depend on SetUpTestSuite: a null mpv_ means mpv is missing, and a null media_
    // with mpv present means ffmpeg is missing.
    if (!mpv_) GTEST_SKIP() << "mpv is not installed at /usr/bin or /usr/local/bin";
    if (!media_) GTEST_SKIP() << "ffmpeg is not installed at /usr/bin or /usr/local/bin";
    ASSERT_TRUE(clip_ok_) << "ffmpeg could not make the test clip";
    std::filesystem::create_directories(scratch_ / "data");
    // The wrapper runs mpv with no user config, null video and audio outputs and automatic
    // subtitle loading off, so only the overlay's cues appear; "$@" passes the controller's own
    // arguments through.
    write_bytes(wrapper_, "#!/bin/sh\nexec " + mpv_->string() +
                              " --no-config --vo=null --ao=null --sub-auto=no \"$@\"\n");
    ::chmod(wrapper_.c_str(), 0755);

    // Each test starts from an empty in-memory database, so rows written by one test never reach
    // another.
    state_->database = database::Database::open_in_memory().value();
    // A loaded machine can take seconds to answer "mpv --version"; the probe is not under test here.
    state_->mpv = integrations::mpv::MpvController::create(scratch_ / "data", {{wrapper_}, 30s});
    auto& db = *state_->database;
    // The episode points at the shared clip and is stamped with the manual clock's time.
    episode_ = database::create_episode(db, "Nichijou 01", (*media_ / "episode.mkv").string(), clock_->now()).value();
    // The FirstPairing write attaches the subtitles to the episode, giving the episode record the
    // session uid that play_and_pause_on_first_line dereferences.
    ASSERT_TRUE(database::write_episode_subtitles(db, episode_, "/subs/nichijou-01.srt", kSubtitles, clock_->now(),
                                                  database::SubtitleWrite::FirstPairing)
                    .ok());
    // 猫 has the learner's own card, due tomorrow.
    ASSERT_TRUE(db.with_connection([&](database::Connection& connection) -> Status {
                    // A card whose prompt is 猫 and whose due time lies a day ahead is what makes
                    // the first token report known from nativeFsrs; the uid is fresh on every run.
                    YARNO_TRY(connection.execute(
                        "INSERT INTO native_cards(uid,prompt,reading,answer,due_at,created_at) "
                        "VALUES(?1,'猫','ねこ','cat',?2,?3)",
                        new_uid_v7(), format_rfc3339(clock_->now() + 24h), format_rfc3339(clock_->now())));
                    return {};
                  }).ok());
    // The dispatcher is built last, once the database and mpv controller are already in the state
    // it captures.
    build(CommandServices{{state_, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(), clock_});
  }

  // Stops a launched player before the base teardown so no mpv process outlives the test; session_
  // stays empty when the launch failed.
  void TearDown() override {
    if (state_->mpv && session_) state_->mpv->stop_session(*session_);
    testing::DispatcherTest::TearDown();
  }

  // Plays the episode with its styled overlay, waits for the first line and pauses on it.
  std::string play_and_pause_on_first_line() {
    auto record = database::episode(*state_->database, episode_).value();
    // The cues are read with their styling at the clock's time, the same input the overlay is
    // given.
    auto cues = database::subtitle_cues_for_playback(*state_->database, *record.session_uid, clock_->now());
    EXPECT_TRUE(cues.ok());
    auto session = state_->mpv->launch_path_with_overlay(record.media_path, *cues, {}, std::nullopt, false);
    EXPECT_TRUE(session.ok()) << (session.ok() ? "" : session.error().text());
    if (!session.ok()) return "";
    session_ = *session;
    // The token the controller publishes for the first cue: the session uuid, a colon and the cue
    // index 0.
    const std::string token = session->to_string() + ":0";
    // Waits until mpv reports that cue on screen before pausing; pausing earlier would leave no
    // current line to analyse.
    EXPECT_TRUE(eventually([&] { return state_->mpv->playback()->cue_token == token; }));
    EXPECT_TRUE(state_->mpv->set_paused(true).ok());
    // The pause is requested and then awaited, because the paused flag is reported back
    // asynchronously.
    EXPECT_TRUE(eventually([&] { return state_->mpv->playback()->paused; }));
    return token;
  }

  // Writes the shared study slot directly with the phase under test, the study id, the current
  // player session and the episode.
  void hold_study(StudyPhase phase, const std::string& companion_label = kCompanion) {
    StudyPlayback study;
    study.phase = phase;
    // Parses the label's tail after kCompanionLabelPrefix as a uuid and dereferences the result,
    // so callers must pass a companion label whose tail is a uuid.
    study.study_id = *Uuid::parse(companion_label.substr(kCompanionLabelPrefix.size()));
    study.player_session_id = session_;
    study.episode_id = episode_;
    *state_->study->lock().value() = study;
  }

  // Sends the command with only a cueToken argument, from the companion window unless another
  // label is given, and returns the recorded answer.
  std::shared_ptr<RecordingResponder> analyze(const std::string& token, const std::string& label = kCompanion) {
    return call("analyze_current_subtitle_line", {{"cueToken", token}}, label);
  }

  // Static so that the binary lookup and the clip are done once for the whole suite.
  static inline std::optional<std::filesystem::path> mpv_;
  static inline std::unique_ptr<ScratchDir> media_;
  static inline bool clip_ok_ = false;
  ScratchDir scratch_;
  std::filesystem::path wrapper_ = scratch_ / "mpv-headless";
  std::shared_ptr<State> state_ = std::make_shared<State>();
  // A manual clock fixes the current time, so card due times and cue queries do not depend on the
  // wall clock.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(UtcTime(1'780'000'000s));
  std::string episode_;
  // Set only after a successful launch; TearDown uses it to stop the player.
  std::optional<Uuid> session_;
};

TEST_F(LineAnalysisCommandTest, PausedOnALineTheCompanionGetsItsBreakdownWithStudyStates) {
  hold_study(StudyPhase::Active);
  const std::string token = play_and_pause_on_first_line();
  ASSERT_FALSE(token.empty());

  auto answer = analyze(token);
  ASSERT_TRUE(answer->resolved.has_value()) << answer->rejected.value_or("");
  const Json& breakdown = *answer->resolved;
  EXPECT_EQ(breakdown["line"], "猫が好き");
  EXPECT_EQ(breakdown["cueToken"], token);
  // Three tokens for 猫が好き: 猫, が and 好き.
  ASSERT_EQ(breakdown["tokens"].size(), 3u);
  const Json& cat = breakdown["tokens"][0];
  EXPECT_EQ(cat["surface"], "猫");
  // The learner's card makes 猫 known from the native FSRS store, and a word with a card reports
  // cardable false whatever the analysis says.
  EXPECT_EQ(cat["studyState"], "known");
  EXPECT_EQ(cat["source"], "nativeFsrs");
  EXPECT_EQ(cat["cardable"], false);
  const Json& like = breakdown["tokens"][2];
  EXPECT_EQ(like["surface"], "好き");
  EXPECT_EQ(like["studyState"], "unknown");
  EXPECT_EQ(like["source"], nullptr);
  // An unknown word keeps what the analysis said of it.
  EXPECT_EQ(like["cardable"], line_analysis::analyze_line("猫が好き", token)->tokens[2].cardable);

  // The main window sees the running study session too.
  auto from_main = analyze(token, "main");
  ASSERT_TRUE(from_main->resolved.has_value()) << from_main->rejected.value_or("");
  // The main window's answer is the same breakdown, field for field.
  EXPECT_EQ(*from_main->resolved, breakdown);
}

TEST_F(LineAnalysisCommandTest, RefusesEverythingButTheActiveCallerPausedOnThatVeryLine) {
  hold_study(StudyPhase::Active);
  const std::string token = play_and_pause_on_first_line();
  ASSERT_FALSE(token.empty());
  // Uppercasing turns the uuid's hex letters to capitals while leaving ":0" unchanged, so this
  // case shows the token is matched exactly, not case-insensitively.
  std::string upper = token;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The generic text answers permitted windows whose request is wrong; the unavailable text
  // answers windows that may not call the command at all.
  const std::string generic(kGenericPublicError);
  const std::string unavailable(kCommandUnavailable);
  // A well-formed companion label with a fresh uuid, naming a study other than the one held in the
  // slot.
  const std::string older_companion = "study-companion-" + new_uid_v7();

  struct Case {
    const char* name;
    std::string token;
    std::string label;
    std::string expected;
  } cases[] = {
      {"a token differing only in letter case", upper, kCompanion, generic},
      {"a prefix of the current token", token.substr(0, token.size() - 1), kCompanion, generic},
      {"the next line's token", token.substr(0, token.size() - 1) + "1", kCompanion, generic},
      {"a companion of another study session", token, older_companion, generic},
      {"a window that is no companion", token, "study-companion-7", unavailable},
      {"another window", token, "settings", unavailable},
  };
  for (const auto& c : cases) {
    auto answer = analyze(c.token, c.label);
    EXPECT_EQ(answer->rejected, c.expected) << c.name;
  }
  // A call without cueToken is rejected with a message that names the missing argument.
  auto missing = call("analyze_current_subtitle_line", Json::object(), kCompanion);
  ASSERT_TRUE(missing->rejected.has_value());
  EXPECT_NE(missing->rejected->find("cueToken"), std::string::npos);

  // Each phase other than Active is refused with the generic text, even with the right token and
  // window.
  for (auto phase : {StudyPhase::Reserved, StudyPhase::Stopping, StudyPhase::Cancelled}) {
    hold_study(phase);
    EXPECT_EQ(analyze(token)->rejected, generic) << static_cast<int>(phase);
  }
  // Resetting the slot's optional leaves no study session at all.
  state_->study->lock().value()->reset();
  EXPECT_EQ(analyze(token)->rejected, generic) << "no study session";

  // Restoring Active and checking a success first proves that the refusal that follows comes from
  // playback alone.
  hold_study(StudyPhase::Active);
  ASSERT_TRUE(analyze(token)->resolved.has_value());
  ASSERT_TRUE(state_->mpv->set_paused(false).ok());
  ASSERT_TRUE(eventually([&] { return !state_->mpv->playback()->paused; }));
  EXPECT_EQ(analyze(token)->rejected, generic) << "while playing";

  // A player the user closed is no longer active: the generic text, not the player's error.
  ASSERT_TRUE(state_->mpv->stop_session(*session_));
  // Once the session is stopped the controller has no current line, and the command still answers
  // with the generic text.
  EXPECT_EQ(analyze(token)->rejected, generic) << "after the player ended";
}

}  // namespace
}  // namespace yarno::app
