#pragma once
// Turning a word marked in an episode's word list (a pending card intent) into an own card.

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "database/native_cards.hpp"

namespace yarno::database {

// Converts the pending intent into a card with the given reading and meaning (trimmed) in the
// given or default deck, marks the intent created and writes the creation event, all in one
// transaction; answers `imported` 1 with the event's uid. An intent converted before, whose
// card is still active, answers its first event with `imported` 0 and writes nothing; one whose
// card was archived, or any other inconsistent intent, is "unsupported database version".
// Malformed ids, bad texts, an unknown intent or a duplicate active card: "invalid import".
Result<ImportReceipt> create_episode_word_card(Database& database, std::string_view episode_uid,
                                               std::string_view intent_uid, std::string_view reading,
                                               std::string_view meaning, const std::optional<std::string>& deck_uid,
                                               UtcTime now);

}  // namespace yarno::database
