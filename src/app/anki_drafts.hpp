#pragma once
// Anki package drafts: the bytes of a previewed package kept in memory until it is confirmed or
// the next package preview replaces it. One draft at a time is used: a busy flag refuses a second
// user at once. The map's lock is held only to look up, clear or insert.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/sync.hpp"

namespace yarno::app {

inline constexpr std::uintmax_t kMaxAnkiPackageFileBytes = 256 * 1024 * 1024;

using AnkiPackageBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct AnkiPackageDraft {
  AnkiPackageBytes bytes;  // read-only; every user holds its own reference
  std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
};

using AnkiDraftMap = Poisonable<std::map<std::string, AnkiPackageDraft>>;

// A draft in use: its bytes, with its busy flag set until the lease ends.
class AnkiDraftLease {
 public:
  AnkiDraftLease(AnkiPackageBytes bytes, std::shared_ptr<std::atomic<bool>> busy)
      : bytes_(std::move(bytes)), busy_(std::move(busy)) {}
  AnkiDraftLease(AnkiDraftLease&& other) noexcept = default;
  AnkiDraftLease(const AnkiDraftLease&) = delete;
  AnkiDraftLease& operator=(const AnkiDraftLease&) = delete;
  AnkiDraftLease& operator=(AnkiDraftLease&&) = delete;
  ~AnkiDraftLease() {
    if (busy_) busy_->store(false);
  }
  const std::vector<std::uint8_t>& bytes() const { return *bytes_; }

 private:
  AnkiPackageBytes bytes_;
  std::shared_ptr<std::atomic<bool>> busy_;
};

// Leases the draft: "invalid import" for an unknown id, "local operation busy" when it is in use
// or the map's lock is poisoned (refused at once, never waited for).
Result<AnkiDraftLease> acquire_anki_package_draft(AnkiDraftMap& drafts, std::string_view draft_id);

// Replaces every draft, busy or not, with this one ("local operation busy" for a poisoned lock).
// A removed draft's running user keeps its own reference to the bytes.
Status store_only_anki_package_draft(AnkiDraftMap& drafts, const std::string& draft_id, AnkiPackageBytes bytes);

// Removes one draft; a poisoned lock leaves it.
void remove_anki_package_draft(AnkiDraftMap& drafts, const std::string& draft_id);

// The bytes of a package file: its extension exactly "apkg", at most 256 MiB (at most one byte
// more is read to tell). Blocking: call from the pool.
Result<std::vector<std::uint8_t>> read_bounded_anki_package(const std::filesystem::path& path);

}  // namespace yarno::app
