#pragma once
// The own-card commands: review (start, rate), decks (list, create, remove), cards (create,
// update, remove) and the browse catalogue. Every store failure answers the public text of
// `public_error`; removals delete media files through card_media_removal.hpp first.

#include <filesystem>
#include <memory>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "core/clock.hpp"
#include "database/browse_catalog.hpp"
#include "database/database.hpp"

namespace yarno::app {

struct CardServices {
  std::shared_ptr<database::Database> database;  // none answers "local operation busy"
  std::filesystem::path card_media_dir;
  std::shared_ptr<const Clock> clock;
};

// The handles of the managed state the card commands use.
CardServices card_services(const CommandServices& services);

void add_card_commands(Dispatcher& dispatcher, CardServices services);

// The removal of one card: its media files first (without the database lock, stopping at the
// first that cannot be deleted, the card then staying active), then the archive; answers the
// refreshed catalogue. Blocking: call from the pool.
Result<database::BrowseCatalogPresentation> archive_native_card_and_remove_media(
    database::Database& database, const std::filesystem::path& card_media_dir, std::string_view card_id, UtcTime now);

}  // namespace yarno::app
