#pragma once
// The Anki import ledger, language "ja": notes of a TSV export and cards of a package written as
// own cards, a ledger of imported notes so that no note is imported twice, one ledger row per
// package import with its counts, the list of recent package imports, and the two-phase removal
// of a package import around the deletion of its image files.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "database/native_cards.hpp"

namespace yarno::database {

inline constexpr std::size_t kMaxTsvNoteScalars = 512;
inline constexpr std::size_t kMaxPackageImportCards = 10'000;
inline constexpr std::size_t kMaxListedPackageImports = 100;

// One TSV note. Only `create` makes one, under the TSV note rule: each text non-blank after
// trimming, at most 512 characters, no control character, neither '<' nor '>'. Texts are kept
// as given.
class AnkiTsvImportInput {
 public:
  static Result<AnkiTsvImportInput> create(std::string expression, std::string reading, std::string meaning);
  const std::string& expression() const { return expression_; }
  const std::string& reading() const { return reading_; }
  const std::string& meaning() const { return meaning_; }

 private:
  AnkiTsvImportInput(std::string e, std::string r, std::string m)
      : expression_(std::move(e)), reading_(std::move(r)), meaning_(std::move(m)) {}
  std::string expression_, reading_, meaning_;
};

Status validate_anki_tsv_import_note(std::string_view expression, std::string_view reading, std::string_view meaning);

// Writes each note not yet imported with its card (default deck, review order base + its index
// in the batch, so a skipped note still uses up its place) and one "anki_imported" event, also
// for an empty batch, in one transaction.
Result<ImportReceipt> import_anki_tsv_notes(Database& database, const std::vector<AnkiTsvImportInput>& notes,
                                            UtcTime now);

struct NativeCardImageAttachmentInput {
  std::string uid;
  std::string file_path;  // stored unchanged
  std::string content_type;
  std::string image_side;  // "prompt" or "answer"
  std::optional<std::string> alt_text;
};

struct AnkiCardImportInput {
  std::string uid;
  std::string prompt;
  std::string reading;
  std::string answer;
  std::optional<std::string> context_sentence;
  std::optional<std::string> context_translation;
  std::optional<NativeCardImageAttachmentInput> image;
  std::uint32_t package_position = 0;  // index in the reader's card list
};

struct AnkiPackageImportInput {
  std::string uid;
  std::string deck_name;
  std::optional<std::string> deck_uid;  // none or blank: the default deck
  std::uint32_t source_card_count = 0;
  std::uint32_t skipped_duplicate_count = 0;
};

// The ascending indexes of the cards that may be imported: the first of equal (prompt, reading,
// answer) after trimming, and only when no imported note holds them. 1 to 10,000 cards; a uid
// that is no UUID or a card breaking the field rules fails the whole call.
Result<std::vector<std::size_t>> importable_anki_package_card_indexes(Database& database,
                                                                      const std::vector<AnkiCardImportInput>& cards);

// Writes the ledger row, each card's note, the card (review order base + package position) and
// its image attachment, and one "anki_package_imported" event, in one transaction. A note that
// exists by now fails the whole import with "local operation busy"; bad input is
// "invalid import". Writes no file.
Result<ImportReceipt> import_anki_package_cards(Database& database, const AnkiPackageImportInput& input,
                                                const std::vector<AnkiCardImportInput>& cards, UtcTime now);

struct AnkiPackageImportSummary {
  std::string id;
  std::string deck_name;
  std::string imported_at;
  std::uint32_t imported_cards = 0;
  std::uint32_t active_cards = 0;
  std::uint32_t reviewed_cards = 0;
  std::uint32_t known_cards = 0;
  std::uint32_t image_count = 0;
  std::uint32_t skipped_duplicates = 0;
  std::optional<std::string> native_deck_name;  // when the live cards lie in exactly one deck
  std::uint32_t native_deck_count = 0;
};

// The newest 100 package imports not removed, newest first, with the counts of their live cards.
Result<std::vector<AnkiPackageImportSummary>> anki_package_imports(Database& database);

// Removal, in this order: the file paths of every attachment of the import's cards (archived
// ones included, oldest first); prepare (archives the cards, drops their open attempts and the
// import's notes; "invalid import" for no active import); the caller deletes the files; finish
// (marks the import removed, deletes the attachment rows, records the removal).
Result<std::vector<std::string>> anki_package_import_media_paths(Database& database, std::string_view import_uid);
Status prepare_anki_package_import_archive(Database& database, std::string_view import_uid, UtcTime now);
Status finish_anki_package_import_archive(Database& database, std::string_view import_uid, UtcTime now);

}  // namespace yarno::database
