// The shared study-layout benchmark setup (see study_bench_rig.hpp).

#include "study_bench_rig.hpp"

#include <sys/stat.h>

#include <fstream>

#include "app/line_analysis_commands.hpp"
#include "core/clock.hpp"
#include "database/episodes.hpp"
#include "database/subtitle_sessions.hpp"
#include "integrations/mpv/child_process.hpp"

namespace yarno::bench {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace mpv = yarno::integrations::mpv;

// The tools are checked at fixed paths first, so a missing one becomes an error text.
Result<std::string, std::string> prepare_study_bench(const fs::path& dir, const fs::path& video,
                                                     const StudyBenchEpisode& episode,
                                                     app::PlaybackServices& services) {
  if (!fs::is_regular_file("/usr/bin/mpv") || !fs::is_regular_file("/usr/bin/ffmpeg")) {
    return fail(std::string("mpv and ffmpeg are needed in /usr/bin"));
  }
  fs::create_directories(dir / "data");
  // A 60 s, 320x240, 24 fps test pattern with a 440 Hz tone. -g 24 puts a keyframe every second.
  auto ffmpeg = mpv::ChildProcess::spawn(
      "/usr/bin/ffmpeg",
      {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=24:duration=60", "-f",
       "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", "-c:v", "libx264", "-preset", "ultrafast",
       "-g", "24", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest", video.string()},
      true);
  // Fails if the process could not start, did not finish within 60 s, or did not succeed.
  if (!ffmpeg || !ffmpeg->wait_for(60s) || !ffmpeg->succeeded()) {
    return fail(std::string("ffmpeg could not make the clip"));
  }
  const fs::path player = dir / "mpv-headless";
  // The wrapper runs mpv with no config, no video or audio output and no subtitle auto-loading,
  // passing every argument through. chmod makes it executable.
  std::ofstream(player) << "#!/bin/sh\nexec /usr/bin/mpv --no-config --vo=null --ao=null --sub-auto=no \"$@\"\n";
  ::chmod(player.c_str(), 0755);
  // In memory, so nothing stored outlives the process.
  services.database = database::Database::open_in_memory().value();
  services.mpv = mpv::MpvController::create(dir / "data", {{player}, 30s});
  services.study = std::make_shared<app::StudySlot>();
  services.launch_lock = std::make_shared<PoisonableMutex>();
  services.clock = std::make_shared<SystemClock>();
  services.events = std::make_shared<app::EventHub>();
  // These callbacks do nothing in the benchmark.
  services.start_immersion = [](const Uuid&, const std::string&) {};
  services.record_anime_playback = [](const Uuid&, const domain::LocalEpisodeId&, const domain::AnimeEpisodeId&) {};
  auto id = database::create_episode(*services.database, episode.title, video.string(), services.clock->now()).value();
  if (!database::write_episode_subtitles(*services.database, id, episode.subtitle_path, episode.subtitles,
                                         services.clock->now(), database::SubtitleWrite::FirstPairing)
           .ok()) {
    return fail(std::string("the subtitles could not be stored"));
  }
  return id;
}

// All three command sets share one database, mpv controller, study slot and clock.
void add_study_bench_commands(app::Dispatcher& dispatcher, const app::PlaybackServices& services) {
  app::add_playback_commands(dispatcher, services);
  app::add_study_layout_commands(dispatcher, {services, std::make_shared<HeadlessStudyWindows>(), 50ms});
  app::add_line_analysis_commands(dispatcher, {services.database, services.mpv, services.study, services.clock});
}

}  // namespace yarno::bench
