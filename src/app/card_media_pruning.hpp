#pragma once
// Start-up pruning of card media files that no attachment row names: files left by a capture
// or an import that never committed, or whose rows went with their cards. Runs once in the
// setup step, before any command is served, so nothing else touches the folder meanwhile.

#include <cstddef>
#include <filesystem>

#include "core/diagnostics.hpp"
#include "core/result.hpp"
#include "database/database.hpp"

namespace yarno::app {

inline constexpr std::size_t kMaxPruneLookups = 4096;

// Lists the folder and, for each entry named "<uuid>.<jpeg|webp|wav|png|jpg>" (the stem in any
// standard UUID form, the extension case-sensitive), looks its row up by the stem; an entry
// without a row, or whose row names another file, is deleted (a link itself, never its target).
// Stops, succeeding, after 4096 look-ups. A folder that cannot be listed is "invalid import"; a
// failed look-up passes its error on. An entry that cannot be deleted (a folder) is skipped
// with one diagnostic line, and one that vanished counts as deleted.
Status prune_orphan_card_media_files(const std::filesystem::path& card_media_dir, database::Database& database);
Status prune_orphan_card_media_files(const std::filesystem::path& card_media_dir, database::Database& database,
                                     std::size_t max_lookups, const DiagnosticSink& diagnostics);

}  // namespace yarno::app
