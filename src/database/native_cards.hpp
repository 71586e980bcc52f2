#pragma once
// The user's own cards, language "ja": typed batches, edits, removal and the media paths a
// removal deletes first. Reviews are native_reviews.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/browse_catalog.hpp"
#include "database/database.hpp"

namespace yarno::database {

inline constexpr std::size_t kMaxNativeCardsPerBatch = 10'000;

struct NativeCardInput {
  std::string prompt;
  std::string reading;
  std::string answer;
  std::optional<std::string> context_sentence;
  std::optional<std::string> deck_uid;  // none or blank: the default deck
};

struct NativeCardUpdateInput {
  std::string prompt;
  std::string reading;
  std::string answer;
  std::optional<std::string> context_sentence;
  std::string deck_uid;  // required, used untrimmed
};

struct ImportReceipt {
  std::uint32_t imported = 0;
  std::string activity_id;
};

// Writes 1 to 10,000 cards (else "invalid import" before the lock) in one transaction, due at
// once with consecutive review orders. A card whose deck or fields fail fails the whole batch
// and writes nothing; a row the table's constraints refuse is skipped and not counted.
Result<ImportReceipt> create_native_cards(Database& database, const std::vector<NativeCardInput>& cards, UtcTime now);

// Changes the texts and deck of one active card, drops its open review attempts and answers the
// catalogue, built before the commit so that an error means nothing changed. A malformed id,
// bad fields, an inactive deck or no such active card is "invalid import".
Result<BrowseCatalogPresentation> update_native_card(Database& database, std::string_view card_uid,
                                                     const NativeCardUpdateInput& card, UtcTime now);

// Archives one active card with its open attempts, attachment rows and its Anki note when no
// other active card uses it, and answers the catalogue (built before the commit). Deletes no
// file: the caller deletes the files of native_card_media_paths_for_card first.
Result<BrowseCatalogPresentation> archive_native_card(Database& database, std::string_view card_uid, UtcTime now);

// The file paths of every attachment of an active card, oldest first; none for an archived or
// missing card. A malformed id is "invalid import".
Result<std::vector<std::string>> native_card_media_paths_for_card(Database& database, std::string_view card_uid);

// Inserts one activity event of the own-card scheduler (a new UUID version 7 uid, "ja") on the
// caller's connection and answers its uid.
Result<std::string> insert_native_activity_tx(Connection& connection, std::string_view event_type,
                                              const std::optional<std::string>& subject_uid,
                                              std::string_view properties_json, std::string_view occurred_at);

}  // namespace yarno::database
