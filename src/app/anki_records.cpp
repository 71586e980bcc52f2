/*
 * Converts between the Anki import structures and the front end's JSON. The mapping is read from
 * an object or a six-element array, by position; the preview, the mapping and the import list are
 * written as objects with camelCase keys. The six names given to the record reader follow the same
 * order as the positions read after it.
 */
#include "app/anki_records.hpp"

namespace yarno::app {

namespace {

// An absent value becomes JSON null rather than a missing key, so every key is always written.
Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

Result<integrations::anki::AnkiPackageMapping, std::string> read_anki_package_mapping(const Json& value) {
  // Only arrays are length-checked here; a five-element array gives "invalid length 5, expected 6
  // elements", while objects go straight to the reader.
  if (value.is_array() && value.size() != 6)
    return fail("invalid length " + std::to_string(value.size()) + ", expected 6 elements");
  // The names list ties each position to a key: 0 is "prompt" and 5 is "image".
  YARNO_TRY_ASSIGN(auto record, json::RecordReader::open(value, {"prompt", "reading", "meaning", "contextSentence",
                                                                 "sentenceTranslation", "image"}));
  integrations::anki::AnkiPackageMapping mapping;
  // `prompt` and `meaning` use `string`, so they are required; the other four use `opt_string`.
  YARNO_TRY_ASSIGN(mapping.prompt, record.string(0));
  YARNO_TRY_ASSIGN(mapping.reading, record.opt_string(1));
  YARNO_TRY_ASSIGN(mapping.meaning, record.string(2));
  YARNO_TRY_ASSIGN(mapping.context_sentence, record.opt_string(3));
  YARNO_TRY_ASSIGN(mapping.sentence_translation, record.opt_string(4));
  YARNO_TRY_ASSIGN(mapping.image, record.opt_string(5));
  return mapping;
}

Json anki_package_mapping_json(const integrations::anki::AnkiPackageMapping& mapping) {
  // These keys match the names `read_anki_package_mapping` accepts, so a mapping written here can
  // be sent back and read as-is.
  Json out = Json::object();
  out["prompt"] = mapping.prompt;
  out["reading"] = optional_text(mapping.reading);
  out["meaning"] = mapping.meaning;
  out["contextSentence"] = optional_text(mapping.context_sentence);
  out["sentenceTranslation"] = optional_text(mapping.sentence_translation);
  out["image"] = optional_text(mapping.image);
  return out;
}

Json anki_package_import_preview_json(const AnkiPackageImportPreview& preview) {
  Json samples = Json::array();
  for (const AnkiPackageCardPreview& card : preview.samples) {
    Json sample = Json::object();
    sample["prompt"] = card.prompt;
    sample["reading"] = card.reading;
    sample["meaning"] = card.meaning;
    sample["contextSentence"] = optional_text(card.context_sentence);
    sample["contextTranslation"] = optional_text(card.context_translation);
    sample["hasImage"] = card.has_image;
    // `imageSide` is null for a sample without a picture.
    sample["imageSide"] = optional_text(card.image_side);
    samples.push_back(std::move(sample));
  }
  Json skipped = Json::array();
  for (const AnkiSkippedNotePreview& note : preview.skipped) {
    Json entry = Json::object();
    entry["label"] = note.label;
    entry["reason"] = note.reason;
    skipped.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["draftId"] = preview.draft_id;
  out["deckName"] = preview.deck_name;
  // The field names become a JSON array of strings, in the reader's order.
  out["fieldNames"] = preview.field_names;
  out["importable"] = preview.importable;
  out["skippedDuplicates"] = preview.skipped_duplicates;
  out["imageCount"] = preview.image_count;
  out["mapping"] = anki_package_mapping_json(preview.mapping);
  out["samples"] = std::move(samples);
  out["skippedNotes"] = preview.skipped_notes;
  out["skipped"] = std::move(skipped);
  return out;
}

// Writes one object per summary row, in the given order, with `nativeDeckName` null when absent.
Json anki_package_imports_json(const std::vector<database::AnkiPackageImportSummary>& imports) {
  Json out = Json::array();
  for (const database::AnkiPackageImportSummary& row : imports) {
    Json entry = Json::object();
    entry["id"] = row.id;
    entry["deckName"] = row.deck_name;
    entry["importedAt"] = row.imported_at;
    entry["importedCards"] = row.imported_cards;
    entry["activeCards"] = row.active_cards;
    entry["reviewedCards"] = row.reviewed_cards;
    entry["knownCards"] = row.known_cards;
    entry["imageCount"] = row.image_count;
    entry["skippedDuplicates"] = row.skipped_duplicates;
    entry["nativeDeckName"] = optional_text(row.native_deck_name);
    entry["nativeDeckCount"] = row.native_deck_count;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace yarno::app
