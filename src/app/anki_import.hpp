#pragma once
// Importing an Anki package: the preview of a draft (counts, the mapping in force, three sample
// cards and the notes left out), the confirmation that copies the cards' images into the card
// media folder and hands everything to the import ledger in one transaction, and the removal of
// an import with its image files. Blocking: call from the pool.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/anki_drafts.hpp"
#include "core/clock.hpp"
#include "database/anki_imports.hpp"
#include "database/database.hpp"
#include "integrations/anki/records.hpp"

namespace yarno::app {

inline constexpr std::size_t kMaxImagesPerAnkiImport = 2'000;
inline constexpr std::uint64_t kMaxImageBytesPerAnkiImport = 128 * 1024 * 1024;
inline constexpr std::size_t kMaxPreviewSamples = 3;

struct AnkiPackageCardPreview {
  std::string prompt;
  std::string reading;
  std::string meaning;
  std::optional<std::string> context_sentence;
  std::optional<std::string> context_translation;
  bool has_image = false;
  std::optional<std::string> image_side;  // "prompt" or "answer" exactly when there is an image
};

// A note the import leaves out, named so the learner can find it in Anki.
struct AnkiSkippedNotePreview {
  std::string label;
  std::string reason;
};

struct AnkiPackageImportPreview {
  std::string draft_id;
  std::string deck_name;
  std::vector<std::string> field_names;
  std::uint32_t importable = 0;
  std::uint32_t skipped_duplicates = 0;
  std::uint32_t image_count = 0;
  integrations::anki::AnkiPackageMapping mapping;
  std::vector<AnkiPackageCardPreview> samples;
  std::uint32_t skipped_notes = 0;            // notes that give no card, for any reason
  std::vector<AnkiSkippedNotePreview> skipped;  // the first 50 of them
};

// One import input per card, in order: a new uid, the texts, the reader's position, no image.
std::vector<database::AnkiCardImportInput> anki_package_import_inputs(
    const std::vector<integrations::anki::AnkiPackageCard>& cards);

// Reads the package under the mapping (none: the automatic one) and asks the ledger which cards
// are new. A note over the card limits (prompt or meaning over 256 characters, reading over 128,
// context over 2,000) is left out and listed; no importable card is "invalid import".
Result<AnkiPackageImportPreview> build_anki_package_import_preview(
    database::Database& database, const std::string& draft_id, const std::vector<std::uint8_t>& bytes,
    const std::optional<integrations::anki::AnkiPackageMapping>& mapping);

// Previews newly read bytes and, on success only, keeps them as the one draft.
Result<AnkiPackageImportPreview> preview_anki_package_bytes(database::Database& database, AnkiDraftMap& drafts,
                                                            std::vector<std::uint8_t> bytes);

// Imports the package's new cards with their images into `deck_uid` (none or blank: the default
// deck). Images are validated and written under new uid names; any failure deletes every file
// this call wrote and leaves no row.
Result<database::ImportReceipt> import_anki_package_bytes(
    database::Database& database, const std::filesystem::path& card_media_dir, const std::vector<std::uint8_t>& bytes,
    const std::optional<std::string>& deck_uid, const std::optional<integrations::anki::AnkiPackageMapping>& mapping,
    UtcTime now);

// Archives an import's cards, deletes its image files (stopping at the first that cannot go, the
// import then staying listed with no active card) and finishes the removal. A repeat finishes a
// removal that stopped at a file.
Status archive_anki_package_import_and_remove_media(database::Database& database,
                                                    const std::filesystem::path& card_media_dir,
                                                    std::string_view import_id, UtcTime now);

}  // namespace yarno::app
