#pragma once
// The user's decks of own cards, language "ja": the deck list, the default deck, the check of a
// named deck and the choice of the deck for a new card. Deck removal is native_deck_archive.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/database.hpp"

namespace yarno::database {

inline constexpr std::size_t kMaxActiveDecks = 100;
inline constexpr std::size_t kMaxDeckNameChars = 80;

struct NativeDeckPresentation {
  std::string id;
  std::string name;
  std::uint32_t card_count = 0;  // active cards of the deck
  bool is_default = false;
};

// On a connection the caller holds (inside its transaction when there is one).
// The active decks: the default deck first, then by name under NOCASE, then by creation time;
// at most 100.
Result<std::vector<NativeDeckPresentation>> native_decks_for_connection(Connection& connection);
// The active default deck's uid; none is "unsupported database version".
Result<std::string> default_native_deck_uid(Connection& connection);
// The uid, untrimmed, must parse as a UUID and name an active deck exactly as stored; else
// "invalid import". Answers the uid as stored.
Result<std::string> validate_native_deck_uid(Connection& connection, std::string_view deck_uid);
// The deck a new card goes to: none or blank after trimming is the default deck; otherwise the
// trimmed text must name an active deck.
Result<std::string> deck_uid_for_new_card(Connection& connection, const std::optional<std::string>& deck_uid);

// Under the lock: the deck list.
Result<std::vector<NativeDeckPresentation>> native_decks(Database& database);
// The same choice as deck_uid_for_new_card, made only to fail early (its own lock hold).
Status validate_native_card_deck(Database& database, const std::optional<std::string>& deck_uid);
// Adds a deck with the trimmed name (1 to 80 characters, no control character; else "invalid
// import"); a 101st active deck is "invalid import"; a name equal to an active deck's under
// NOCASE fails on the unique index with the database error. Answers the new deck list.
Result<std::vector<NativeDeckPresentation>> create_native_deck(Database& database, std::string_view name, UtcTime now);

}  // namespace yarno::database
