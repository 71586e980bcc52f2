#pragma once
// The card browser's catalogue: the active own cards of "ja" and the WaniKani subjects (kanji,
// vocabulary, kana vocabulary) side by side, with counts and the deck list. Reads only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "database/native_decks.hpp"

namespace yarno::database {

inline constexpr std::int64_t kMaxBrowseRowsPerSource = 10'000;

struct NativeCardSourcePresentation {
  std::string episode_id;
  std::string episode_title;
  std::uint64_t cue_start_ms = 0;
  std::optional<std::uint64_t> cue_end_ms;
};

enum class BrowseSource { YarnoCard, Wanikani };

struct BrowseItemPresentation {
  std::string id;
  BrowseSource source = BrowseSource::YarnoCard;
  std::string kind;       // "word" or "kanji"
  std::string characters;
  std::vector<std::string> readings;
  std::vector<std::string> meanings;
  std::string knowledge;  // "new", "learning", "known" or "burned"
  std::optional<std::uint8_t> srs_stage;
  std::optional<std::uint8_t> level;
  std::vector<std::string> parts_of_speech;
  std::optional<std::string> created_at;
  std::optional<std::string> due_at;
  std::optional<std::string> last_reviewed_at;
  std::optional<std::string> context_sentence;
  std::optional<std::string> context_translation;
  std::optional<std::string> deck_id;
  std::optional<std::string> deck_name;
  std::optional<NativeCardSourcePresentation> card_source;
  std::optional<std::string> audio_attachment_id;
  std::optional<std::string> image_attachment_id;
  std::optional<std::string> image_attachment_alt;
  std::optional<std::string> available_at;
  std::optional<std::string> passed_at;
  std::optional<std::string> burned_at;
  std::optional<std::string> synced_at;
};

struct BrowseCatalogPresentation {
  std::vector<BrowseItemPresentation> items;  // own cards first, then subjects
  std::uint32_t total = 0;                    // saturating
  std::uint32_t known = 0;                    // saturating
  bool limited = false;                       // a source holds more than 10,000 rows
  std::vector<NativeDeckPresentation> decks;
};

// Builds the catalogue on a connection whose lock the caller holds; writes nothing, so the card
// edits build it inside their own transaction. A stored list that is not a JSON list of texts,
// or a negative cue time, is "unsupported database version"; other bad values are the database
// error.
Result<BrowseCatalogPresentation> browse_catalog_for_connection(Connection& connection);
// The same under the lock.
Result<BrowseCatalogPresentation> browse_catalog(Database& database);

}  // namespace yarno::database
