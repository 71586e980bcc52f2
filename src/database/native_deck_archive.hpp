#pragma once
// Deck removal as a resumable process: the deck and its cards are archived at once, their media
// file paths go through a queue in batches of at most 100, the files are deleted by the caller's
// removal step between store calls (without the lock), and the archive is finished with one
// "native_deck_archived" activity once no file is left. Every state lives in the rows, so an
// interrupted removal continues at the next drain.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/browse_catalog.hpp"
#include "database/database.hpp"

namespace yarno::database {

inline constexpr std::int64_t kDeckMediaBatch = 100;

// Deletes one stored media file path; runs without the database lock.
using MediaFileRemoval = std::function<Status(const std::string& file_path)>;

// The single steps; each takes the lock for its own call. A deck uid must parse as a UUID.
// One transaction: the deck must be an existing non-default deck of "ja" ("invalid import");
// archives it and its active cards when still active, drops its cards' open own-card attempts
// and Anki notes no active card uses, queues up to 100 more media paths and finishes the
// archive when nothing is left.
Status prepare_native_deck_archive(Database& database, std::string_view deck_uid, UtcTime now);
// The next at most 100 queued paths, by attachment creation time, then path.
Result<std::vector<std::string>> native_deck_media_cleanup_batch(Database& database, std::string_view deck_uid);
// One transaction: per path, the deck cards' attachment rows with that path and its queue row.
Status forget_native_deck_media_cleanup_batch(Database& database, std::string_view deck_uid,
                                              const std::vector<std::string>& paths);
// One transaction: finishes the archive when no attachment and no queue row is left.
Status finish_native_deck_archive_if_media_cleanup_done(Database& database, std::string_view deck_uid, UtcTime now);
// The archived, non-default decks whose archive is not finished, archived first (ties by uid).
Result<std::vector<std::string>> pending_native_deck_media_cleanup_decks(Database& database);

// Removal of one deck: prepare, one batch of file deletions (stopping at the first failure,
// which is answered; the batch stays queued), forget, finish when done, and the catalogue.
Result<BrowseCatalogPresentation> archive_native_deck_removing_media(Database& database, std::string_view deck_uid,
                                                                     UtcTime now, const MediaFileRemoval& remove);

// Moves one unfinished removal on by one batch: the oldest unfinished deck, or when its batch
// fails, the next one in order (each tried once), so that one undeletable file does not stall
// the others. Answers the last failure when no deck could be moved on.
Status drain_pending_native_deck_media_cleanup(Database& database, UtcTime now, const MediaFileRemoval& remove);

}  // namespace yarno::database
