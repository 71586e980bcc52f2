/*
 * Sets up a fixture that drives the playback and subtitle pairing commands against a real mpv, run
 * headless on a clip made by ffmpeg. The suite looks for both binaries and builds the clip once.
 * Each test then copies the clip into its own scratch folder, writes subtitles beside it, opens an
 * in-memory database holding one episode and registers the commands through rebuild(). Helpers
 * such as link_episode(), pair(), watch() and hold_study() change shared members like episode_,
 * playback_ and the study slot. rebuild() must run again whenever playback_ changes, and every
 * launch and linked watch is recorded in immersions_ and watched_ for the tests to inspect.
 */
#pragma once
// The playback commands over the real mpv, headless, on a short clip made by ffmpeg: an
// in-memory library with one episode, a scripted open panel, the study slot and a recording
// event sink.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <mutex>

#include "app/playback_commands.hpp"
#include "app/subtitle_pairing_commands.hpp"
#include "app/window_roles.hpp"
#include "command_test_support.hpp"
#include "database/anime_catalogue.hpp"
#include "database/anime_links.hpp"
#include "database/episodes.hpp"
#include "integrations/mpv/mpv_test_support.hpp"

namespace yarno::app::testing {

using namespace std::chrono_literals;
using integrations::mpv::testing::eventually;
using integrations::mpv::testing::read_bytes;
using integrations::mpv::testing::ScratchDir;
using integrations::mpv::testing::write_bytes;

// Subtitles of the test clip: a line at 1 s and one at 4 s.
inline const std::string kClipSubtitles =
    "1\n00:00:01,000 --> 00:00:02,500\n猫が好きです\n\n2\n00:00:04,000 --> 00:00:05,000\n犬だ\n";

// A mutex guards the list, and all() returns a copy taken under that lock so a test can inspect
// the events while emits continue.
struct RecordingEvents final : EventSink {
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex);
    emitted.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, Json>> all() {
    std::lock_guard lock(mutex);
    return emitted;
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> emitted;
};

class PlaybackCommandsTest : public DispatcherTest {
 protected:
  // Runs once per suite; if either binary is missing, media_ stays empty and SetUp turns that into
  // a skip.
  static void SetUpTestSuite() {
    mpv_ = integrations::mpv::testing::system_binary("mpv");
    auto ffmpeg = integrations::mpv::testing::system_binary("ffmpeg");
    if (!mpv_ || !ffmpeg) return;
    media_ = std::make_unique<ScratchDir>();
    clip_ok_ = integrations::mpv::testing::make_clip(*ffmpeg, *media_ / "episode.mkv", 12);
  }
  static void TearDownTestSuite() { media_.reset(); }

  void SetUp() override {
    if (!mpv_) GTEST_SKIP() << "mpv is not installed at /usr/bin or /usr/local/bin";
    if (!media_) GTEST_SKIP() << "ffmpeg is not installed at /usr/bin or /usr/local/bin";
    // A clip that failed to build fails the test rather than skipping it.
    ASSERT_TRUE(clip_ok_) << "ffmpeg could not make the test clip";
    std::filesystem::create_directories(data_);
    // The wrapper runs the found mpv with no user config, null video and audio outputs and no
    // automatic subtitle loading, and passes on every argument; chmod makes the wrapper
    // executable.
    write_bytes(wrapper_, "#!/bin/sh\nexec " + mpv_->string() +
                              " --no-config --vo=null --ao=null --sub-auto=no \"$@\"\n");
    ::chmod(wrapper_.c_str(), 0755);
    video_ = scratch_ / "Nichijou - 01 [1080p].mkv";
    std::filesystem::copy_file(*media_ / "episode.mkv", video_);
    subtitles_ = scratch_ / "Nichijou - 01.ja.srt";
    write_bytes(subtitles_, kClipSubtitles);

    playback_.database = database::Database::open_in_memory().value();
    playback_.mpv = integrations::mpv::MpvController::create(data_, {{wrapper_}, 30s});
    playback_.study = std::make_shared<StudySlot>();
    playback_.launch_lock = std::make_shared<PoisonableMutex>();
    playback_.clock = clock_;
    playback_.events = events_;
    // Records each launch as (session text, episode id), which watch() reads back for the session
    // id.
    playback_.start_immersion = [this](const Uuid& session, const std::string& episode) {
      immersions_.emplace_back(session.to_string(), episode);
    };
    // The default recorder ignores every anime watch; link_episode() replaces it with one that
    // records into watched_.
    playback_.record_anime_playback = [](const Uuid&, const domain::LocalEpisodeId&, const domain::AnimeEpisodeId&) {};
    episode_ = database::create_episode(db(), "Nichijou - 01", video_.string(), clock_->now()).value();
    rebuild();
  }

  // The dispatcher over the current services.
  void rebuild() {
    // Emplacing a new dispatcher drops every earlier registration, so both command sets are added
    // again over the current services.
    dispatcher_.emplace(io_.get_executor());
    add_playback_commands(*dispatcher_, playback_);
    add_subtitle_pairing_commands(*dispatcher_, {playback_.database, playback_.study, chooser_, clock_});
  }

  database::Database& db() { return *playback_.database; }

  // A rejected answer fails the current test and shows the rejection; the method then returns a
  // null Json so the caller can carry on.
  Json resolved(const std::shared_ptr<RecordingResponder>& r) {
    EXPECT_TRUE(r->resolved.has_value()) << r->rejected.value_or("");
    return r->resolved.value_or(Json());
  }

  void answer_panel(const std::optional<std::filesystem::path>& path) {
    // Queues the next answer of the open panel; an empty optional queues an answer with no path.
    chooser_->push(path ? std::optional<std::string>(path->string()) : std::nullopt);
  }

  // Makes `episode_` an episode of an imported anime series (the clip, renamed) and records the
  // watches the launchers hand to the playback watcher; answers the anime episode.
  std::string link_episode() {
    const auto video = scratch_ / "[SubsPlease] Sousou no Frieren - 01 (1080p).mkv";
    std::filesystem::copy_file(*media_ / "episode.mkv", video);
    database::AnimeImportInput input;
    input.display_title = "Sousou no Frieren";
    input.episodes.push_back({"Sousou no Frieren - 01", video.string(), 1, "1", "regular"});
    auto receipt = database::import_anime_draft(db(), input, clock_->now());
    EXPECT_TRUE(receipt.ok());
    // A failed import returns an empty id and leaves episode_ and the recorder as they were.
    if (!receipt.ok()) return {};
    episode_ = receipt->first_episode_uid;
    auto link = database::anime_episode_link_for_immersion_episode(db(), episode_);
    EXPECT_TRUE(link.ok() && link->has_value());
    playback_.record_anime_playback = [this](const Uuid& session, const domain::LocalEpisodeId& episode,
                                             const domain::AnimeEpisodeId& anime_episode) {
      watched_.emplace_back(session.to_string(), episode.value + "|" + anime_episode.value);
    };
    // Registers the commands again so that they use the new recorder.
    rebuild();
    return link.ok() && *link ? (*link)->anime_episode_uid : std::string();
  }

  // Pairs the clip's subtitles through the command.
  void pair() {
    answer_panel(subtitles_);
    auto paired = call("pair_episode_subtitles", {{"episodeId", episode_}});
    ASSERT_TRUE(paired->resolved.has_value()) << paired->rejected.value_or("");
  }

  // Watches the episode through the command; answers the new session's id.
  std::optional<Uuid> watch(bool auto_pause = false) {
    auto answer = call("watch_episode_in_mpv", {{"episodeId", episode_}, {"autoPause", auto_pause}});
    EXPECT_TRUE(answer->resolved.has_value()) << answer->rejected.value_or("");
    // Returns nothing when the watch is refused or no immersion was recorded; otherwise returns
    // the session id of the latest launch.
    if (!answer->resolved || immersions_.empty()) return std::nullopt;
    return Uuid::parse(immersions_.back().first);
  }

  // Puts a study of `phase` in the slot for the companion window kCompanion.
  void hold_study(StudyPhase phase, std::optional<Uuid> session = std::nullopt) {
    StudyPlayback study;
    study.phase = phase;
    // The study id is read from kCompanion after its prefix, so the study belongs to the companion
    // window the tests call from.
    study.study_id = *Uuid::parse(std::string_view(kCompanion).substr(kCompanionLabelPrefix.size()));
    study.player_session_id = session;
    study.episode_id = episode_;
    *playback_.study->lock().value() = study;
  }

  // Files of the data folder whose names start with `prefix`.
  std::vector<std::filesystem::path> data_files(std::string_view prefix) const {
    std::vector<std::filesystem::path> out;
    // Lists only the folder's own entries, not its subfolders.
    for (const auto& entry : std::filesystem::directory_iterator(data_))
      if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
    return out;
  }

  static inline std::optional<std::filesystem::path> mpv_;
  static inline std::unique_ptr<ScratchDir> media_;
  static inline bool clip_ok_ = false;
  // scratch_ is declared before data_ and wrapper_, so it already exists when they are built from
  // it.
  ScratchDir scratch_;
  std::filesystem::path data_ = scratch_ / "data";
  std::filesystem::path wrapper_ = scratch_ / "mpv-headless";
  std::filesystem::path video_;
  std::filesystem::path subtitles_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(UtcTime(1'780'000'000s));
  std::shared_ptr<ScriptedFileChooser> chooser_ = std::make_shared<ScriptedFileChooser>();
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
  std::vector<std::pair<std::string, std::string>> immersions_;
  // (session, "local episode|anime episode") of every watch handed to the playback watcher.
  std::vector<std::pair<std::string, std::string>> watched_;
  PlaybackServices playback_;
  std::string episode_;
};

}  // namespace yarno::app::testing
