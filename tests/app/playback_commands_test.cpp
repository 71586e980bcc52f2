// Watching an episode and steering the player through the dispatcher with the real mpv,
// headless: the launch and its refusals, the playback commands as each window sees them,
// the auto-pause event and the live restyling of a running overlay.

#include "playback_test_support.hpp"

namespace yarno::app {
namespace {

using testing::eventually;
using testing::read_bytes;
using testing::kCompanion;
using testing::PlaybackCommandsTest;

// The generic public error is copied once into a std::string so the case tables and comparisons
// below can use it directly.
const std::string kGeneric(kGenericPublicError);

TEST_F(PlaybackCommandsTest, WatchingStartsMpvMarksTheEpisodeOpenedAndAnswersTheFreshPage) {
  // Watching needs paired subtitles, so pair() runs before every launch.
  pair();
  auto answer = call("watch_episode_in_mpv", {{"episodeId", episode_}, {"autoPause", true}});
  Json page = resolved(answer);
  // The answer is the refreshed episode page, and its lastOpenedAt is the manual clock's current
  // time.
  EXPECT_EQ(page["episode"]["lastOpenedAt"], format_rfc3339(clock_->now()));
  EXPECT_TRUE(page["vocabulary"].is_object());
  EXPECT_TRUE(playback_.mpv->is_playing());
  EXPECT_TRUE(playback_.mpv->auto_pause());
  ASSERT_EQ(immersions_.size(), 1u);
  EXPECT_EQ(immersions_[0].second, episode_);
  // Each launch hands one (session, episode) pair to start_immersion, and that session id is the
  // one mpv reports as playing.
  const auto first = Uuid::parse(immersions_[0].first);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(playback_.mpv->is_session_playing(*first));
  ASSERT_EQ(data_files("yarno-learning-overlay-").size(), 1u);
  const auto first_overlay = data_files("yarno-learning-overlay-")[0];

  // A second watch replaces the first player: its session and files are gone.
  auto second = watch();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *first);
  EXPECT_FALSE(playback_.mpv->is_session_playing(*first));
  EXPECT_TRUE(playback_.mpv->is_session_playing(*second));
  EXPECT_FALSE(std::filesystem::exists(first_overlay));
  EXPECT_EQ(data_files("yarno-learning-overlay-").size(), 1u);
}

TEST_F(PlaybackCommandsTest, WatchingALinkedEpisodeHandsItsSessionToThePlaybackWatcher) {
  pair();
  auto plain = watch();
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(watched_.empty());  // not linked: nothing to follow

  // link_episode() points episode_ at the imported anime episode, so its subtitles must be paired
  // again before the next watch.
  const std::string anime_episode = link_episode();
  pair();
  auto session = watch();
  ASSERT_TRUE(session.has_value());
  ASSERT_EQ(watched_.size(), 1u);
  // The watcher gets the new session and the text "local episode|anime episode".
  EXPECT_EQ(watched_[0], std::make_pair(session->to_string(), episode_ + "|" + anime_episode));
}

TEST_F(PlaybackCommandsTest, WatchRefusalsChangeNothing) {
  pair();
  // mpv missing: its public text, no opened mark, no immersion.
  auto missing = playback_;
  missing.mpv = integrations::mpv::MpvController::create(scratch_ / "data", {{scratch_ / "no-mpv"}});
  dispatcher_.emplace(io_.get_executor());
  add_playback_commands(*dispatcher_, missing);
  EXPECT_EQ(call("watch_episode_in_mpv", {{"episodeId", episode_}, {"autoPause", false}})->rejected,
            "MPV_UNAVAILABLE:Yarno could not find mpv on this device.");
  EXPECT_FALSE(database::episode(db(), episode_)->last_opened_at.has_value());
  EXPECT_TRUE(immersions_.empty());
  rebuild();

  auto unpaired = database::create_episode(db(), "Nichijou - 02", video_.string(), clock_->now()).value();
  auto moved = database::create_episode(db(), "Nichijou - 03", (scratch_ / "gone.mkv").string(), clock_->now()).value();
  struct Case {
    const char* name;
    std::string episode;
    std::string label;
    std::string expected;
  } cases[] = {
      {"a companion window", episode_, kCompanion, std::string(kCommandUnavailable)},
      {"an unknown episode", new_uid_v7(), "main", "INVALID_MEDIA:Choose a supported local video file."},
      {"a malformed id", "episode-1", "main", "INVALID_MEDIA:Choose a supported local video file."},
      {"a moved video", moved, "main", "MEDIA_UNAVAILABLE:The saved video file is unavailable. Relink it and try again."},
      {"no subtitles", unpaired, "main", kGeneric},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("watch_episode_in_mpv", {{"episodeId", c.episode}, {"autoPause", false}}, c.label)->rejected,
              c.expected)
        << c.name;
  }
  // A study in the slot, whether reserved, active or stopping, blocks a new watch with the generic
  // text.
  for (auto phase : {StudyPhase::Reserved, StudyPhase::Active, StudyPhase::Stopping}) {
    hold_study(phase, Uuid::v7());
    EXPECT_EQ(call("watch_episode_in_mpv", {{"episodeId", episode_}, {"autoPause", false}})->rejected, kGeneric);
  }
  // Empties the slot so that the next refusal can come only from the launch lock.
  playback_.study->lock().value()->reset();
  {
    // The lock is held only inside this scope and is released at the closing brace, before the
    // final checks.
    auto held = playback_.launch_lock->lock().value();
    EXPECT_EQ(call("watch_episode_in_mpv", {{"episodeId", episode_}, {"autoPause", false}})->rejected, kGeneric)
        << "while an AI request holds the launch lock";
  }
  // After every refusal no player runs, no immersion was started and the episode still has no
  // opened mark.
  EXPECT_FALSE(playback_.mpv->is_playing());
  EXPECT_TRUE(immersions_.empty());
  EXPECT_FALSE(database::episode(db(), episode_)->last_opened_at.has_value());
}

TEST_F(PlaybackCommandsTest, PlaybackFollowsTheActiveCompanionOnly) {
  pair();
  auto session = watch();
  ASSERT_TRUE(session.has_value());
  const Json inactive = {{"active", false}, {"paused", false}, {"currentCue", nullptr}, {"cueToken", nullptr},
                         {"cueAnalyzable", false}};

  // Without a study the main window gets the inactive answer although mpv plays.
  EXPECT_EQ(resolved(call("get_mpv_playback")), inactive);
  EXPECT_EQ(resolved(call("set_mpv_paused", {{"paused", true}})), Json(nullptr));

  hold_study(StudyPhase::Active, session);
  // Cue tokens are "session:index"; ":0" names the first subtitle line, the one at 1 s.
  const std::string token = session->to_string() + ":0";
  // mpv plays in its own process, so the test polls until the player reaches the first line.
  ASSERT_TRUE(eventually([&] { return resolved(call("get_mpv_playback", Json::object(), kCompanion))["cueToken"] == token; }));
  Json current = resolved(call("get_mpv_playback", Json::object(), kCompanion));
  EXPECT_EQ(current["active"], true);
  EXPECT_EQ(current["currentCue"], "猫が好きです");
  EXPECT_EQ(current["cueAnalyzable"], true);
  EXPECT_EQ(resolved(call("get_mpv_playback")), resolved(call("get_mpv_playback", Json::object(), kCompanion)))
      << "the main window sees the study's player too";

  EXPECT_EQ(resolved(call("set_mpv_paused", {{"paused", true}}, kCompanion)), Json(nullptr));
  // The pause is applied by the player and not at once, so the paused flag is polled as well.
  ASSERT_TRUE(eventually([&] { return resolved(call("get_mpv_playback", Json::object(), kCompanion))["paused"] == true; }));

  struct Case {
    const char* name;
    const char* command;
    Json args;
    std::optional<std::string> rejected;
  } cases[] = {
      {"offset 2", "seek_current_subtitle", {{"cueToken", token}, {"offset", 2}}, kGeneric},
      {"another line's token", "seek_current_subtitle", {{"cueToken", session->to_string() + ":1"}, {"offset", 0}}, kGeneric},
      {"speed 0.49", "set_mpv_speed", {{"speed", 0.49}}, kGeneric},
      {"speed 1.51", "set_mpv_speed", {{"speed", 1.51}}, kGeneric},
      {"speed 0.5", "set_mpv_speed", {{"speed", 0.5}}, std::nullopt},
      {"speed 1.5", "set_mpv_speed", {{"speed", 1.5}}, std::nullopt},
      {"paused given as 1", "set_mpv_paused", {{"paused", 1}}, "invalid args `paused` for command `set_mpv_paused`: "},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args, kCompanion);
    if (!c.rejected) {
      EXPECT_EQ(answer->resolved, Json(nullptr)) << c.name << ": " << answer->rejected.value_or("");
    } else if (c.rejected->starts_with("invalid args")) {
      ASSERT_TRUE(answer->rejected.has_value()) << c.name;
      EXPECT_TRUE(answer->rejected->starts_with(*c.rejected)) << c.name << ": " << *answer->rejected;
    } else {
      EXPECT_EQ(answer->rejected, c.rejected) << c.name;
    }
  }

  // Seeking to the next line resumes playback there.
  EXPECT_EQ(resolved(call("seek_current_subtitle", {{"cueToken", token}, {"offset", 1}}, kCompanion)), Json(nullptr));
  ASSERT_TRUE(eventually([&] {
    return resolved(call("get_mpv_playback", Json::object(), kCompanion))["cueToken"] == session->to_string() + ":1";
  }));

  // A study that is not active sees nothing and steers nothing.
  for (auto phase : {StudyPhase::Reserved, StudyPhase::Stopping, StudyPhase::Cancelled}) {
    hold_study(phase, session);
    EXPECT_EQ(resolved(call("get_mpv_playback", Json::object(), kCompanion)), inactive);
    EXPECT_EQ(resolved(call("seek_current_subtitle", {{"cueToken", token}, {"offset", 2}}, kCompanion)), Json(nullptr));
  }

  // A player the user closed: inactive, and steering it is the player's failure.
  hold_study(StudyPhase::Active, session);
  // Ends the player session while the slot still names it as the active study's session.
  ASSERT_TRUE(playback_.mpv->stop_session(*session));
  EXPECT_EQ(resolved(call("get_mpv_playback", Json::object(), kCompanion)), inactive);
  EXPECT_EQ(call("set_mpv_paused", {{"paused", false}}, kCompanion)->rejected,
            "MPV_FAILED:mpv could not play that local episode.");
}

TEST_F(PlaybackCommandsTest, AutoPauseReachesEveryWindowAsAnEvent) {
  // Each applied change emits one "auto-pause-changed" event carrying the new flag.
  EXPECT_EQ(resolved(call("set_auto_pause", {{"enabled", true}})), Json(nullptr));
  EXPECT_TRUE(playback_.mpv->auto_pause());
  ASSERT_EQ(events_->all().size(), 1u);
  EXPECT_EQ(events_->all()[0].first, "auto-pause-changed");
  EXPECT_EQ(events_->all()[0].second, Json(true));

  // A companion whose study is reserved may; one whose study is stopping or cancelled may not.
  hold_study(StudyPhase::Reserved);
  EXPECT_EQ(resolved(call("set_auto_pause", {{"enabled", false}}, kCompanion)), Json(nullptr));
  EXPECT_FALSE(playback_.mpv->auto_pause());
  ASSERT_EQ(events_->all().size(), 2u);
  EXPECT_EQ(events_->all()[1].second, Json(false));
  // Stopping and cancelled companions get a null answer, but the flag stays off and no event is
  // added, so the count stays at 2.
  for (auto phase : {StudyPhase::Stopping, StudyPhase::Cancelled}) {
    hold_study(phase, Uuid::v7());
    EXPECT_EQ(resolved(call("set_auto_pause", {{"enabled", true}}, kCompanion)), Json(nullptr));
  }
  EXPECT_FALSE(playback_.mpv->auto_pause());
  EXPECT_EQ(events_->all().size(), 2u);
  // The settings window is refused outright with the unavailable text.
  EXPECT_EQ(call("set_auto_pause", {{"enabled", true}}, "settings")->rejected, std::string(kCommandUnavailable));

  // With a player running, the session's auto-pause state changes too.
  playback_.study->lock().value()->reset();
  pair();
  ASSERT_TRUE(watch(false).has_value());
  EXPECT_EQ(resolved(call("set_auto_pause", {{"enabled", true}})), Json(nullptr));
  // Other files share this prefix, so the running session's state file is found by its ".state"
  // extension; it holds "1" once auto-pause is on.
  auto states = data_files("yarno-auto-pause-");
  auto state = std::find_if(states.begin(), states.end(), [](const auto& p) { return p.extension() == ".state"; });
  ASSERT_NE(state, states.end());
  EXPECT_EQ(read_bytes(*state), "1");
}

TEST_F(PlaybackCommandsTest, SavingAStyleRewritesTheRunningOverlayAndMpvReloadsIt) {
  const Json defaults = {{"knownColor", "#3fbf9b"}, {"reviewColor", "#f5b940"}, {"unknownColor", "#f97e6d"},
                         {"furiganaColor", "#ffffff"}};
  EXPECT_EQ(resolved(call("get_subtitle_overlay_style")), defaults);
  pair();
  auto session = watch();
  ASSERT_TRUE(session.has_value());
  const auto overlay = data_files("yarno-learning-overlay-").at(0);
  // Overlay colours are written as "&H00" followed by the blue, green and red pairs of the hex
  // colour: #f97e6d becomes "&H006D7EF9&".
  EXPECT_NE(read_bytes(overlay).find("&H006D7EF9&"), std::string::npos)
      << "the unknown words start in the default colour";

  const Json style = {{"knownColor", "#00AA00"}, {"reviewColor", "#0000ff"}, {"unknownColor", "#FF00FF"},
                      {"furiganaColor", "#123456"}};
  // A save answers the stored style, and the companion window then reads back that same style.
  EXPECT_EQ(resolved(call("save_subtitle_overlay_style", {{"style", style}})), style);
  EXPECT_EQ(resolved(call("get_subtitle_overlay_style", Json::object(), kCompanion)), style);
  const std::string text = read_bytes(overlay);
  EXPECT_NE(text.find("&H00FF00FF&"), std::string::npos) << "unknown words in the new colour";
  // The furigana colour #123456 appears as "&H00563412&", following the same reversed order.
  EXPECT_NE(text.find("&H00563412&"), std::string::npos) << "the reading line in the new colour";
  EXPECT_EQ(text.find("&H006D7EF9&"), std::string::npos);
  // The control script claims the reload request and mpv keeps playing the same session.
  auto reloads = [&] { return data_files("yarno-subtitle-reload-").empty(); };
  EXPECT_TRUE(eventually(reloads));
  EXPECT_TRUE(playback_.mpv->is_session_playing(*session));
  auto status = playback_.mpv->video_playback_status();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->player_running);

  // Bad colours are refused before the window's right; a companion without an active study
  // is answered its own style and nothing is stored.
  Json bad = style;
  bad["reviewColor"] = "#00f";
  // A three-digit colour is refused with the generic text even from a companion with no study, so
  // the colour check runs before the window check.
  EXPECT_EQ(call("save_subtitle_overlay_style", {{"style", bad}}, kCompanion)->rejected, kGeneric);
  const Json other = {{"knownColor", "#111111"}, {"reviewColor", "#222222"}, {"unknownColor", "#333333"},
                      {"furiganaColor", "#444444"}};
  hold_study(StudyPhase::Stopping, session);
  // A stopping study's companion gets back the style it sent, but the stored style stays the
  // earlier one.
  EXPECT_EQ(resolved(call("save_subtitle_overlay_style", {{"style", other}}, kCompanion)), other);
  EXPECT_EQ(resolved(call("get_subtitle_overlay_style")), style);
  // The companion of the active study may save.
  hold_study(StudyPhase::Active, session);
  EXPECT_EQ(resolved(call("save_subtitle_overlay_style", {{"style", other}}, kCompanion)), other);
  EXPECT_EQ(resolved(call("get_subtitle_overlay_style")), other);
  // The running overlay is rewritten with the new unknown-word colour #333333, which appears as
  // "&H00333333&".
  EXPECT_NE(read_bytes(overlay).find("&H00333333&"), std::string::npos);
}

}  // namespace
}  // namespace yarno::app
