/*
 * Turns package bytes into import previews and imports. `read_package` runs the Anki reader under
 * a mapping and drops cards over the native card limits; the ledger then names which of the rest
 * are new, and both the preview and the import work only on those indexes. The import copies each
 * new card's picture into the card media folder through a `CopiedCardMedia` guard, writes the
 * header and cards in one ledger call, and commits the guard only after that call succeeds.
 * Removal reads the media paths before archiving, then deletes the files and finishes the archive.
 */
#include "app/anki_import.hpp"

#include <map>

#include "app/card_media.hpp"
#include "app/card_media_removal.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "database/native_card_fields.hpp"
#include "domain/card_image.hpp"
#include "integrations/anki/mapping.hpp"
#include "integrations/anki/package.hpp"

namespace yarno::app {

namespace {

namespace anki = integrations::anki;

constexpr const char* kOverCardLimits = "a field is longer than a card allows";

anki::PackageBytes view(const std::vector<std::uint8_t>& bytes) { return anki::PackageBytes(bytes.data(), bytes.size()); }

// The package's cards that fit the card limits, and the notes left out by the reader and here.
struct ReadPackage {
  anki::AnkiPackageContents contents;
  std::vector<anki::AnkiPackageCard> cards;
  std::uint32_t skipped_notes = 0;
  std::vector<AnkiSkippedNotePreview> skipped;
};

std::string card_label(const anki::AnkiPackageCard& card) {
  // The label is the first 40 scalars; a 45-character prompt gives 40 characters plus "…", while a
  // prompt of 40 or fewer keeps its full byte length and gets no ellipsis.
  std::string label = text::truncate_scalars(card.prompt, 40);
  if (label.size() < card.prompt.size()) label += "…";
  return label;
}

bool fits_card_limits(const anki::AnkiPackageCard& card) {
  // A card fits only when both the four main fields and the context translation pass the native
  // validators.
  return database::validated_native_card_fields(card.prompt, card.reading, card.answer, card.context_sentence).ok() &&
         database::validated_native_context_translation(card.context_translation).ok();
}

Result<ReadPackage> read_package(const std::vector<std::uint8_t>& bytes,
                                 const std::optional<anki::AnkiPackageMapping>& mapping) {
  YARNO_TRY_ASSIGN(anki::AnkiPackageContents contents, anki::preview_anki_apkg_with_mapping(view(bytes), mapping));
  ReadPackage out;
  out.skipped_notes = contents.skipped_notes;
  // The reader's own skipped notes come first, with their reasons turned into text.
  for (const anki::AnkiSkippedNote& note : contents.skipped)
    out.skipped.push_back({note.label, anki::skip_reason_text(note.reason)});
  for (anki::AnkiPackageCard& card : contents.cards) {
    if (fits_card_limits(card)) {
      out.cards.push_back(std::move(card));
      continue;
    }
    // Every over-limit card is counted, but listing stops at `kMaxListedSkippedNotes` entries, the
    // reader's entries included.
    ++out.skipped_notes;
    if (out.skipped.size() < anki::kMaxListedSkippedNotes) out.skipped.push_back({card_label(card), kOverCardLimits});
  }
  // The loop moved every card out, so the emptied shells are dropped before the contents are kept.
  contents.cards.clear();
  out.contents = std::move(contents);
  // With no fitting card the package is refused, so callers never handle an empty card list.
  if (out.cards.empty()) return AppError::InvalidImport;
  return out;
}

AnkiPackageCardPreview sample_of(const anki::AnkiPackageCard& card) {
  AnkiPackageCardPreview sample{card.prompt, card.reading, card.answer, card.context_sentence,
                                card.context_translation, card.image.has_value(), std::nullopt};
  // `image_side` is set only when there is an image.
  if (card.image) sample.image_side = anki::card_side_text(card.image->side);
  return sample;
}

}  // namespace

std::vector<database::AnkiCardImportInput> anki_package_import_inputs(const std::vector<anki::AnkiPackageCard>& cards) {
  std::vector<database::AnkiCardImportInput> inputs;
  inputs.reserve(cards.size());
  for (const anki::AnkiPackageCard& card : cards) {
    // Each call makes fresh uids, so a preview and a later import of the same package give their
    // cards different uids.
    inputs.push_back({new_uid_v7(), card.prompt, card.reading, card.answer, card.context_sentence,
                      card.context_translation, std::nullopt, card.position});
  }
  return inputs;
}

Result<AnkiPackageImportPreview> build_anki_package_import_preview(
    database::Database& database, const std::string& draft_id, const std::vector<std::uint8_t>& bytes,
    const std::optional<anki::AnkiPackageMapping>& mapping) {
  YARNO_TRY_ASSIGN(ReadPackage package, read_package(bytes, mapping));
  // The returned indexes point into `package.cards`, which is in the same order as the inputs
  // built from it.
  YARNO_TRY_ASSIGN(std::vector<std::size_t> importable, database::importable_anki_package_card_indexes(
                                                            database, anki_package_import_inputs(package.cards)));
  if (importable.empty()) return AppError::InvalidImport;
  AnkiPackageImportPreview preview;
  preview.draft_id = draft_id;
  preview.deck_name = package.contents.deck_name;
  preview.field_names = package.contents.field_names;
  preview.mapping = package.contents.mapping;
  preview.importable = static_cast<std::uint32_t>(importable.size());
  // For example, 10 fitting cards of which 7 are new give 3 skipped duplicates; notes dropped by
  // the reader or by the limits are counted separately in `skipped_notes`.
  preview.skipped_duplicates = static_cast<std::uint32_t>(package.cards.size() - importable.size());
  for (std::size_t index : importable) {
    const anki::AnkiPackageCard& card = package.cards[index];
    if (card.image) ++preview.image_count;
    // `image_count` counts every new card with a picture, while samples come from the first three
    // new cards only.
    if (preview.samples.size() < kMaxPreviewSamples) preview.samples.push_back(sample_of(card));
  }
  preview.skipped_notes = package.skipped_notes;
  preview.skipped = std::move(package.skipped);
  return preview;
}

Result<AnkiPackageImportPreview> preview_anki_package_bytes(database::Database& database, AnkiDraftMap& drafts,
                                                            std::vector<std::uint8_t> bytes) {
  const std::string draft_id = new_uid_v7();
  // The bytes go behind a shared pointer so the stored draft and every later lease refer to this
  // one vector.
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  YARNO_TRY_ASSIGN(AnkiPackageImportPreview preview,
                   build_anki_package_import_preview(database, draft_id, *shared, std::nullopt));
  // The draft is stored only after the preview succeeds; a failed preview leaves the previous
  // draft in place.
  YARNO_TRY(store_only_anki_package_draft(drafts, draft_id, std::move(shared)));
  return preview;
}

Result<database::ImportReceipt> import_anki_package_bytes(
    database::Database& database, const std::filesystem::path& card_media_dir, const std::vector<std::uint8_t>& bytes,
    const std::optional<std::string>& deck_uid, const std::optional<anki::AnkiPackageMapping>& mapping, UtcTime now) {
  // The confirmation reads the bytes again under its own mapping and asks the ledger again, so
  // cards imported since the preview count as duplicates.
  YARNO_TRY_ASSIGN(ReadPackage package, read_package(bytes, mapping));
  std::vector<database::AnkiCardImportInput> inputs = anki_package_import_inputs(package.cards);
  YARNO_TRY_ASSIGN(std::vector<std::size_t> importable, database::importable_anki_package_card_indexes(database, inputs));

  bool any_image = false;
  // Only new cards count here, so a duplicate's picture never causes the media archive to be
  // opened.
  for (std::size_t index : importable) any_image = any_image || package.cards[index].image.has_value();
  // A package whose new cards show no image is never asked for its media map.
  std::optional<anki::AnkiMediaArchive> archive;
  if (any_image) {
    YARNO_TRY_ASSIGN(anki::AnkiMediaArchive opened, anki::anki_media_archive(view(bytes)));
    archive.emplace(std::move(opened));
  }

  CopiedCardMedia guard;
  // A picture used by several cards is read from the archive only once, but it is still written
  // once per card below.
  std::map<std::string, std::string, std::less<>> cache;  // media name -> bytes, one read per picture
  std::size_t copied = 0;
  std::uint64_t copied_bytes = 0;
  std::vector<database::AnkiCardImportInput> cards;
  cards.reserve(importable.size());
  for (std::size_t index : importable) {
    database::AnkiCardImportInput& input = inputs[index];
    if (const auto& image = package.cards[index].image) {
      auto cached = cache.find(image->media_name);
      if (cached == cache.end()) {
        YARNO_TRY_ASSIGN(std::string media, archive->bytes(image->media_name));
        cached = cache.emplace(image->media_name, std::move(media)).first;
      }
      const std::string& media = cached->second;
      // A picture shared by several cards is copied, and counted, once per card.
      if (copied == kMaxImagesPerAnkiImport) return AppError::InvalidImport;
      copied_bytes += media.size();
      // The total includes repeats; for example, one 1 MiB picture on 200 new cards sums to 200
      // MiB and fails the 128 MiB limit.
      if (copied_bytes > kMaxImageBytesPerAnkiImport) return AppError::InvalidImport;
      // The content type comes from the bytes themselves; a picture of no accepted type fails the
      // whole import.
      YARNO_TRY_ASSIGN(std::string_view content_type, domain::valid_card_image_content_type(std::string_view(media)));
      const std::string uid = new_uid_v7();
      YARNO_TRY_ASSIGN(std::string name, card_media_file_name(uid, content_type));
      // Each written file is registered with the guard, so an early return below leaves the guard
      // uncommitted.
      YARNO_TRY_ASSIGN(std::filesystem::path path, write_new_card_media_file(card_media_dir, name, media, guard));
      ++copied;
      input.image = database::NativeCardImageAttachmentInput{uid, path.string(), std::string(content_type),
                                                             anki::card_side_text(image->side), image->alt_text};
    }
    cards.push_back(std::move(input));
  }

  database::AnkiPackageImportInput header;
  header.uid = new_uid_v7();
  header.deck_name = package.contents.deck_name;
  header.deck_uid = deck_uid;
  header.source_card_count = static_cast<std::uint32_t>(package.cards.size());
  // Both counts cover only cards that fit the limits; duplicates are the fitting cards minus those
  // passed to the ledger.
  header.skipped_duplicate_count = static_cast<std::uint32_t>(package.cards.size() - cards.size());
  YARNO_TRY_ASSIGN(database::ImportReceipt receipt, database::import_anki_package_cards(database, header, cards, now));
  // Commit is reached only once the ledger call has succeeded.
  guard.commit();
  return receipt;
}

Status archive_anki_package_import_and_remove_media(database::Database& database,
                                                    const std::filesystem::path& card_media_dir,
                                                    std::string_view import_id, UtcTime now) {
  // The paths are read before the archive step begins.
  YARNO_TRY_ASSIGN(std::vector<std::string> paths, database::anki_package_import_media_paths(database, import_id));
  YARNO_TRY(database::prepare_anki_package_import_archive(database, import_id, now));
  // The first file that cannot be removed returns before `finish_anki_package_import_archive` is
  // called.
  for (const std::string& path : paths) YARNO_TRY(remove_native_card_media_file(card_media_dir, path));
  return database::finish_anki_package_import_archive(database, import_id, now);
}

}  // namespace yarno::app
