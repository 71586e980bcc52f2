// A card from the paused study line through the dispatcher, with the real mpv, headless, on an
// ffmpeg clip whose first line is 図書館に行く: the card with its audio clip, and the refusals
// that leave nothing behind (a capture already running, a failed finalisation, a playing
// player, a companion whose study ended).

#include "playback_test_support.hpp"

#include "app/card_errors.hpp"
#include "app/episode_card_commands.hpp"
#include "app/line_analysis_commands.hpp"
#include "app/study_layout_commands.hpp"
#include "database/database_test_support.hpp"
#include "japanese/dictionary.hpp"

namespace yarno::app {
namespace {

using testing::eventually;
using testing::PlaybackCommandsTest;
using testing::RecordingResponder;
using namespace std::chrono_literals;

// The first line ends at 2.5 s, where auto-pause stops; its clip is 0.75–2.75 s.
const std::string kLibrarySubtitles =
    "1\n00:00:01,000 --> 00:00:02,500\n図書館に行く\n\n2\n00:00:04,000 --> 00:00:05,000\n犬だ\n";

struct NoWindows final : StudyWindows {
  Result<std::optional<MonitorArea>> current_monitor() override { return std::optional<MonitorArea>{}; }
  std::optional<std::vector<MonitorArea>> monitors() override { return std::nullopt; }
  Status open_companion(const std::string&, const std::optional<StudyGeometry>&, bool) override { return {}; }
  void close_window(const std::string&) override {}
};

// Seconds of sound in a WAV file as mpv's PCM output writes it (plain or extensible header),
// or none when it is no RIFF/WAVE with a format and a data chunk.
std::optional<double> wav_seconds(const std::string& bytes) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
  auto u32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | std::uint8_t(bytes[at + static_cast<std::size_t>(i)]);
    return value;
  };
  std::uint32_t byte_rate = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    if (id == "fmt " && at + 20 <= bytes.size()) byte_rate = u32(at + 16);
    if (id == "data") {
      if (byte_rate == 0) return std::nullopt;
      // mpv may leave the size of a file it could not rewind unset: count what is there.
      return static_cast<double>(std::min<std::uint64_t>(size, bytes.size() - at - 8)) / byte_rate;
    }
    at += 8 + std::uint64_t(size) + (size & 1);
  }
  return std::nullopt;
}

class EpisodeCardCommandsTest : public PlaybackCommandsTest {
 protected:
  void SetUp() override {
    PlaybackCommandsTest::SetUp();
    if (IsSkipped()) return;
    // 図書館 is a word with one sense, so cardable, only in the full dictionary.
    if (japanese::dictionary_index().key_count() < 1000) GTEST_SKIP() << "the full JMdict is not built";
    testing::write_bytes(subtitles_, kLibrarySubtitles);
    pair();
    cards_ = {playback_.database, playback_.mpv, playback_.study, std::make_shared<PoisonableMutex>(), media_dir_,
              clock_};
    add_study_layout_commands(*dispatcher_, {playback_, std::make_shared<NoWindows>(), 50ms});
    add_line_analysis_commands(*dispatcher_, {playback_.database, playback_.mpv, playback_.study, clock_});
    add_episode_card_commands(*dispatcher_, cards_);
  }

  void TearDown() override {
    // The layout answers once its player is gone; end it so no player outlives the test.
    if (layout_ && layout_->answers == 0 && !companion_.empty()) {
      call("exit_study_layout", Json::object(), companion_);
      run_until([&] { return layout_->answers > 0; });
    }
    PlaybackCommandsTest::TearDown();
  }

  template <class Predicate>
  bool run_until(Predicate done, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    io_.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) io_.run_one_for(20ms);
    return done();
  }

  // Starts the study layout with auto-pause and waits until the player stops on the first line;
  // answers the breakdown's token for 図書館.
  Json study_until_paused() {
    layout_ = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatcher_->dispatch({"watch_episode_in_study_layout", "main",
                                       {{"episodeId", episode_}, {"autoPause", true}}, layout_}));
    EXPECT_TRUE(run_until([&] {
      auto held = *playback_.study->lock().value();
      if (!held || held->phase != StudyPhase::Active) return false;
      companion_ = companion_label(held->study_id);
      return true;
    })) << layout_->rejected.value_or("");
    if (companion_.empty()) return nullptr;
    EXPECT_TRUE(eventually([&] {
      Json playback = resolved(call("get_mpv_playback", Json::object(), companion_));
      if (playback["paused"] != true || !playback["cueToken"].is_string()) return false;
      cue_token_ = playback["cueToken"].get<std::string>();
      return true;
    }, 20s));
    Json breakdown = resolved(call("analyze_current_subtitle_line", {{"cueToken", cue_token_}}, companion_));
    for (const Json& token : breakdown["tokens"])
      if (token["surface"] == "図書館") return token;
    ADD_FAILURE() << "no token 図書館 in " << json::write(breakdown);
    return nullptr;
  }

  // The card the companion's form sends for the token, with or without the line's audio.
  Json card_input(const Json& token, bool audio) const {
    return {{"input",
             {{"cueToken", cue_token_},
              {"tokenId", token["id"]},
              {"expression", token["lemma"]},
              {"reading", token["reading"]},
              {"meaning", token["meaningHints"][0]},
              {"includeAudio", audio},
              {"deckUid", nullptr}}}};
  }

  std::string rejected(const std::shared_ptr<RecordingResponder>& r) { return r->rejected.value_or("<resolved>"); }

  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_TRUE(db().with_connection([&](database::Connection& connection) -> Status {
      out = database::testing::query_rows(connection, sql);
      return {};
    }).ok());
    return out;
  }
  void exec(const std::string& sql) {
    ASSERT_TRUE(db().with_connection([&](database::Connection& connection) -> Status {
      database::testing::exec_ok(connection, sql);
      return {};
    }).ok());
  }
  std::string count(const std::string& table) { return rows("SELECT count(*) FROM " + table).at(0); }

  // Files in the card media folder (none when it was never made).
  std::vector<std::filesystem::path> media_files() const {
    std::vector<std::filesystem::path> out;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(media_dir_, ignored)) out.push_back(entry.path());
    return out;
  }

  // Nothing of a refused card is left: no card, reservation, attachment or clip.
  void expect_nothing_left(const char* after) {
    EXPECT_EQ(count("native_cards"), "0") << after;
    EXPECT_EQ(count("subtitle_card_reservations"), "0") << after;
    EXPECT_EQ(count("native_card_media_attachments"), "0") << after;
    EXPECT_TRUE(media_files().empty()) << after;
  }

  std::filesystem::path media_dir_ = scratch_ / "data" / "card-media";
  EpisodeCardServices cards_;
  std::shared_ptr<RecordingResponder> layout_;
  std::string companion_;
  std::string cue_token_;
};

TEST_F(EpisodeCardCommandsTest, TheCardOfThePausedLineKeepsOneClipAfterRefusalsThatLeftNothing) {
  const Json token = study_until_paused();
  ASSERT_TRUE(token.is_object());
  ASSERT_EQ(token["cardable"], true);
  EXPECT_EQ(token["reading"], "としょかん");

  // A capture already running holds the lock: the second is refused before anything is kept.
  {
    auto running = cards_.audio_capture_lock->try_lock();
    ASSERT_TRUE(running.ok());
    EXPECT_EQ(rejected(call("create_subtitle_card", card_input(token, true), companion_)), kCardIntentSave);
  }
  expect_nothing_left("a second capture");

  // A finalisation that fails after the clip was cut deletes the clip and the reservation.
  exec("CREATE TRIGGER no_attachments BEFORE INSERT ON native_card_media_attachments "
       "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_EQ(rejected(call("create_subtitle_card", card_input(token, true), companion_)), kCardIntentSave);
  expect_nothing_left("a failed finalisation");
  exec("DROP TRIGGER no_attachments");

  auto created = call("create_subtitle_card", card_input(token, true), companion_);
  const Json receipt = resolved(created);
  EXPECT_EQ(receipt["imported"], 1);
  ASSERT_TRUE(receipt["activityId"].is_string());

  const auto files = media_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".wav");
  auto seconds = wav_seconds(testing::read_bytes(files[0]));
  ASSERT_TRUE(seconds.has_value()) << "a RIFF/WAVE file";
  EXPECT_NEAR(*seconds, 2.0, 0.05) << "the line with 250 ms on each side";

  EXPECT_EQ(rows("SELECT prompt||'|'||reading||'|'||answer||'|'||context_sentence FROM native_cards"),
            std::vector<std::string>{"図書館|としょかん|" + token["meaningHints"][0].get<std::string>() + "|図書館に行く"});
  EXPECT_EQ(rows("SELECT source_type||'|'||episode_uid||'|'||cue_start_ms||'|'||cue_end_ms FROM native_card_sources"),
            std::vector<std::string>{"episode|" + episode_ + "|1000|2500"});
  EXPECT_EQ(rows("SELECT kind||'|'||file_path||'|'||content_type FROM native_card_media_attachments"),
            std::vector<std::string>{"episode_audio|" + files[0].string() + "|audio/wav"});
  EXPECT_EQ(rows("SELECT event_type FROM activity_events WHERE uid='" + receipt["activityId"].get<std::string>() + "'"),
            std::vector<std::string>{"immersion_card_created"});
  EXPECT_EQ(count("subtitle_card_reservations"), "0");

  // The word has its card now: a second one is refused and nothing more is kept.
  EXPECT_EQ(rejected(call("create_subtitle_card", card_input(token, true), companion_)), kCardIntentInvalid);
  EXPECT_EQ(count("native_cards"), "1");
  EXPECT_EQ(media_files().size(), 1u);
  EXPECT_TRUE(resolved(call("get_mpv_playback", Json::object(), companion_))["paused"] == true)
      << "the player stays on the line";
}

TEST_F(EpisodeCardCommandsTest, APlayingPlayerOrAnEndedStudyMakesNoCard) {
  const Json token = study_until_paused();
  ASSERT_TRUE(token.is_object());

  EXPECT_EQ(resolved(call("set_mpv_paused", {{"paused", false}}, companion_)), Json(nullptr));
  ASSERT_TRUE(eventually([&] { return resolved(call("get_mpv_playback", Json::object(), companion_))["paused"] == false; }));
  EXPECT_EQ(rejected(call("create_subtitle_card", card_input(token, true), companion_)), kCardIntentInvalid);
  expect_nothing_left("while playing");

  EXPECT_EQ(resolved(call("exit_study_layout", Json::object(), companion_)), Json(true));
  ASSERT_TRUE(run_until([&] { return layout_->answers > 0; }));
  for (bool audio : {true, false})
    EXPECT_EQ(rejected(call("create_subtitle_card", card_input(token, audio), companion_)), kCardIntentInvalid)
        << "audio " << audio;
  EXPECT_EQ(rejected(call("create_subtitle_card", card_input(token, false), "main")), kCardIntentInvalid)
      << "no study at all";
  expect_nothing_left("after the study");
}

}  // namespace
}  // namespace yarno::app
