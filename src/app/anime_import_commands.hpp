#pragma once
// The anime import's commands: a preview of one chosen video file or of the videos of a folder
// (grouped, parsed and matched against AniList into a draft), the confirmation of a draft with
// one of its proposals or without any, and its cancellation. Panels and network waits happen
// without the draft store's lock; a confirmed import starts the character fetch detached.

#include <memory>

#include "app/anime_import_drafts.hpp"
#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/file_chooser.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"
#include "integrations/anilist/client.hpp"

namespace yarno::app {

struct AnimeImportServices {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<integrations::anilist::AniListClient> anilist;
  std::shared_ptr<AnimeImportDraftStore> drafts;
  std::shared_ptr<FileChooser> file_chooser;
  std::shared_ptr<const Clock> clock;
};

// The import services out of the shell's: the state's database, AniList client and draft store,
// the panels and the clock.
AnimeImportServices anime_import_services(const CommandServices& services);

// preview_anime_file_import, preview_anime_folder_import, confirm_anime_import,
// import_unmatched_anime_draft and cancel_anime_import_draft. A missing service answers the
// generic public text.
void add_anime_import_commands(Dispatcher& dispatcher, AnimeImportServices services);

}  // namespace yarno::app
