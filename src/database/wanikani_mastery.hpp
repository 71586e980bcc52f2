#pragma once
// Carries what the learner already knows on WaniKani over to their own cards: a vocabulary
// subject's SRS stage becomes an FSRS memory and a due time for every active own card that
// asks the same word with a matching reading and meaning. A card is never made weaker, each
// stage is applied once per card, and every decision is logged in an append-only table.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/clock.hpp"
#include "database/sqlite.hpp"
#include "domain/native_scheduling.hpp"

namespace yarno::integrations::wanikani::provider {
struct WaniKaniCatalogItem;
}

namespace yarno::database {

// The memory a stage stands for (mapping version 1), its days capped at `maximum_interval`;
// none for stage 0 and stages above 9.
std::optional<domain::NativeMemory> wanikani_stage_memory(std::uint8_t srs_stage, std::uint32_t maximum_interval);

// The stronger of two memories: larger stability and interval, smaller difficulty; a value
// that is not a number loses.
domain::NativeMemory merge_native_memory(const domain::NativeMemory& card, const domain::NativeMemory& stage);

// Applies the catalogue's stages at `now` inside the caller's transaction (the caller holds
// the lock and rolls back on failure). Fails with the error of the FSRS parameters, with
// "provider unavailable" for a vocabulary stage above 9, with "unsupported database version"
// for a card being raised whose memory or due time does not read, and with the database error.
Status apply_wanikani_mastery(Connection& connection,
                              const std::vector<integrations::wanikani::provider::WaniKaniCatalogItem>& catalog,
                              UtcTime now);

}  // namespace yarno::database
