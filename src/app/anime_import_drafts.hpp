#pragma once
// The in-memory anime import drafts: what a preview proposed, kept 1,200 seconds for the
// learner to correct and confirm, never written to disk. The store holds at most four drafts
// after an insertion. Each draft has one in-use flag, shared by the stored draft and every copy
// handed out, that lets one confirmation at a time work on it; a draft being confirmed is never
// pruned or cancelled under that confirmation. The store's lock is held only for map work,
// never across a wait for the disk, the network or the user.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "core/sync.hpp"

namespace yarno::app {

inline constexpr std::chrono::seconds kAnimeImportDraftLifetime{1200};
inline constexpr std::size_t kMaxAnimeImportDrafts = 4;

// One chosen video file.
struct AnimeImportDraftEntry {
  std::string selection_id;  // UUID v7; names the row towards the front end
  std::filesystem::path path;  // canonical
  std::string display_title;
  std::string episode_kind;  // "regular", "special" or "movie"
  std::optional<std::string> episode_number;
  std::optional<std::uint16_t> season_number;
};

// One ranked AniList entry the files may belong to.
struct AnimeImportDraftProposal {
  std::string provider_media_id;
  std::string title;
  std::string confidence;  // "low", "medium" or "high"
  std::vector<std::string> evidence;
  std::optional<std::string> snapshot_json;
  std::uint8_t score = 0;
  // The candidate's cover when it is on AniList's own image host; shown, never stored.
  std::optional<std::string> cover_image_url;
};

struct AnimeImportDraft {
  std::vector<AnimeImportDraftEntry> entries;
  std::map<std::string, AnimeImportDraftProposal> proposals;
  UtcTime expires_at;
  std::shared_ptr<std::atomic<bool>> in_use = std::make_shared<std::atomic<bool>>(false);
};

using AnimeImportDraftStore = Poisonable<std::map<std::string, AnimeImportDraft>>;

// Stores a new draft under `draft_id`. First every expired draft goes (one that expires exactly
// at `now` included), then, when four or more remain, all of them; drafts being confirmed stay
// through both. Fails with "local operation busy" when the lock is poisoned, or when four drafts
// are being confirmed at once (the store would pass its limit); nothing changes then.
Status insert_anime_import_draft(AnimeImportDraftStore& store, const std::string& draft_id, AnimeImportDraft draft,
                                 UtcTime now);

// A draft claimed for one confirmation: a copy whose in-use flag is set, cleared again when
// the claim goes (whatever the confirmation's outcome).
class ClaimedAnimeImportDraft {
 public:
  explicit ClaimedAnimeImportDraft(AnimeImportDraft draft) : draft_(std::move(draft)) {}
  ClaimedAnimeImportDraft(ClaimedAnimeImportDraft&& other) noexcept : draft_(std::move(other.draft_)) {
    other.draft_.in_use.reset();
  }
  ClaimedAnimeImportDraft(const ClaimedAnimeImportDraft&) = delete;
  ClaimedAnimeImportDraft& operator=(const ClaimedAnimeImportDraft&) = delete;
  ClaimedAnimeImportDraft& operator=(ClaimedAnimeImportDraft&&) = delete;
  ~ClaimedAnimeImportDraft() {
    if (draft_.in_use) draft_.in_use->store(false);
  }

  const AnimeImportDraft& operator*() const { return draft_; }
  const AnimeImportDraft* operator->() const { return &draft_; }

 private:
  AnimeImportDraft draft_;
};

// Claims a draft at `now`: under the lock, removes the expired drafts that no confirmation holds,
// then copies the draft ("invalid import" when there is none with that id); after the lock,
// swaps the in-use flag to true. "local operation busy" when another confirmation holds it or
// the lock is poisoned.
Result<ClaimedAnimeImportDraft> acquire_anime_import_draft(AnimeImportDraftStore& store, std::string_view draft_id,
                                                           UtcTime now);

// Removes the draft ("invalid import" when there is none with that id, "local operation busy"
// when the lock is poisoned). Looks at neither expiry nor the in-use flag: a confirmation
// removes the draft it holds this way.
Status consume_anime_import_draft(AnimeImportDraftStore& store, std::string_view draft_id);

// The learner's cancellation: as `consume_anime_import_draft`, except that a draft a
// confirmation holds stays and the cancellation fails with "local operation busy".
Status cancel_anime_import_draft(AnimeImportDraftStore& store, std::string_view draft_id);

}  // namespace yarno::app
