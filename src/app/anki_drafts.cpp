/*
 * Keeps previewed package bytes in a lock-guarded map and leases them out. A lookup copies the
 * draft under the lock, then claims its shared busy flag outside it, so a second lease of the same
 * draft is refused rather than waited for. Storing a draft first empties the map, and the file
 * reader stops one byte past the size limit.
 */
#include "app/anki_drafts.hpp"

#include <fstream>

#include "core/text.hpp"

namespace yarno::app {

Result<AnkiDraftLease> acquire_anki_package_draft(AnkiDraftMap& drafts, std::string_view draft_id) {
  AnkiPackageDraft draft;
  {
    YARNO_TRY_ASSIGN(auto map, drafts.lock());
    auto found = map->find(std::string(draft_id));
    if (found == map->end()) return AppError::InvalidImport;
    // Copying the two shared pointers lets the lease keep working after the lock is released, even
    // if the entry is then replaced.
    draft = found->second;
  }
  // `exchange` returns the old value, so true means another lease holds the draft; the map entry
  // and the lease share this flag.
  if (draft.busy->exchange(true)) return AppError::Busy;
  return AnkiDraftLease(std::move(draft.bytes), std::move(draft.busy));
}

Status store_only_anki_package_draft(AnkiDraftMap& drafts, const std::string& draft_id, AnkiPackageBytes bytes) {
  YARNO_TRY_ASSIGN(auto map, drafts.lock());
  map->clear();
  map->emplace(draft_id, AnkiPackageDraft{std::move(bytes)});
  return {};
}

void remove_anki_package_draft(AnkiDraftMap& drafts, const std::string& draft_id) {
  auto map = drafts.lock();
  if (map.ok()) (*map)->erase(draft_id);
}

Result<std::vector<std::uint8_t>> read_bounded_anki_package(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || !text::is_valid_utf8(name) || name.substr(dot + 1) != "apkg")
    return AppError::InvalidImport;
  std::ifstream in(path, std::ios::binary);
  if (!in) return AppError::InvalidImport;
  std::error_code error;
  const std::uintmax_t reported = std::filesystem::file_size(path, error);
  std::vector<std::uint8_t> bytes;
  // The reservation is capped at limit + 1, so a large reported size reserves no more than the
  // loop can keep.
  if (!error) bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(reported, kMaxAnkiPackageFileBytes + 1)));
  constexpr std::size_t kChunk = 1 << 20;
  std::size_t read = 0;
  while (in && read <= kMaxAnkiPackageFileBytes) {
    // Each pass asks for at most 1 MiB and never past limit + 1 bytes in total.
    const std::size_t want = std::min<std::size_t>(kChunk, kMaxAnkiPackageFileBytes + 1 - read);
    bytes.resize(read + want);
    in.read(reinterpret_cast<char*>(bytes.data() + read), static_cast<std::streamsize>(want));
    read += static_cast<std::size_t>(in.gcount());
    bytes.resize(read);
    // `gcount` zero means end of file; the resize above has already trimmed the buffer to the
    // bytes read.
    if (in.gcount() == 0) break;
  }
  if (in.bad()) return AppError::InvalidImport;
  // Reading limit + 1 bytes proves the file is over the limit.
  if (read > kMaxAnkiPackageFileBytes) return AppError::InvalidImport;
  return bytes;
}

}  // namespace yarno::app
