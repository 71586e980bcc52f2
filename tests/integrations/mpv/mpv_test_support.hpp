#pragma once
// Shared helpers of the player tests: a scratch folder per test and small file utilities.

#include "support/test_data.hpp"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <chrono>
#include <optional>
#include <vector>

#include "core/uuid.hpp"
#include "integrations/mpv/child_process.hpp"

namespace yarno::integrations::mpv::testing {

class ScratchDir {
 public:
  ScratchDir() : path_(std::filesystem::temp_directory_path() / ("yarno-mpv-test-" + new_uid_v4())) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::filesystem::path fixture(std::string_view name) {
  return ::yarno::testing::test_data_dir() / "integrations" / "mpv" / name;
}

// Polls `predicate` until it holds or `limit` passes; the last answer is returned.
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return predicate();
}

// A tool installed by the system package manager, or nothing.
inline std::optional<std::filesystem::path> system_binary(std::string_view name) {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/"}) {
    std::filesystem::path candidate = std::string(folder) + std::string(name);
    if (std::filesystem::is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// Runs a tool to its end: true when it exits with status 0 within `limit`.
inline bool run_tool(const std::filesystem::path& program, const std::vector<std::string>& args,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto child = ChildProcess::spawn(program, args, true);
  if (!child) return false;
  if (!child->wait_for(limit, std::chrono::milliseconds(5))) return false;
  return child->succeeded();
}

// A short clip made by ffmpeg: a test pattern or black picture with a sine tone, keyframes
// every 10 frames so that seeks land quickly.
inline bool make_clip(const std::filesystem::path& ffmpeg, const std::filesystem::path& out, int seconds,
                      bool black = false) {
  std::string duration = std::to_string(seconds);
  std::string video = black ? "color=black:size=1280x720:rate=10:duration=" + duration
                            : "testsrc=size=160x120:rate=10:duration=" + duration;
  return run_tool(ffmpeg, {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", video, "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=" + duration, "-c:v", "libx264", "-preset",
                           "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                           out.string()});
}

}  // namespace yarno::integrations::mpv::testing
