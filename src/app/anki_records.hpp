#pragma once
// The JSON forms of the Anki import: the preview with its mapping and samples, the import list,
// and the mapping read back from the front end (an object or an array of six values).

#include <string>
#include <vector>

#include "app/anki_import.hpp"
#include "core/json.hpp"
#include "database/anki_imports.hpp"

namespace yarno::app {

// `prompt` and `meaning` required strings; `reading`, `contextSentence`, `sentenceTranslation`
// and `image` missing, null or a string. Types only: the reader checks the names.
Result<integrations::anki::AnkiPackageMapping, std::string> read_anki_package_mapping(const Json& value);

Json anki_package_mapping_json(const integrations::anki::AnkiPackageMapping& mapping);
// The preview's keys, then `skippedNotes` and `skipped` ({label, reason}) of the notes left out.
Json anki_package_import_preview_json(const AnkiPackageImportPreview& preview);
Json anki_package_imports_json(const std::vector<database::AnkiPackageImportSummary>& imports);

}  // namespace yarno::app
