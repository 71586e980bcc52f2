/*
 * Extracts a stretch of a video's audio through an mpv child process that writes raw PCM to a
 * file. `audio_clip_arguments` builds the command line, turning millisecond times into seconds
 * text. `run_audio_clip_player` spawns the child, polls until it exits or the time limit passes,
 * then checks the exit status and the output size. After any failure following the spawn, except a
 * failed size query, the output file is removed.
 */
#include "integrations/mpv/audio_clip.hpp"

#include <thread>

#include "core/text.hpp"
#include "integrations/mpv/child_process.hpp"

namespace yarno::integrations::mpv {

namespace {

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The path as UTF-8 text, each byte that does not start a valid sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  // Valid paths are returned unchanged; only invalid ones take the byte-by-byte pass below.
  if (text::is_valid_utf8(bytes)) return bytes;
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    bool done = false;
    // Takes the shortest prefix of one to four bytes that is valid UTF-8; a byte that starts none
    // gets the replacement character and is skipped alone.
    for (std::size_t length = 1; length <= 4 && i + length <= bytes.size(); ++length) {
      std::string_view piece(bytes.data() + i, length);
      if (text::is_valid_utf8(piece)) {
        out.append(piece);
        i += length;
        done = true;
        break;
      }
    }
    if (!done) {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string clip_seconds_text(std::uint64_t ms) {
  std::string fraction = std::to_string(ms % 1000);
  // Pads the millisecond part to three digits: 1234 gives "1.234", 5 gives "0.005" and 61007 gives
  // "61.007".
  return std::to_string(ms / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

std::vector<std::string> audio_clip_arguments(const std::filesystem::path& mpv, std::uint64_t start_ms,
                                              std::uint64_t end_ms, const std::string& audio_track,
                                              const std::filesystem::path& output,
                                              const std::filesystem::path& video) {
  return {mpv.string(),
          "--no-terminal",
          "--really-quiet",
          "--no-video",
          "--force-window=no",
          "--start=" + clip_seconds_text(start_ms),
          "--end=" + clip_seconds_text(end_ms),
          "--aid=" + audio_track,
          "--ao=pcm",
          "--audio-channels=stereo",
          "--audio-format=s16",
          "--ao-pcm-file=" + path_text(output),
          "--",
          video.string()};
}

Status run_audio_clip_player(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                             std::chrono::milliseconds limit) {
  if (arguments.empty()) return AppError::MpvPlaybackFailed;
  std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  auto child = ChildProcess::spawn(arguments.front(), rest, false);
  if (!child) return AppError::MpvPlaybackFailed;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    ChildProcess::Poll poll = child->poll();
    if (poll == ChildProcess::Poll::Exited) break;
    // A failed poll or a passed deadline kills and reaps the child before the partial output is
    // removed, so no process is left writing to it.
    if (poll == ChildProcess::Poll::Failed || std::chrono::steady_clock::now() >= deadline) {
      child->kill_and_reap();
      remove_quietly(output);
      return AppError::MpvPlaybackFailed;
    }
    std::this_thread::sleep_for(kAudioClipPollInterval);
  }
  if (!child->succeeded()) {
    remove_quietly(output);
    return AppError::MpvPlaybackFailed;
  }
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(output, error);
  // No file is removed here, since its size could not be read.
  if (error) return AppError::MpvPlaybackFailed;
  // An empty clip or one above `kMaxAudioClipBytes` counts as bad input rather than a playback
  // failure, and the file is deleted.
  if (size == 0 || size > kMaxAudioClipBytes) {
    remove_quietly(output);
    return AppError::InvalidImport;
  }
  return {};
}

}  // namespace yarno::integrations::mpv
