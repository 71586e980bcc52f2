#pragma once
// The study-layout setup the playback and card benchmarks share: a clip made by ffmpeg, the
// real mpv behind a headless wrapper, an in-memory database holding one episode with its
// subtitles paired, and the playback, study layout and line analysis commands on a dispatcher.
// Needs /usr/bin/mpv and /usr/bin/ffmpeg; a missing piece is reported, never thrown.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge.hpp"
#include "app/playback_commands.hpp"
#include "app/study_layout_commands.hpp"
#include "app/study_windows.hpp"

namespace yarno::bench {

// A study layout with no real screen: one unknown monitor, the companion "opens" at once.
struct HeadlessStudyWindows final : app::StudyWindows {
  Result<std::optional<app::MonitorArea>> current_monitor() override { return std::optional<app::MonitorArea>{}; }
  std::optional<std::vector<app::MonitorArea>> monitors() override { return std::nullopt; }
  Status open_companion(const std::string&, const std::optional<app::StudyGeometry>&, bool) override { return {}; }
  void close_window(const std::string&) override {}
};

struct StudyBenchEpisode {
  std::string title;          // as the library lists it
  std::string subtitle_path;  // the name the subtitles were paired from
  std::string subtitles;      // SRT text
};

// Makes a 60 s test clip at `video`, the wrapper `dir / "mpv-headless"` and `dir / "data"`,
// fills `services` and stores `episode`. Answers the new episode's id, or why it could not.
Result<std::string, std::string> prepare_study_bench(const std::filesystem::path& dir,
                                                     const std::filesystem::path& video,
                                                     const StudyBenchEpisode& episode,
                                                     app::PlaybackServices& services);

// Adds the playback, study layout (headless windows) and line analysis commands.
void add_study_bench_commands(app::Dispatcher& dispatcher, const app::PlaybackServices& services);

}  // namespace yarno::bench
