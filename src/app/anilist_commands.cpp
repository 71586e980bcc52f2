/*
 * Registers the five AniList commands as coroutine tasks over one shared copy of the services;
 * with any service missing, each command answers the generic public text instead. Connect notes
 * the connection generation at its start. After the sign-in window and after the viewer lookup it
 * answers not connected if the generation has moved, and it answers the same when the save returns
 * false. The detail commands need an active library link, fetch the details and, for the series
 * page, the characters, then store a snapshot only while the link is unchanged. Blocking work is
 * built as named lambdas before each `co_await`.
 */
#include "app/anilist_commands.hpp"

#include <utility>

#include "core/blocking.hpp"
#include "database/anime_catalogue.hpp"
#include "database/anime_links.hpp"
#include "database/progress_outbox.hpp"
#include "integrations/anilist/commands/connection.hpp"
#include "integrations/anilist/commands/detail.hpp"
#include "integrations/anilist/commands/oauth.hpp"
#include "integrations/anime/provider_media_id.hpp"

namespace yarno::app {

namespace {

namespace commands = integrations::anilist::commands;
using commands::AniListConnection;
using commands::public_anilist_error;
using integrations::anilist::AniListUser;
using Services = std::shared_ptr<const AniListServices>;

constexpr std::string_view kGetConnection = "get_anilist_connection";
constexpr std::string_view kDisconnect = "disconnect_anilist";
constexpr std::string_view kConnect = "connect_anilist";
constexpr std::string_view kSeriesDetail = "get_anilist_anime_detail";
constexpr std::string_view kMediaDetail = "get_anilist_anime_media_detail";
// Provider key used for link lookups, snapshots and the disconnect reset.
constexpr std::string_view kProvider = "anilist";
// The detail page shows the first characters only, in AniList's order.
constexpr std::uint32_t kDetailCharacterPageSize = 12;

// Every service must be present, including the windows and the progress-sync callback;
// `anilist_services` always fills the callback, with a no-op when none is given.
bool complete(const AniListServices& s) {
  return s.credentials && s.client && s.connection_generation && s.sync_lock && s.database && s.detail_requests &&
         s.clock && s.windows && s.start_progress_sync;
}

// Every error is turned into its text by `public_anilist_error`.
Reply failure(const AppError& error) { return fail(public_anilist_error(error)); }
Reply connection_reply(const AniListConnection& connection) { return connection.to_json(); }

// --- blocking work, built outside the coroutines that await it

auto existing_connection_check(std::shared_ptr<commands::Vault> vault) {
  // An already stored token refuses a new sign-in; a load failure passes its own error.
  return [vault = std::move(vault)]() -> Status {
    YARNO_TRY_ASSIGN(auto token, vault->load());
    if (token) return AppError::AniListAlreadyConnected;
    return {};
  };
}

// The answer is wrapped: its error is converted to an AppError and its value is moved out.
auto viewer_work(std::shared_ptr<const integrations::anilist::AniListClient> client, std::string token) {
  return [client = std::move(client), token = std::move(token)]() -> Result<AniListUser> {
    auto viewer = client->viewer_for_progress_sync(token);
    if (!viewer.ok()) return integrations::anilist::to_app_error(viewer.error());
    return std::move(viewer->value);
  };
}

// Handed to `disconnect_anilist_inner` unrun, to be run there.
std::function<Status()> disconnect_reset(Services s) {
  return [s]() -> Status {
    return database::reset_anilist_progress_sync_on_disconnect(*s->database, kProvider, s->clock->now());
  };
}

// The active link of the media id; none is "provider unavailable".
auto active_link_work(std::shared_ptr<database::Database> database, std::string media_id) {
  // A failed lookup passes its own error rather than ProviderUnavailable.
  return [database = std::move(database), media_id = std::move(media_id)]() -> Result<database::AnimeProviderLinkRecord> {
    YARNO_TRY_ASSIGN(auto link, database::active_series_provider_link_for_media(*database, kProvider, media_id));
    if (!link) return AppError::ProviderUnavailable;
    return std::move(*link);
  };
}

// Generic bridge from one client call to `Result<T>`, run against the shared client and converting
// errors as `viewer_work` does.
template <class T>
auto anilist_work(Services s, std::function<integrations::anilist::AniListResult<T>(
                                  const integrations::anilist::AniListClient&)> call) {
  return [s = std::move(s), call = std::move(call)]() -> Result<T> {
    auto answer = call(*s->client);
    if (!answer.ok()) return integrations::anilist::to_app_error(answer.error());
    return std::move(answer->value);
  };
}

// The identity fields must match, and the current record must still be confirmed and not
// superseded; the earlier record's state is not checked.
bool same_link(const database::AnimeProviderLinkRecord& a, const database::AnimeProviderLinkRecord& b) {
  return a.uid == b.uid && a.series_uid == b.series_uid && a.provider_key == b.provider_key &&
         a.provider_media_id == b.provider_media_id && b.link_state == "confirmed" && !b.superseded_at;
}

// Writes the snapshot only while the link found before the requests is still the active one.
auto persist_work(Services s, database::AnimeProviderLinkRecord link, Result<std::string> snapshot_json) {
  // The link is rechecked right before writing; a changed link fails the whole command even though
  // the details were already fetched.
  return [s = std::move(s), link = std::move(link), snapshot_json = std::move(snapshot_json)]() -> Status {
    YARNO_TRY_ASSIGN(auto current,
                     database::active_series_provider_link_for_media(*s->database, kProvider, link.provider_media_id));
    if (!current || !same_link(link, *current)) return AppError::ProviderUnavailable;
    // A snapshot that cannot be written as JSON is left out; the page is still answered.
    if (!snapshot_json.ok()) return {};
    return database::save_provider_media_snapshot(*s->database, kProvider, link.provider_media_id, *snapshot_json,
                                                  s->clock->now());
  };
}

// --- the sign-in window

ExternalWindowHandlers sign_in_handlers(commands::OAuthNavigationRules rules, std::string state,
                                        std::shared_ptr<commands::OAuthResultSlot> slot) {
  ExternalWindowHandlers handlers;
  handlers.navigation = [rules = std::move(rules), state = std::move(state), slot](const std::string& url) {
    // A callback hands the token, or its error, parsed from the URL against this state to the
    // slot. An allowed page loads normally, and anything else is limited to frame_only.
    switch (commands::decide_oauth_navigation(rules, url)) {
      case commands::OAuthNavigation::callback:
        // Never loaded: the token stays in this process.
        commands::send_oauth_result(slot, commands::oauth_token_from_callback(url, state));
        return NavigationVerdict::block;
      case commands::OAuthNavigation::allow: return NavigationVerdict::allow;
      case commands::OAuthNavigation::frame_only: break;
    }
    return NavigationVerdict::frame_only;
  };
  // A refused page reads as failed authorization, a destroyed window as cancellation, and a failed
  // window as AniList unavailable.
  handlers.page_refused = [slot](const std::string&) {
    commands::send_oauth_result(slot, AppError::AniListAuthorizationFailed);
  };
  handlers.destroyed = [slot] { commands::send_oauth_result(slot, AppError::AniListConnectionCancelled); };
  handlers.failed = [slot] { commands::send_oauth_result(slot, AppError::AniListUnavailable); };
  return handlers;
}

ExternalWindow sign_in_window(std::string url) {
  return {std::string(commands::kOAuthWindowLabel), std::string(commands::kOAuthWindowTitle), std::move(url),
          760, 760, 420, 560};
}

// --- the commands

asio::awaitable<Reply> get_connection(Services s) {
  // All the work is done by the inner call; this only maps its result to a reply.
  auto connection = co_await commands::get_anilist_connection_inner(s->credentials, s->client,
                                                                    s->connection_generation);
  if (!connection.ok()) co_return failure(connection.error());
  co_return connection_reply(*connection);
}

asio::awaitable<Reply> disconnect(Services s) {
  auto reset = disconnect_reset(s);
  // On success the reply is always the empty connection.
  Status done = co_await commands::disconnect_anilist_inner(s->credentials, s->connection_generation, s->sync_lock,
                                                            std::move(reset));
  if (!done.ok()) co_return failure(done.error());
  co_return connection_reply(AniListConnection::none());
}

asio::awaitable<Reply> connect(Services s) {
  // One sign-in window at a time: a second call brings the first to the front.
  if (s->windows->focus(commands::kOAuthWindowLabel)) co_return failure(AppError::Busy);
  auto check = existing_connection_check(s->credentials);
  Status existing = co_await blocking(std::move(check));
  if (!existing.ok()) co_return failure(existing.error());
  const std::uint64_t start = s->connection_generation->load();
  // An odd generation answers Busy; the value read is kept as `start` for the later checks.
  if (start % 2 != 0) co_return failure(AppError::Busy);

  // A fresh state for each sign-in, which the callback URL is checked against.
  const std::string state = commands::new_oauth_state();
  auto start_url = commands::oauth_start_url(s->account_api_origin, state);
  auto callback_url = commands::oauth_url(s->account_api_origin, commands::kOAuthCallbackPath);
  // Bad origin URLs fail before any window opens.
  if (!start_url.ok() || !callback_url.ok()) co_return failure(AppError::AniListUnavailable);

  auto slot = std::make_shared<commands::OAuthResultSlot>();
  commands::OAuthNavigationRules rules{*start_url, *callback_url, s->anilist_site_host};
  auto handlers = sign_in_handlers(std::move(rules), state, slot);
  auto window = sign_in_window(*start_url);
  if (!s->windows->open(std::move(window), std::move(handlers))) co_return failure(AppError::AniListUnavailable);

  // Suspends until one of the handlers sends a result to the slot.
  auto token = co_await slot->wait();
  // The window goes whatever the result; its own "cancelled" then arrives too late to count.
  s->windows->close(commands::kOAuthWindowLabel);
  if (!token.ok()) co_return failure(token.error());
  // If the generation has moved since `start`, the token is dropped and the answer is not
  // connected rather than an error.
  if (!commands::connection_current(*s->connection_generation, start))
    co_return connection_reply(AniListConnection::none());

  // The token is checked by asking for its viewer before the save, so a token that fails this
  // lookup is never stored.
  auto ask = viewer_work(s->client, *token);
  auto viewer = co_await blocking(std::move(ask));
  if (!viewer.ok()) co_return failure(viewer.error());
  if (!commands::connection_current(*s->connection_generation, start))
    co_return connection_reply(AniListConnection::none());

  auto saved = co_await commands::save_oauth_token_if_connection_current(s->credentials, s->connection_generation,
                                                                         s->sync_lock, start, std::move(*token));
  // Only a true result counts as connected; false answers not connected, like the earlier checks.
  if (!saved.ok()) co_return failure(saved.error());
  if (!*saved) co_return connection_reply(AniListConnection::none());
  // Progress sync starts only after the save; the reply carries the viewer fetched above.
  s->start_progress_sync();
  AniListConnection connected;
  connected.has_credential = true;
  connected.user = std::move(viewer).value();
  co_return connection_reply(connected);
}

// One detail call; `with_characters` tells the series page (details and the first characters)
// from the media page (details alone).
asio::awaitable<Reply> anime_detail(Services s, bool with_characters, std::string media_id_text) {
  // A malformed id is refused before the guard or the database is touched. The guard is keyed by
  // page kind and id text, and any error it gives returns at once.
  auto media_id = integrations::anime::ProviderMediaId::create(media_id_text);
  if (!media_id.ok()) co_return failure(AppError::ProviderUnavailable);
  auto guard = commands::AnimeDetailRequestGuard::acquire(s->detail_requests, with_characters ? "series" : "media",
                                                          media_id_text);
  if (!guard.ok()) co_return failure(guard.error());

  // No request goes out for an anime the library has not linked.
  auto find_link = active_link_work(s->database, media_id_text);
  auto link = co_await blocking(std::move(find_link));
  if (!link.ok()) co_return failure(link.error());

  // The parsed id is captured by value into the client call.
  auto fetch_details = anilist_work<integrations::anime::MediaDetails>(
      s, [id = *media_id](const integrations::anilist::AniListClient& client) {
        return client.media_details_by_id(id);
      });
  auto details = co_await blocking(std::move(fetch_details));
  if (!details.ok()) co_return failure(details.error());

  std::vector<integrations::anime::CharacterMetadata> characters;
  if (with_characters) {
    // After the details, never beside them; a next page is not shown.
    auto fetch_characters = anilist_work<integrations::anilist::schema::CharacterPage>(
        s, [id = *media_id](const integrations::anilist::AniListClient& client) {
          return client.characters_by_media_id(id, 1, kDetailCharacterPageSize);
        });
    auto page = co_await blocking(std::move(fetch_characters));
    if (!page.ok()) co_return failure(page.error());
    // One repeated character fails the whole page.
    Status distinct = commands::reject_repeated_characters(page->characters);
    if (!distinct.ok()) co_return failure(distinct.error());
    characters = std::move(page->characters);
  }

  // The snapshot comes from the details alone; a JSON failure is carried into `persist_work`
  // instead of being answered.
  auto snapshot = integrations::anime::ProviderMediaSnapshot::from_media_details(*details).to_json();
  auto persist = persist_work(s, std::move(*link), std::move(snapshot));
  Status stored = co_await blocking(std::move(persist));
  // A persist failure, including a link changed in the meantime, fails the reply even though the
  // details are ready.
  if (!stored.ok()) co_return failure(stored.error());
  co_return commands::anime_series_detail_presentation(std::move(*details), std::move(characters)).to_json();
}

PreparedCommand task_of(std::function<asio::awaitable<Reply>()> task) {
  PreparedCommand command;
  command.task = std::move(task);
  return command;
}

// The task every command gets while the services are incomplete.
PreparedCommand unavailable() {
  return task_of([]() -> asio::awaitable<Reply> { co_return fail(std::string(kGenericPublicError)); });
}

Result<PreparedCommand, std::string> prepare_get(const Services& s, const Json&) {
  return task_of([s] { return get_connection(s); });
}
Result<PreparedCommand, std::string> prepare_disconnect(const Services& s, const Json&) {
  return task_of([s] { return disconnect(s); });
}
Result<PreparedCommand, std::string> prepare_connect(const Services& s, const Json&) {
  return task_of([s] { return connect(s); });
}
// The id is decoded at prepare time; a missing `providerMediaId` fails before any task exists.
Result<PreparedCommand, std::string> prepare_detail(const Services& s, const Json& args, std::string_view name,
                                                    bool with_characters) {
  YARNO_TRY_ASSIGN(auto id, decode_argument<std::string>(name, args, "providerMediaId", json::as_string));
  return task_of([s, with_characters, id = std::move(id)] { return anime_detail(s, with_characters, id); });
}

}  // namespace

// Without a state the state-backed fields stay empty, which makes `complete` false.
AniListServices anilist_services(const CommandServices& services, std::function<void()> start_progress_sync) {
  AniListServices out;
  if (const auto& state = services.managed.state) {
    out.credentials = state->anilist_credentials;
    out.client = state->anilist;
    out.connection_generation = state->anilist_connection_generation;
    out.sync_lock = state->anilist_sync_lock;
    out.database = state->database;
    out.detail_requests = state->anime_detail_requests;
  }
  out.clock = services.clock;
  out.windows = services.windows;
  out.account_api_origin = services.account_api_origin;
  out.anilist_site_host = services.anilist_site_host;
  // An empty callback becomes a no-op, so `connect` can call it without testing it.
  out.start_progress_sync = start_progress_sync ? std::move(start_progress_sync) : [] {};
  return out;
}

void add_anilist_commands(Dispatcher& dispatcher, AniListServices services) {
  // Every command is registered either way; with an incomplete set each one answers the
  // generic-error task and skips argument decoding.
  const bool usable = complete(services);
  auto s = std::make_shared<const AniListServices>(std::move(services));
  auto add = [&](std::string_view name, std::function<Result<PreparedCommand, std::string>(const Json&)> prepare) {
    dispatcher.add(name, [usable, prepare = std::move(prepare)](const Json& args, const std::string&)
                             -> Result<PreparedCommand, std::string> {
      if (!usable) return unavailable();
      return prepare(args);
    });
  };
  add(kGetConnection, [s](const Json& args) { return prepare_get(s, args); });
  add(kDisconnect, [s](const Json& args) { return prepare_disconnect(s, args); });
  add(kConnect, [s](const Json& args) { return prepare_connect(s, args); });
  add(kSeriesDetail, [s](const Json& args) { return prepare_detail(s, args, kSeriesDetail, true); });
  add(kMediaDetail, [s](const Json& args) { return prepare_detail(s, args, kMediaDetail, false); });
}

}  // namespace yarno::app
