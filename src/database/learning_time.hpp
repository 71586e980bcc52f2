#pragma once
// Storing learning-time observations as immersion segments whose uid comes from the
// observation itself, so that a repeated report is stored once.

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "domain/learning_time_observation.hpp"

namespace yarno::database {

// "learning-time:v2:<account or local>:ja:<start>:<end>" hashed with SHA-256; its first 32
// hex digits in the 8-4-4-4-12 shape of a UUID.
std::string learning_time_segment_uid(const std::optional<std::string>& account_id, std::string_view started_at,
                                      std::string_view ended_at);

// Stores a checked observation for the current account at `now`: one segment (its times in the
// one UTC form), its pending sync operation and a "learning_time_recorded" event. True when a
// segment was stored; false for a repeat (a live immersion segment of the account with the
// same start and end to the whole second, or the same derived uid).
Result<bool> ingest_extension(Database& database, const domain::LearningTimeObservation& observation, UtcTime now);

}  // namespace yarno::database
