#pragma once
// Cutting a span of an episode's audio into a WAV file with a second, short-lived mpv that
// plays no video: its argument list and the bounded run of the process.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace yarno::integrations::mpv {

inline constexpr std::uint64_t kMaxAudioClipMs = 8'000;
inline constexpr std::uintmax_t kMaxAudioClipBytes = 5 * 1024 * 1024;
inline constexpr auto kAudioClipRunLimit = std::chrono::seconds(15);
inline constexpr auto kAudioClipPollInterval = std::chrono::milliseconds(25);

// Milliseconds as seconds with exactly three decimals: 12345 is "12.345", 250 is "0.250".
std::string clip_seconds_text(std::uint64_t ms);

// The whole argument vector, the mpv path first. The clip is stereo 16-bit PCM whatever the
// track's layout, which keeps 8 s of a 5.1 track far below the size limit.
std::vector<std::string> audio_clip_arguments(const std::filesystem::path& mpv, std::uint64_t start_ms,
                                              std::uint64_t end_ms, const std::string& audio_track,
                                              const std::filesystem::path& output,
                                              const std::filesystem::path& video);

// Runs the clip player and checks its output: 1 byte to 5 MiB once it exits cleanly within
// `limit`. A player that cannot start, fails, or runs past the limit (killed and reaped) is
// "mpv could not play the selected episode", an empty or oversized file "invalid import"; the
// output is deleted on each of these except a start failure and unreadable file metadata.
Status run_audio_clip_player(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                             std::chrono::milliseconds limit = kAudioClipRunLimit);

}  // namespace yarno::integrations::mpv
