/*
 * Builds the application's managed state at start-up: it finds and creates the private data
 * folder, takes the instance lock, creates the card-media and translation-model folders, opens the
 * database, then builds the HTTP clients, credential vaults and service clients and returns them
 * bundled. Each step that fails returns at once with its own sentence from setup_error, so later
 * steps never run on a half-made folder. The helpers resolve the folder from environment strings,
 * create owner-only directories with mkdir and stat, and initialise libcurl once. startup_task
 * later runs the background work on the coroutine's executor: the study-time sync, a first AniList
 * progress pass, then the update check.
 */
#include "app/setup.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include <asio/this_coro.hpp>

#include "app/study_time_sync_task.hpp"
#include "app/translation_model_setting.hpp"
#include "app/update_setup.hpp"
#include "core/blocking.hpp"
#include "integrations/account/origin.hpp"
#include "app/anilist_progress_commands.hpp"

namespace yarno::app {

namespace {

namespace credentials = integrations::wanikani::credentials;

// Wraps a sentence as the failure side of the setup result, so every failing step is one return.
Result<ManagedState, std::string> stop(std::string_view sentence) { return fail(std::string(sentence)); }

}  // namespace

// An empty or relative XDG_DATA_HOME is passed over rather than used; for example, a relative one
// with home "/home/u" and identifier "app" gives "/home/u/.local/share/app", and both unusable
// gives nothing.
std::optional<std::filesystem::path> resolve_data_dir(const char* xdg_data_home, const char* home,
                                                      std::string_view identifier) {
  std::filesystem::path base;
  if (xdg_data_home != nullptr && std::filesystem::path(xdg_data_home).is_absolute()) {
    base = xdg_data_home;
  } else if (home != nullptr && std::filesystem::path(home).is_absolute()) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / std::string(identifier);
}

bool create_private_dirs(const std::filesystem::path& path) {
  if (path.empty()) return false;
  std::filesystem::path prefix;
  // Walks the normalised path one component at a time, growing the prefix; "/a/b/" yields "/",
  // "a", "b" and a trailing empty part, and both the root and the empty part are skipped.
  for (const auto& part : path.lexically_normal()) {
    prefix /= part;
    if (part.empty() || part == prefix.root_path()) continue;
    // Mode 0700 applies only to folders made here, and the process umask can still narrow it; an
    // existing folder keeps its permissions.
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    // Any mkdir failure other than "already exists" is final.
    if (errno != EEXIST) return false;
    struct stat info {};
    // An existing entry passes only if stat reports a directory; stat follows symbolic links, so a
    // link to a directory passes too.
    if (::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  }
  return true;
}

bool ensure_tls() {
  static std::once_flag once;
  static bool ready = false;
  // call_once runs curl_global_init once per process, even with many callers on many threads; its
  // outcome is kept in ready, so a failed init is never tried again.
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!ready) return false;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // Initialisation alone is not enough: the libcurl in use must also report SSL support.
  return info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
}

Result<ManagedState, std::string> setup_application(const SetupEnvironment& environment) {
  const AppConfig& config = environment.config;
  // A missing tls_ready function counts as failure, the same as one that answers false.
  if (!environment.tls_ready || !environment.tls_ready()) return stop(setup_error::kTls);
  // The account origin is checked before anything touches the disk.
  if (!integrations::account::valid_account_api_origin(config.account_api_origin, config.account_api_host)) {
    return stop(setup_error::kAccountOrigin);
  }
  std::optional<std::filesystem::path> data_dir = environment.data_dir ? environment.data_dir() : std::nullopt;
  // An unset data_dir function, no folder and an empty path all stop here.
  if (!data_dir || data_dir->empty()) return stop(setup_error::kLocateData);
  // create_private_dirs accepts an existing data folder as it is, so make_folder_private is
  // applied to it as well.
  if (!create_private_dirs(*data_dir) || !make_folder_private(*data_dir)) return stop(setup_error::kCreateData);
  // Before anything sweeps the folder: a second instance must leave the first one's files alone.
  auto instance_lock = InstanceLock::acquire(*data_dir);
  if (auto* refusal = std::get_if<InstanceLock::Refusal>(&instance_lock)) {
    // A refusal for any other reason than a running instance is reported as a folder failure.
    if (!refusal->already_running) return stop(setup_error::kCreateData);
    // When the hook is set, the running instance is asked to come forward before this start stops.
    if (environment.raise_running_instance) environment.raise_running_instance(*data_dir);
    return stop(setup_error::kAlreadyRunning);
  }
  // These folders are made only once the lock is held, so a second instance never creates anything
  // in the first one's folder.
  std::filesystem::path card_media = *data_dir / std::string(kCardMediaFolder);
  if (!create_private_dirs(card_media)) return stop(setup_error::kCardMedia);
  std::filesystem::path model_dir = *data_dir / std::string(kTranslationModelFolder);
  // The model folder name has two levels, so both "translation-models" and "ja-en" are created,
  // each owner-only.
  if (!create_private_dirs(model_dir)) return stop(setup_error::kTranslation);
  integrations::local_translation::ModelInstallOptions model_install;
  model_install.source = {YARNO_TRANSLATION_ARCHIVE_URL, YARNO_TRANSLATION_ARCHIVE_SHA256, YARNO_TRANSLATION_HUB_HOST,
                          YARNO_TRANSLATION_CDN_HOST, YARNO_TRANSLATION_CDN_DOMAIN};
  // Test overrides replace only the archive URL and its SHA-256; the hub and CDN hosts keep their
  // built-in values.
  if (environment.test_translation_archive_url) model_install.source.archive_url = *environment.test_translation_archive_url;
  if (environment.test_translation_archive_sha256)
    model_install.source.archive_sha256 = *environment.test_translation_archive_sha256;
  model_install.extra_ca_file = environment.test_ca_file;
  model_install.local_routes = environment.test_routes;
  auto local_translation = std::make_shared<integrations::local_translation::LocalTranslationService>(
      model_dir, std::make_shared<integrations::local_translation::CTranslate2Factory>(), std::move(model_install));

  auto database = database::Database::open(*data_dir / std::string(kDatabaseFile));
  if (!database.ok()) return stop(setup_error::kOpenData);
  // A database made in this start (the file was missing or emptied) names no card media:
  // every file in the folder would look orphaned, so nothing is pruned until a later start.
  if (!(*database)->created_on_open() && environment.prune_card_media &&
      !environment.prune_card_media(card_media, **database).ok()) {
    // A failing prune ends start-up; an unset prune hook simply skips pruning.
    return stop(setup_error::kPruneMedia);
  }
  // The test build's CA and routes go to every client alike.
  http::ClientOptions network;
  network.extra_ca_file = environment.test_ca_file;
  network.local_routes = environment.test_routes;
  // A copy of the shared network options: the timeout, redirect and User-Agent changes below apply
  // to the shared client only, not to WaniKani or AniList.
  http::ClientOptions http_options = network;
  http_options.total_timeout = std::chrono::seconds(10);
  // Zero redirects means a redirect answer is not followed.
  http_options.max_redirects = 0;
  http_options.user_agent.clear();  // the shared client sends no User-Agent
  auto http_client = http::make_client(std::move(http_options));
  // Reported as account access because the account client at the end is built over this client.
  if (!http_client.ok()) return stop(setup_error::kAccountAccess);

  // If a later step fails, this partly filled state is simply released with its shared pointer.
  auto state = std::make_shared<State>();
  state->database = std::move(database).value();
  // All three vaults use the config identifier as their service; the account names tell them
  // apart.
  std::string service(config.identifier);
  // The vaults and the gateway in their fixed order: the WaniKani vault, the gateway and the
  // review service over both, then the account and AniList vaults, all under one service.
  state->wanikani_credentials = credentials::make_platform_vault(service, credentials::kWaniKaniTokenAccount);
  integrations::wanikani::provider::GatewayOptions gateway_options;
  gateway_options.api_host = std::string(config.wanikani_api_host);
  gateway_options.http = network;
  // The gateway gets the plain network options (test CA and routes), without the shared client's
  // timeout or redirect limit.
  auto gateway = integrations::wanikani::provider::OfficialWaniKaniGateway::create(std::move(gateway_options));
  if (!gateway.ok()) return stop(setup_error::kWaniKani);
  state->wanikani_gateway = std::move(gateway).value();
  // The review service shares the same database, WaniKani vault and gateway pointers that the
  // state holds.
  state->official_reviews = std::make_shared<integrations::wanikani::service::OfficialReviewService>(
      state->database, state->wanikani_credentials, state->wanikani_gateway);
  state->account_credentials = credentials::make_platform_vault(service, credentials::kAccountTokenAccount);
  state->anilist_credentials = credentials::make_platform_vault(service, credentials::kAniListTokenAccount);
  auto anilist = integrations::anilist::AniListClient::create(network);
  if (!anilist.ok()) return stop(setup_error::kAniList);
  state->anilist = std::make_shared<integrations::anilist::AniListClient>(std::move(anilist).value());
  // Moved in only here, after its check passed above, so the account client can share it with the
  // state.
  state->http_client = std::move(http_client).value();
  state->account_client =
      std::make_shared<integrations::account::AccountClient>(state->http_client, config.account_api_origin);
  state->mpv = integrations::mpv::MpvController::create(*data_dir);
  state->card_media_dir = card_media;
  state->local_translation = std::move(local_translation);

  take_raise_request(*data_dir);  // one left by a start while an earlier instance ran

  ManagedState managed;
  // std::get cannot throw here: the refusal alternative has already returned.
  managed.instance_lock = std::get<std::shared_ptr<InstanceLock>>(std::move(instance_lock));
  managed.state = std::move(state);
  managed.codex = std::make_shared<integrations::codex_cli::OpenAiCliService>();
  // The update service gets the same test CA and routes as the other clients.
  managed.updates = make_update_service(config, environment.test_ca_file, environment.test_routes);
  return managed;
}

namespace {

// Bundles the state's handles with this executor, a system clock and the runtime sleeper for the
// AniList progress pass.
anilist_progress::AnimeProgressSyncHandle startup_progress_handle(const ManagedState& managed,
                                                                  asio::any_io_executor executor) {
  return anilist_progress_sync_handle(managed.state, std::move(executor), std::make_shared<SystemClock>(),
                                      anilist_progress::runtime_sleeper());
}

}  // namespace

asio::awaitable<void> startup_task(ManagedState managed, std::shared_ptr<EventSink> events,
                                   std::shared_ptr<const Clock> clock) {
  // Each background sync has its own single-flight rule. The first AniList progress pass also
  // rebuilds the delayed pass from the stored retry times; the update check is the last step.
  if (managed.state == nullptr) co_return;
  StudyTimeSyncHandles handles = study_time_sync_handles(*managed.state, events, clock);
  auto executor = co_await asio::this_coro::executor;
  start_study_time_sync(executor, handles);
  auto handle = startup_progress_handle(managed, executor);
  // The progress pass runs only when the database, the AniList client and its credentials are all
  // present; it is awaited, so the update check starts only after it ends.
  if (handle.database && handle.anilist && handle.anilist_credentials) {
    auto pass = anilist_progress::sync_anilist_progress(std::move(handle));
    co_await std::move(pass);
  }
  // Copied into a local pointer so the lambda keeps the service alive while blocking runs it.
  std::shared_ptr<updater::UpdateService> updates = managed.updates;
  if (updates == nullptr) co_return;
  auto check = [updates]() -> Result<Json> { return updater::check(*updates); };
  // The check writes every outcome into the service; its answer is not needed here.
  auto checked = co_await blocking(check);
  (void)checked;
}

}  // namespace yarno::app
