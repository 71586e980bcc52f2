#pragma once
// The card media folder: files named "<attachment uid>.<extension>", read back only from inside
// the folder and within their size bounds (images also by their bytes), and the guard that
// deletes freshly written files when the operation that wrote them does not commit. Synchronous
// file work: callers run it on the blocking pool, never under the database lock. Every failure
// is "invalid import"; the file-system error is dropped.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace yarno::app {

inline constexpr std::string_view kCardAudioContentType = "audio/wav";
inline constexpr std::uintmax_t kMaxCardAudioFileBytes = 5 * 1024 * 1024;
inline constexpr std::uintmax_t kMaxCardImageFileBytes = 2 * 1024 * 1024;

// A file's content type and its whole bytes.
struct NativeCardMediaBytes {
  std::string content_type;
  std::string bytes;
};
using NativeCardAudioBytes = NativeCardMediaBytes;
using NativeCardImageBytes = NativeCardMediaBytes;

// The bytes of an audio file inside the folder (1 byte to 5 MiB, size checked before reading),
// answered as "audio/wav" without looking at them.
Result<NativeCardAudioBytes> read_native_card_audio_file(const std::filesystem::path& card_media_dir,
                                                         std::string_view file_path);
// The bytes of an image inside the folder (1 byte to 2 MiB), once they are a valid card image
// of exactly the stored content type.
Result<NativeCardImageBytes> read_native_card_image_file(const std::filesystem::path& card_media_dir,
                                                         std::string_view file_path,
                                                         std::string_view stored_content_type);

// "<uid>.<extension of the content type>"; "invalid import" for a type that is no card media.
Result<std::string> card_media_file_name(std::string_view uid, std::string_view content_type);

// Files one operation has just written into the folder. Unless committed, its end deletes them
// in the order written (the paths as written, no containment check), ignoring every failure.
class CopiedCardMedia {
 public:
  CopiedCardMedia() = default;
  CopiedCardMedia(const CopiedCardMedia&) = delete;
  CopiedCardMedia& operator=(const CopiedCardMedia&) = delete;
  ~CopiedCardMedia();

  void add(std::filesystem::path path) { paths_.push_back(std::move(path)); }
  void commit() { committed_ = true; }
  const std::vector<std::filesystem::path>& paths() const { return paths_; }

 private:
  std::vector<std::filesystem::path> paths_;
  bool committed_ = false;
};

// Writes `bytes` as a new file `name` in the folder, adding its path to `guard` before the
// first byte is written, so that a write failing halfway leaves nothing once the guard ends.
// An existing entry of that name is never replaced. Answers the full path.
Result<std::filesystem::path> write_new_card_media_file(const std::filesystem::path& card_media_dir,
                                                        std::string_view name, std::string_view bytes,
                                                        CopiedCardMedia& guard);

}  // namespace yarno::app
