/*
 * Runs and steers at most one mpv playback session for the application. A launch checks the video,
 * builds the ASS overlay and the control script, writes the session files, ends any earlier
 * session under the `running_` lock, starts mpv and stores the result in the slot. Every other
 * method locks `running_`, lets `exit_check` clear a session whose mpv has ended, then reads the
 * playback state file or writes a command, auto-pause or reload file. Launches run on one
 * long-lived `LauncherThread`, and `auto_pause_` carries the flag from a call to the next launch.
 */
#include "integrations/mpv/mpv_controller.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "integrations/mpv/atomic_file.hpp"
#include "integrations/mpv/audio_clip.hpp"
#include "integrations/mpv/control_script.hpp"
#include "integrations/mpv/cue_text_check.hpp"
#include "integrations/mpv/local_files.hpp"

namespace yarno::integrations::mpv {

// The thread that starts mpv. It lives as long as the controller: the kernel's parent-death
// signal follows the thread that forked, so children started from a short-lived pool thread
// would be killed when that thread leaves.
class LauncherThread {
 public:
  // `thread_` is declared after the mutex, the condition variable, the queue and the flag, so all
  // of them are built before `run()` can touch them.
  LauncherThread() : thread_([this] { run(); }) {}
  // Jobs already queued still run before the join, because `run()` only returns once the queue is
  // empty.
  ~LauncherThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Reached with an empty queue only when `stopping_` is set, so a stop never drops a posted
        // job.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs outside the lock, so `post()` never waits behind a launch that takes seconds.
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

namespace {

// Passed as the minimum line count when reading the state for presentation; the audio clip path
// asks for 4.
constexpr std::size_t kPlaybackMinLines = 3;
// A requested screen above this is clamped to it in `mpv_session_arguments`.
constexpr std::size_t kMaxScreenIndex = 32;
// A new mpv must stay alive this long, polled every `kPollInterval` (about 50 polls), before a
// launch counts as a success.
constexpr auto kLaunchWatch = std::chrono::milliseconds(500);
constexpr auto kPollInterval = std::chrono::milliseconds(10);

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// A missing or unreadable state file is parsed as empty text, so callers get a state value rather
// than an error.
PlaybackState read_state(const RunningMpv& session) {
  auto text = playback_state_from_path_with_min_lines_optional(session.files.playback_state, kPlaybackMinLines);
  return parse_playback_state(text.value_or(std::string()), session.session_id, session.cues);
}

// Any write failure is reported as a playback failure; the script picks up the file, and no reply
// is read here.
Status write_command(const RunningMpv& session, std::string_view word) {
  if (!write_file_replacing(session.files.command, word)) return AppError::MpvPlaybackFailed;
  return {};
}

// Two places after the point, independent of the process locale.
std::string speed_text(float speed) {
  char buffer[32];
  // 1.25f gives "1.25" and 0.5f gives "0.50"; if `to_chars` fails, the text is empty.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, speed, std::chars_format::fixed, 2);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

// The mpv probe: "--version" must exit successfully within the limit.
bool probe_mpv(const std::filesystem::path& mpv, std::chrono::milliseconds limit) {
  auto probe = ChildProcess::spawn(mpv, {"--version"}, true);
  if (!probe) return false;
  // A probe that outlives the limit is killed and reaped, so a hung mpv leaves no child behind.
  if (!probe->wait_for(limit, kPollInterval)) {
    probe->kill_and_reap();
    return false;
  }
  return probe->succeeded();
}

}  // namespace

std::vector<std::string> mpv_session_arguments(const std::filesystem::path& overlay,
                                               const std::filesystem::path& script,
                                               const std::optional<MpvPlacement>& placement,
                                               const std::filesystem::path& video) {
  // For example, with width 1280, height 720, x 0 and y 0 the placement adds
  // "--geometry=1280x720+0+0", and screen 40 becomes "--screen=32".
  std::vector<std::string> args = {"--no-terminal", "--force-window=yes", "--keep-open=yes",
                                   "--sub-file=" + overlay.string(), "--sid=auto", "--script=" + script.string()};
  if (placement) {
    args.push_back("--screen=" + std::to_string(std::min(placement->screen, kMaxScreenIndex)));
    args.push_back("--geometry=" + std::to_string(placement->width) + "x" + std::to_string(placement->height) +
                   "+" + std::to_string(placement->x) + "+" + std::to_string(placement->y));
  }
  // "--" ends the options, so a video path that starts with '-' is still read as a file.
  args.push_back("--");
  args.push_back(video.string());
  return args;
}

Status replace_overlay_atomically(const std::filesystem::path& overlay, std::string_view text) {
  // The rename replaces the old file in one step, so it is not deleted first.
  if (!write_file_replacing(overlay, text)) return AppError::MpvPlaybackFailed;
  return {};
}

void cleanup_running(std::optional<RunningMpv> session) {
  if (!session) return;
  // mpv is killed and reaped before its files are deleted, so it cannot still be reading them.
  session->child.kill_and_reap();
  remove_quietly(session->overlay_path);
  session->files.remove();
}

std::shared_ptr<MpvController> MpvController::create(std::filesystem::path data_dir, MpvControllerOptions options) {
  // The constructor is private, so `make_shared` cannot reach it and `new` is used instead.
  return std::shared_ptr<MpvController>(new MpvController(std::move(data_dir), std::move(options)));
}

MpvController::MpvController(std::filesystem::path data_dir, MpvControllerOptions options)
    : data_dir_(std::move(data_dir)), probe_limit_(options.probe_limit), clip_run_limit_(options.clip_run_limit), launcher_(std::make_unique<LauncherThread>()) {
  // Leftovers from earlier runs are swept before any new session files can exist.
  sweep_session_files(data_dir_);
  for (const auto& candidate : options.mpv_candidates) {
    std::error_code error;
    // The first candidate that is a regular file wins; if none is, `mpv_path_` stays empty and
    // every launch answers `MpvNotInstalled`.
    if (std::filesystem::is_regular_file(candidate, error) && !error) {
      mpv_path_ = candidate;
      break;
    }
  }
}

MpvController::~MpvController() {
  // Joining the launcher first lets any pending launch finish, so no launch can install a session
  // after the cleanup below.
  launcher_.reset();
  // With a poisoned lock the slot is not touched, and its mpv and files are left as they are.
  if (running_.poisoned()) return;
  auto guard = running_.lock();
  if (guard.ok()) cleanup_running(std::exchange(**guard, std::nullopt));
}

bool MpvController::exit_check(Slot& slot) {
  if (!slot) return false;
  // When mpv has ended, its files are removed and the slot is emptied, so later calls see no
  // session.
  if (slot->child.poll() == ChildProcess::Poll::Running) return true;
  cleanup_running(std::exchange(slot, std::nullopt));
  return false;
}

void MpvController::post_launch(LaunchRequest request, std::function<void(Result<Uuid>)> done) {
  // The request sits behind a shared pointer, so copies of the job share one request instead of
  // copying the cue lists.
  auto shared_request = std::make_shared<LaunchRequest>(std::move(request));
  // Capturing `this` holds because the destructor joins the launcher thread before any member goes
  // away.
  launcher_->post([this, shared_request, done = std::move(done)] {
    Result<Uuid> result = AppError::Busy;
    try {
      result = launch(std::move(*shared_request));
    } catch (...) {
      // Any exception from `launch` becomes `Busy`, so `done` is always called and no waiter is
      // left hanging.
      result = AppError::Busy;
    }
    done(std::move(result));
  });
}

Result<Uuid> MpvController::launch_path_with_overlay(std::string_view video_path, std::vector<StyledSubtitleCue> cues,
                                                     SubtitleOverlayStyle style,
                                                     std::optional<MpvPlacement> placement, bool auto_pause) {
  std::promise<Result<Uuid>> promise;
  auto future = promise.get_future();
  post_launch({std::string(video_path), std::move(cues), std::move(style), placement, auto_pause},
              [&promise](Result<Uuid> result) { promise.set_value(std::move(result)); });
  return future.get();
}

Result<Uuid> MpvController::launch(LaunchRequest request) {
  // The flag is stored before any check, so it stays set even when the launch later fails.
  auto_pause_.store(request.auto_pause);
  YARNO_TRY_ASSIGN(ValidatedFile video,
                   validated_local_file(request.video_path, kVideoExtensions, AppError::InvalidMediaFile));
  YARNO_TRY_ASSIGN(std::string overlay_text, build_ass_with_style(request.cues, request.style));
  std::vector<SubtitleCue> cues;
  cues.reserve(request.cues.size());
  for (const auto& styled : request.cues) cues.push_back(styled.cue);
  // The video and the overlay are checked before mpv is looked for, so a bad file is reported
  // ahead of a missing player.
  if (!mpv_path_) return AppError::MpvNotInstalled;
  if (!probe_mpv(*mpv_path_, probe_limit_)) return AppError::MpvPlaybackFailed;

  // Three separate ids are made: one names the session files, one names the overlay, and one
  // becomes the session id after mpv survives its watch.
  const std::string files_id = Uuid::v7().to_string();
  YARNO_TRY_ASSIGN(std::string script, build_session_control_script(
                                           cues, SessionControlFiles::auto_pause_state_path(data_dir_, files_id)));
  const std::filesystem::path overlay = overlay_path(data_dir_, Uuid::v7().to_string());
  if (!write_file_replacing(overlay, overlay_text)) return AppError::InvalidImport;
  const SessionControlFiles files = SessionControlFiles::in(data_dir_, files_id);
  auto discard = [&] {
    remove_quietly(overlay);
    files.remove();
  };

  auto playback_state = lua_quoted(files.playback_state);
  auto command = lua_quoted(files.command);
  auto subtitle_reload = lua_quoted(files.subtitle_reload);
  // Every early return from here on calls `discard`, so a failed launch leaves no overlay or
  // session files behind.
  if (!playback_state.ok() || !command.ok() || !subtitle_reload.ok()) {
    discard();
    return AppError::InvalidImport;
  }
  script = fill_script_placeholders(script, *playback_state, *command, *subtitle_reload);
  if (!write_file_replacing(files.script, script)) {
    discard();
    return AppError::InvalidImport;
  }

  // The lock is taken only after all files are written, so readers of a running session are not
  // held up by file writes.
  auto guard = running_.lock();
  if (!guard.ok()) {
    discard();
    return AppError::Busy;
  }
  Slot& slot = **guard;
  // `set_auto_pause` stores the flag under this same lock, so the value read here is the latest
  // one.
  if (!write_file_replacing(files.auto_pause_state, auto_pause_.load() ? "1" : "0")) {
    discard();
    return AppError::InvalidImport;
  }
  // The previous session ends before the new mpv starts, so at most one mpv is running; if the new
  // start fails, the old session is already gone.
  cleanup_running(std::exchange(slot, std::nullopt));

  auto child = ChildProcess::spawn(*mpv_path_,
                                   mpv_session_arguments(overlay, files.script, request.placement, video.canonical_path),
                                   true);
  if (!child) {
    discard();
    return AppError::MpvPlaybackFailed;
  }
  const auto deadline = std::chrono::steady_clock::now() + kLaunchWatch;
  while (true) {
    auto state = child->poll();
    // An mpv that exits during the watch, for example on an unplayable file, is a failure, and its
    // files are discarded.
    if (state != ChildProcess::Poll::Running) {
      child->kill_and_reap();
      discard();
      return AppError::MpvPlaybackFailed;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }

  Uuid session_id = Uuid::v7();
  slot = RunningMpv{std::move(video.canonical_path), overlay, files, std::move(cues), std::move(request.cues),
                    std::move(*child), session_id};
  return session_id;
}

// A poisoned lock reports that something is playing.
bool MpvController::is_playing() {
  auto guard = running_.lock();
  if (!guard.ok()) return true;
  return exit_check(**guard);
}

bool MpvController::is_session_playing(const Uuid& session_id) {
  auto guard = running_.lock();
  if (!guard.ok()) return false;
  Slot& slot = **guard;
  return exit_check(slot) && slot->session_id == session_id;
}

bool MpvController::stop_session(const Uuid& session_id) {
  auto guard = running_.lock();
  if (!guard.ok()) return false;
  Slot& slot = **guard;
  // No `exit_check` is run here: a session whose mpv has already ended is still cleaned up when
  // its id matches.
  if (!slot || slot->session_id != session_id) return false;
  cleanup_running(std::exchange(slot, std::nullopt));
  return true;
}

Result<PlaybackPresentation> MpvController::playback() {
  YARNO_TRY_ASSIGN(auto guard, running_.lock());
  Slot& slot = *guard;
  // With no session, or an ended one, the answer is a default presentation, not an error.
  if (!exit_check(slot)) return PlaybackPresentation{};
  PlaybackState state = read_state(*slot);
  PlaybackPresentation presentation;
  presentation.active = true;
  presentation.paused = state.paused;
  presentation.cue_analyzable = state.cue_text && cue_text_analyzable(*state.cue_text);
  presentation.current_cue = std::move(state.cue_text);
  presentation.cue_token = std::move(state.cue_token);
  return presentation;
}

Result<SubtitleCue> MpvController::cue_for_token(std::string_view token) {
  YARNO_TRY_ASSIGN(auto guard, running_.lock());
  Slot& slot = *guard;
  if (!exit_check(slot)) return AppError::MpvPlaybackFailed;
  // The token must decode to an index of this session's cue list, or the lookup error is returned.
  YARNO_TRY_ASSIGN(std::size_t index, cue_token_index(token, slot->session_id, slot->cues.size()));
  return slot->cues[index];
}

Status MpvController::seek_cue(std::string_view token, std::int32_t offset) {
  YARNO_TRY_ASSIGN(auto guard, running_.lock());
  Slot& slot = *guard;
  if (!exit_check(slot)) return AppError::MpvPlaybackFailed;
  YARNO_TRY_ASSIGN(std::size_t index, cue_token_index(token, slot->session_id, slot->cues.size()));
  PlaybackState state = read_state(*slot);
  // The token must also be the cue that mpv is showing now; a stale token is rejected.
  if (!state.cue_token || *state.cue_token != token) return AppError::InvalidImport;
  std::size_t target;
  if (offset < 0) {
    // The value is widened before it is negated, so `INT32_MIN` does not overflow; for index 2 and
    // offset -5, back is 5 and the target clamps to 0.
    std::size_t back = static_cast<std::size_t>(-static_cast<std::int64_t>(offset));
    target = index - std::min(back, index);
  } else {
    // The target is clamped to the last cue; for 10 cues, index 3 and offset 20, last is 9 and the
    // target is 9.
    std::size_t last = slot->cues.size() - 1;
    target = std::min(last, index + std::min<std::size_t>(static_cast<std::size_t>(offset), last));
  }
  return write_command(*slot, "seekplay:" + std::to_string(slot->cues[target].start_ms));
}

Status MpvController::set_speed(float speed) {
  // NaN fails both comparisons, so it is rejected, and this happens before the lock is taken.
  if (!(speed >= 0.5f && speed <= 1.5f)) return AppError::InvalidImport;
  YARNO_TRY_ASSIGN(auto guard, running_.lock());
  Slot& slot = *guard;
  if (!exit_check(slot)) return AppError::MpvPlaybackFailed;
  return write_command(*slot, "speed:" + speed_text(speed));
}

Status MpvController::set_paused(bool paused) {
  YARNO_TRY_ASSIGN(auto guard, running_.lock());
  Slot& slot = *guard;
  if (!exit_check(slot)) return AppError::MpvPlaybackFailed;
  return write_command(*slot, paused ? "pause" : "resume");
}

Status MpvController::set_auto_pause(bool enabled) {
  YARNO_TRY_ASSIGN(auto guard, running_.lock());
  // The flag is stored even with no live session, so the next launch writes it into its auto-pause
  // file.
  auto_pause_.store(enabled);
  Slot& slot = *guard;
  if (!exit_check(slot)) return {};
  if (!write_file_replacing(slot->files.auto_pause_state, enabled ? "1" : "0")) return AppError::MpvPlaybackFailed;
  return {};
}

std::optional<VideoPlaybackStatus> MpvController::video_playback_status() {
  auto guard = running_.lock();
  if (!guard.ok()) return std::nullopt;
  Slot& slot = **guard;
  if (!slot) return std::nullopt;
  // The state is read before `exit_check`, so an ended session still reports its last position,
  // with `player_running` false.
  PlaybackState state = read_state(*slot);
  VideoPlaybackStatus status;
  status.position_ms = state.position_ms;
  status.duration_ms = state.duration_ms;
  // The session id is copied before `exit_check`, which may empty the slot.
  status.session_id = slot->session_id;
  status.seek_generation = state.seek_generation;
  status.playing = state.playing;
  status.seeking = state.seeking;
  status.ended = state.ended;
  status.player_running = exit_check(slot);
  return status;
}

Status MpvController::set_subtitle_overlay_style(const SubtitleOverlayStyle& style) {
  YARNO_TRY(style.validate());
  YARNO_TRY_ASSIGN(auto guard, running_.lock());
  Slot& slot = *guard;
  if (!exit_check(slot)) return {};
  // The overlay is rebuilt from the styled cues kept at launch, so only the style changes.
  YARNO_TRY_ASSIGN(std::string text, build_ass_with_style(slot->styled_cues, style));
  YARNO_TRY(replace_overlay_atomically(slot->overlay_path, text));
  if (!write_file_replacing(slot->files.subtitle_reload, "1")) return AppError::MpvPlaybackFailed;
  return {};
}

Status MpvController::extract_audio_clip_for_session(std::string_view video_path, std::uint64_t start_ms,
                                                     std::uint64_t end_ms, const std::filesystem::path& output,
                                                     const Uuid& session_id) {
  YARNO_TRY_ASSIGN(ValidatedFile video, validated_local_file(video_path, kVideoExtensions, AppError::InvalidMediaFile));
  std::filesystem::path state_path;
  {
    auto guard = running_.lock();
    if (!guard.ok()) return AppError::MpvPlaybackFailed;
    Slot& slot = **guard;
    if (!exit_check(slot)) return AppError::InvalidImport;
    if (slot->video_path != video.canonical_path || slot->session_id != session_id) return AppError::InvalidImport;
    state_path = slot->files.playback_state;
  }
  // This needs at least 4 lines, one more than the presentation path asks for.
  auto text = playback_state_from_path_with_min_lines_optional(state_path, 4);
  if (!text) return AppError::InvalidImport;
  // Only the audio track is read: the cue fields need no cue list.
  PlaybackState state = parse_playback_state(*text, session_id, {});
  if (!state.audio_track) return AppError::InvalidImport;
  // The span must be 1 ms or more and at most `kMaxAudioClipMs`; a start of 1000 with an end of
  // 1000 is rejected.
  if (end_ms <= start_ms || end_ms - start_ms > kMaxAudioClipMs) return AppError::InvalidImport;
  if (!output.has_parent_path()) return AppError::InvalidImport;
  std::error_code error;
  std::filesystem::create_directories(output.parent_path(), error);
  if (error) return AppError::InvalidImport;
  if (!mpv_path_) return AppError::MpvNotInstalled;
  return run_audio_clip_player(
      audio_clip_arguments(*mpv_path_, start_ms, end_ms, *state.audio_track, output, video.canonical_path), output,
      clip_run_limit_);
}

}  // namespace yarno::integrations::mpv
