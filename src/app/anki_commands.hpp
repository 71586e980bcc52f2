#pragma once
// The Anki import commands, main window only: the package preview (from an open panel), the
// mapping preview of the kept draft, its confirmation, the list of past package imports and
// the removal of one, and the one-step TSV import. Every error answers the public text of
// `public_error`, except a closed panel, which answers its own cancel text.

#include <filesystem>
#include <memory>

#include "app/anki_drafts.hpp"
#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/file_chooser.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"

namespace yarno::app {

inline constexpr std::string_view kAnkiImportCancelled = "ANKI_IMPORT_CANCELLED:No Anki package was selected.";

struct AnkiServices {
  std::shared_ptr<database::Database> database;  // none answers "local operation busy"
  std::shared_ptr<AnkiDraftMap> drafts;
  std::filesystem::path card_media_dir;
  std::shared_ptr<FileChooser> file_chooser;
  std::shared_ptr<const Clock> clock;
};

AnkiServices anki_services(const CommandServices& services);

// preview_anki_package_import, preview_anki_package_import_mapping, confirm_anki_package_import,
// get_anki_package_imports, remove_anki_package_import and import_anki_tsv.
void add_anki_commands(Dispatcher& dispatcher, AnkiServices services);

// The panel filter of packages: "Anki packages" over "apkg".
FileFilter anki_package_filter();

}  // namespace yarno::app
