#pragma once
// The application's one link to the external player mpv: at most one playback session at a
// time, controlled through session files and a generated control script.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/completion.hpp"
#include "core/result.hpp"
#include "core/sync.hpp"
#include "core/uuid.hpp"
#include "integrations/mpv/child_process.hpp"
#include "integrations/mpv/overlay.hpp"
#include "integrations/mpv/playback_state.hpp"
#include "integrations/mpv/session_files.hpp"

namespace yarno::integrations::mpv {

class LauncherThread;

// Where the study layout puts the player window.
struct MpvPlacement {
  std::size_t screen = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct RunningMpv {
  std::filesystem::path video_path;
  std::filesystem::path overlay_path;
  SessionControlFiles files;
  std::vector<SubtitleCue> cues;
  std::vector<StyledSubtitleCue> styled_cues;
  ChildProcess child;
  Uuid session_id;
};

struct MpvControllerOptions {
  // Where mpv is looked for, in order; nothing is searched on the program search path.
  std::vector<std::filesystem::path> mpv_candidates = {"/usr/bin/mpv", "/usr/local/bin/mpv"};
  // How long "mpv --version" may take. A distribution mpv loads many shared libraries and needs
  // most of a second for it on an idle machine, so the limit leaves room for a busy one.
  std::chrono::milliseconds probe_limit = std::chrono::seconds(3);
  // How long the audio clip player may run before it is killed.
  std::chrono::milliseconds clip_run_limit = std::chrono::seconds(15);
};

// The arguments mpv is started with for a session, in order.
std::vector<std::string> mpv_session_arguments(const std::filesystem::path& overlay,
                                               const std::filesystem::path& script,
                                               const std::optional<MpvPlacement>& placement,
                                               const std::filesystem::path& video);

// Puts `text` in place of the overlay file through a temporary sibling and a rename, so mpv
// never reads a half-written overlay; "mpv could not play the selected episode" on failure,
// the old file then unchanged.
Status replace_overlay_atomically(const std::filesystem::path& overlay, std::string_view text);

// Ends a session taken out of the controller: kills and reaps mpv, then deletes the overlay
// and the session files. Errors are ignored.
void cleanup_running(std::optional<RunningMpv> session);

class MpvController {
 public:
  // Sweeps the session files earlier runs left in `data_dir` and looks for mpv once.
  static std::shared_ptr<MpvController> create(std::filesystem::path data_dir, MpvControllerOptions options = {});
  ~MpvController();
  MpvController(const MpvController&) = delete;
  MpvController& operator=(const MpvController&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::optional<std::filesystem::path>& mpv_path() const { return mpv_path_; }
  bool auto_pause() const { return auto_pause_.load(); }

  // Starts a new session (ending any running one) and answers its id. The work, with its
  // probe of up to a second and its 500 ms watch of the new mpv, runs on the controller's own
  // long-lived thread; this call waits for it.
  Result<Uuid> launch_path_with_overlay(std::string_view video_path, std::vector<StyledSubtitleCue> cues,
                                        SubtitleOverlayStyle style, std::optional<MpvPlacement> placement,
                                        bool auto_pause);
  // The same for async callers: no blocking-pool worker waits while mpv starts.
  // The arguments are copied before the call returns.
  asio::awaitable<Result<Uuid>> launch_path_with_overlay_async(std::string_view video_path,
                                                               const std::vector<StyledSubtitleCue>& cues,
                                                               const SubtitleOverlayStyle& style,
                                                               std::optional<MpvPlacement> placement,
                                                               bool auto_pause);

  bool is_playing();
  bool is_session_playing(const Uuid& session_id);
  bool stop_session(const Uuid& session_id);

  Result<PlaybackPresentation> playback();
  Result<SubtitleCue> cue_for_token(std::string_view token);
  Status seek_cue(std::string_view token, std::int32_t offset);
  Status set_speed(float speed);
  Status set_paused(bool paused);
  Status set_auto_pause(bool enabled);
  std::optional<VideoPlaybackStatus> video_playback_status();

  // Redraws the running session's overlay in `style` and asks mpv to reload it: the new file
  // replaces the old one by a rename (the old overlay survives any failure), then the reload
  // request is written. No session, or one whose mpv has ended, succeeds and writes nothing.
  // "invalid import" for a bad colour (nothing touched), "local operation busy" for a poisoned
  // lock, "mpv could not play the selected episode" when a file cannot be written.
  Status set_subtitle_overlay_style(const SubtitleOverlayStyle& style);

  // Cuts [start_ms, end_ms) of the running session's current audio track into a WAV file at
  // `output` with a second mpv, while the session plays on. The session must be `session_id`
  // on `video_path`; the span 1 to 8,000 ms. The controller lock is held only to read the
  // session. Blocking (up to the clip run limit): call from the pool.
  Status extract_audio_clip_for_session(std::string_view video_path, std::uint64_t start_ms, std::uint64_t end_ms,
                                        const std::filesystem::path& output, const Uuid& session_id);

 private:
  struct LaunchRequest {
    std::string video_path;
    std::vector<StyledSubtitleCue> cues;
    SubtitleOverlayStyle style;
    std::optional<MpvPlacement> placement;
    bool auto_pause = false;
  };
  using Slot = std::optional<RunningMpv>;

  MpvController(std::filesystem::path data_dir, MpvControllerOptions options);
  Result<Uuid> launch(LaunchRequest request);
  // Runs `job` on the launcher thread and hands its result to `done` there.
  void post_launch(LaunchRequest request, std::function<void(Result<Uuid>)> done);
  // Cleans the session up when its mpv has ended; true when a session is still running.
  static bool exit_check(Slot& slot);

  std::filesystem::path data_dir_;
  std::optional<std::filesystem::path> mpv_path_;
  std::chrono::milliseconds probe_limit_;
  std::chrono::milliseconds clip_run_limit_;
  Poisonable<Slot> running_;
  std::atomic<bool> auto_pause_{false};
  std::unique_ptr<LauncherThread> launcher_;
};

// Not a coroutine itself: the request is built here and only a shared handle of it travels
// through the awaitable.
inline asio::awaitable<Result<Uuid>> MpvController::launch_path_with_overlay_async(
    std::string_view video_path, const std::vector<StyledSubtitleCue>& cues, const SubtitleOverlayStyle& style,
    std::optional<MpvPlacement> placement, bool auto_pause) {
  auto request =
      std::make_shared<LaunchRequest>(LaunchRequest{std::string(video_path), cues, style, placement, auto_pause});
  return asio::async_initiate<decltype(asio::use_awaitable), void(Result<Uuid>)>(
      [this, request](auto handler) {
        // The waiting caller counts as outstanding work of its executor until it is resumed; a
        // launch that ends after the runtime is gone (the app quit meanwhile) resumes nobody.
        using Done = Completion<decltype(handler), Result<Uuid>>;
        const asio::any_io_executor executor = asio::get_associated_executor(handler);
        auto done = make_completion<Result<Uuid>>(std::move(handler), executor);
        post_launch(std::move(*request), [done](Result<Uuid> result) { Done::complete(done, std::move(result)); });
      },
      asio::use_awaitable);
}

}  // namespace yarno::integrations::mpv
