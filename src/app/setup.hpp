#pragma once
// The setup step: data folders, database, shared clients and the managed state, in a fixed
// order; the first failing step ends start-up with its own sentence.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/card_media_pruning.hpp"
#include "app/config.hpp"
#include "app/events.hpp"
#include "app/instance_lock.hpp"
#include "app/state.hpp"
#include "core/result.hpp"

namespace yarno::app {

namespace setup_error {
inline constexpr std::string_view kTls = "Yarno could not initialize secure network access.";
inline constexpr std::string_view kAccountOrigin = "Yarno account API origin is unsafe.";
inline constexpr std::string_view kLocateData = "Yarno could not locate local data.";
inline constexpr std::string_view kCreateData = "Yarno could not create local data.";
inline constexpr std::string_view kAlreadyRunning = "Yarno is already running.";
inline constexpr std::string_view kCardMedia = "Yarno could not create local card media storage.";
inline constexpr std::string_view kTranslation = "Yarno could not create local translation storage.";
inline constexpr std::string_view kOpenData = "Yarno could not open local data.";
inline constexpr std::string_view kPruneMedia = "Yarno could not prepare local card media storage.";
inline constexpr std::string_view kAccountAccess = "Yarno could not initialize account access.";
inline constexpr std::string_view kWaniKani = "Yarno could not initialize WaniKani.";
inline constexpr std::string_view kAniList = "Yarno could not initialize AniList access.";
}  // namespace setup_error

inline constexpr std::string_view kCardMediaFolder = "card-media";
inline constexpr std::string_view kTranslationModelFolder = "translation-models/ja-en";
inline constexpr std::string_view kDatabaseFile = "yarno.sqlite3";

// The per-user data folder: $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>;
// nothing when neither variable holds an absolute path.
std::optional<std::filesystem::path> resolve_data_dir(const char* xdg_data_home, const char* home,
                                                      std::string_view identifier);

// Creates the folder and its missing parents, each new one readable by the owner alone.
// An existing folder is accepted as it is.
bool create_private_dirs(const std::filesystem::path& path);

// Makes sure TLS can be used (initialises the HTTP library once); false when it cannot.
bool ensure_tls();

struct SetupEnvironment {
  AppConfig config = kAppConfig;
  std::function<bool()> tls_ready = ensure_tls;
  std::function<std::optional<std::filesystem::path>()> data_dir;
  // Deletes card media files that no attachment row names (given the folder and the opened
  // database). Skipped when the database file was created in this start.
  std::function<Status(const std::filesystem::path&, database::Database&)> prune_card_media =
      [](const std::filesystem::path& folder, database::Database& database) {
        return prune_orphan_card_media_files(folder, database);
      };
  // Test builds only: one more trusted CA and host routes to 127.0.0.1 for every HTTP client
  // (the shared one, AniList's and WaniKani's).
  std::optional<std::filesystem::path> test_ca_file;
  std::vector<http::LocalRoute> test_routes;
  // Called with the data folder when another instance already runs on it.
  std::function<void(const std::filesystem::path&)> raise_running_instance = [](const std::filesystem::path& dir) {
    request_raise(dir);
  };
};

Result<ManagedState, std::string> setup_application(const SetupEnvironment& environment);

// The start-up task: starts the background syncs and the update check; nothing waits for it.
// The study-time sync, its first step, tells `events` when it applied an answer.
asio::awaitable<void> startup_task(ManagedState managed, std::shared_ptr<EventSink> events = nullptr,
                                   std::shared_ptr<const Clock> clock = nullptr);

}  // namespace yarno::app
