/*
 * Implements the episode commands: listing, the detail and word pages, adding a video file or
 * folder through the file chooser, relinking media, and unlinking or correcting an episode's anime
 * link. Each prepare function decodes arguments and returns a PreparedCommand whose task runs the
 * database work through blocking; most tasks then answer with the episode detail page. One shared
 * EpisodeServices backs every handler, and when any service is missing a successfully decoded
 * command is swapped for one answering Busy. Unlinking and correcting a link hold the AniList sync
 * lock around their writes, and a correction starts a progress sync before releasing it.
 */
#include "app/episode_commands.hpp"

#include "app/episode_vocabulary_json.hpp"
#include "database/episode_words.hpp"

#include <utility>

#include "app/episode_media.hpp"
#include "app/episode_presentation.hpp"
#include "database/anime_links.hpp"
#include "database/episodes.hpp"
#include "integrations/mpv/local_files.hpp"

namespace yarno::app {

namespace {

namespace mpv = integrations::mpv;

constexpr std::string_view kList = "list_episodes";
constexpr std::string_view kDetail = "get_episode_detail";
constexpr std::string_view kWordPage = "get_episode_word_page";
constexpr std::string_view kAddFile = "add_local_episode";
constexpr std::string_view kAddFolder = "add_local_episode_folder";
constexpr std::string_view kRelink = "relink_episode_media";
constexpr std::string_view kUnlink = "unlink_episode_anime";
constexpr std::string_view kUpdateLink = "update_episode_anime_link";

using Prepared = Result<PreparedCommand, std::string>;

// All five services are required. episode_services always fills the progress-sync callback, so for
// services built there the other four decide.
bool complete(const EpisodeServices& s) {
  return s.database && s.anilist_sync_lock && s.file_chooser && s.clock && s.start_anilist_progress_sync;
}

// Stands in for a decoded command whose services are incomplete; its task answers the public Busy
// error.
PreparedCommand generic_failure() {
  PreparedCommand command;
  command.task = []() -> asio::awaitable<Reply> { co_return fail(public_error(AppError::Busy)); };
  return command;
}

// Converter for blocking_command when the work already produces the reply's Json.
Json identity(Json value) { return value; }

Result<std::string, std::string> episode_id_argument(std::string_view command, const Json& args) {
  return decode_argument<std::string>(command, args, "episodeId", json::as_string);
}

struct FolderImport {
  std::uint32_t imported = 0;
  std::string first_episode_id;
};

// The blocking step of adding one chosen file: the video check, then the new episode's row.
Result<std::string> add_episode_file(database::Database& database, std::string_view chosen, UtcTime now) {
  // The chosen path must pass the local-file check with a video extension; a failure is
  // InvalidMediaFile. The canonical path is what gets stored.
  YARNO_TRY_ASSIGN(auto file, mpv::validated_local_file(chosen, mpv::kVideoExtensions, AppError::InvalidMediaFile));
  const std::string title = local_episode_title(file.canonical_path, file.file_name);
  return database::create_episode(database, title, file.canonical_path.native(), now);
}

// The blocking step of adding a folder: one store call per video, in listing order. A full
// library after at least one new episode ends the loop as a success; the episodes created
// before any failure stay.
Result<FolderImport> add_episode_folder(database::Database& database, std::string_view folder, const Clock& clock) {
  // Example: five videos with room for three more episodes. Three are created, the fourth hits
  // EpisodeLimitReached, and the loop ends with imported 3. If the library was already full,
  // imported is still 0 and the error is returned.
  YARNO_TRY_ASSIGN(auto files, direct_folder_media(folder));
  FolderImport outcome;
  for (const auto& file : files) {
    const std::string title = local_episode_title(file.canonical_path, file.file_name);
    auto created = database::create_episode(database, title, file.canonical_path.native(), clock.now());
    if (!created.ok()) {
      if (created.error() == AppError::EpisodeLimitReached && outcome.imported > 0) break;
      return std::move(created).error();
    }
    // The first created id is kept so the reply can show that episode's detail page.
    if (outcome.imported == 0) outcome.first_episode_id = *created;
    ++outcome.imported;
  }
  return outcome;
}

Result<Json> episode_list(database::Database& database) {
  YARNO_TRY_ASSIGN(auto rows, database::episode_summaries(database));
  Json list = Json::array();
  for (const auto& row : rows) list.push_back(episode_summary(row.episode, row.anime_link, SubtitleCheck::path));
  return list;
}

Result<Json> episode_word_page(database::Database& database, std::string_view episode_id, std::uint32_t word_offset,
                               UtcTime now) {
  YARNO_TRY_ASSIGN(auto episode, database::episode(database, episode_id));
  // A word page needs the episode's session; an episode without one is refused, whereas
  // episode_detail_page leaves the vocabulary null instead.
  if (!episode.session_uid) return AppError::InvalidImport;
  YARNO_TRY_ASSIGN(auto page, episode_vocabulary_page(database, *episode.session_uid, now, word_offset));
  if (!page) return AppError::InvalidImport;
  return std::move(*page);
}

asio::awaitable<Reply> detail_of(const EpisodeServices& s, std::string episode_id) {
  // The detail reply always starts at word offset 0.
  return episode_detail_presentation_at_word_offset(s.database, std::move(episode_id), 0, s.clock);
}

// `EpisodeFolderImportReceipt`.
Json folder_receipt(std::uint32_t imported, Json first_episode) {
  return {{"imported", imported}, {"firstEpisode", std::move(first_episode)}};
}

// The blocking work of each task is made by these plain functions: GCC 12 copies a coroutine's
// parameters wrongly into lambdas made inside its body (a double free), and mishandles braced
// initializer lists there, so coroutine bodies make neither.

auto add_file_work(EpisodeServices s, std::string path) {
  return [s = std::move(s), path = std::move(path)] { return add_episode_file(*s.database, path, s.clock->now()); };
}

auto add_folder_work(EpisodeServices s, std::string folder) {
  return [s = std::move(s), folder = std::move(folder)] { return add_episode_folder(*s.database, folder, *s.clock); };
}

auto relink_work(EpisodeServices s, std::string episode_id, std::string path) {
  return [s = std::move(s), episode_id = std::move(episode_id), path = std::move(path)]() -> Status {
    YARNO_TRY_ASSIGN(auto file, mpv::validated_local_file(path, mpv::kVideoExtensions, AppError::InvalidMediaFile));
    return database::update_episode_path(*s.database, episode_id, database::EpisodePathColumn::media_path,
                                         file.canonical_path.native(), s.clock->now());
  };
}

auto unlink_work(EpisodeServices s, std::string episode_id) {
  return [s = std::move(s), episode_id = std::move(episode_id)]() -> Status {
    return database::unlink_immersion_episode_from_anime(*s.database, episode_id, *s.clock);
  };
}

auto detail_work(std::shared_ptr<database::Database> database, std::shared_ptr<const Clock> clock,
                 std::string episode_id, std::uint32_t word_offset) {
  return [database = std::move(database), clock = std::move(clock), episode_id = std::move(episode_id), word_offset] {
    return episode_detail_page(*database, episode_id, word_offset, clock->now());
  };
}

// Answer when the chooser returns no path: the command succeeds with null rather than failing.
Reply null_reply() { return Reply(Json(nullptr)); }

// --- the tasks, each with its own copy of the services

asio::awaitable<Reply> add_file_task(EpisodeServices s) {
  std::optional<std::string> chosen = co_await choose_file(*s.file_chooser, video_file_filter());
  if (!chosen) co_return null_reply();
  // The episode is created on the blocking pool, and its new id drives the detail reply.
  Result<std::string> created = co_await blocking(add_file_work(s, *chosen));
  if (!created.ok()) co_return fail(public_error(created.error()));
  co_return co_await detail_of(s, *created);
}

asio::awaitable<Reply> add_folder_task(EpisodeServices s) {
  std::optional<std::string> chosen = co_await choose_folder(*s.file_chooser);
  if (!chosen) co_return null_reply();
  Result<FolderImport> outcome = co_await blocking(add_folder_work(s, *chosen));
  if (!outcome.ok()) co_return fail(public_error(outcome.error()));
  // The folder receipt embeds the first episode's detail; if that page fails, the failure itself
  // is the reply.
  Reply first = co_await detail_of(s, outcome->first_episode_id);
  if (!first.ok()) co_return first;
  co_return Reply(folder_receipt(outcome->imported, std::move(first).value()));
}

asio::awaitable<Reply> relink_task(EpisodeServices s, std::string episode_id) {
  std::optional<std::string> chosen = co_await choose_file(*s.file_chooser, video_file_filter());
  if (!chosen) co_return null_reply();
  Status relinked = co_await blocking(relink_work(s, episode_id, *chosen));
  if (!relinked.ok()) co_return fail(public_error(relinked.error()));
  co_return co_await detail_of(s, episode_id);
}

asio::awaitable<Reply> unlink_task(EpisodeServices s, std::string episode_id) {
  Status unlinked;
  {
    // The lock is held across the blocking unlink and released at the end of the block, before the
    // detail page is read.
    AsyncMutex::Guard sync = co_await s.anilist_sync_lock->lock();
    unlinked = co_await blocking(unlink_work(s, episode_id));
  }
  if (!unlinked.ok()) co_return fail(public_error(unlinked.error()));
  // The detail read after the unlink runs without the sync lock.
  co_return co_await detail_of(s, episode_id);
}

struct LinkCorrection {
  std::string episode_id;
  std::uint32_t season_number = 0;
  std::string episode_number;
  std::string episode_kind;
};

Result<LinkCorrection, std::string> read_link_correction(const Json& value) {
  if (!value.is_object()) return fail(std::string("invalid type: expected an object"));
  YARNO_TRY_ASSIGN(auto record,
                   json::RecordReader::open(value, {"episodeId", "seasonNumber", "episodeNumber", "episodeKind"}));
  LinkCorrection out;
  YARNO_TRY_ASSIGN(out.episode_id, record.string(0));
  YARNO_TRY_ASSIGN(out.season_number, record.u32(1));
  YARNO_TRY_ASSIGN(out.episode_number, record.string(2));
  YARNO_TRY_ASSIGN(out.episode_kind, record.string(3));
  return out;
}

auto update_link_work(EpisodeServices s, LinkCorrection input) {
  return [s = std::move(s), input = std::move(input)]() -> Status {
    return database::update_linked_anime_episode_number(*s.database, input.episode_id, input.season_number,
                                                        input.episode_number, input.episode_kind, s.clock->now());
  };
}

asio::awaitable<Reply> update_link_task(EpisodeServices s, LinkCorrection input) {
  AsyncMutex::Guard sync = co_await s.anilist_sync_lock->lock();
  Status updated = co_await blocking(update_link_work(s, input));
  if (!updated.ok()) {
    // On failure the lock is released before replying and no progress sync is started.
    sync.release();
    co_return fail(public_error(updated.error()));
  }
  // Started before the lock goes, so the pass sees the corrected rows.
  s.start_anilist_progress_sync();
  sync.release();
  co_return co_await detail_of(s, input.episode_id);
}

// --- argument decoding and binding

Prepared prepare_list(const EpisodeServices& s, const Json&) {
  // Lists every episode summary as a Json array on the blocking pool.
  return blocking_command([s] { return episode_list(*s.database); }, identity);
}

Prepared prepare_detail(const EpisodeServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto id, episode_id_argument(kDetail, args));
  PreparedCommand command;
  command.task = [s, id] { return detail_of(s, id); };
  return command;
}

Prepared prepare_word_page(const EpisodeServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto id, episode_id_argument(kWordPage, args));
  // The offset only has to decode as u32 here; episode_vocabulary_page enforces the upper bound.
  YARNO_TRY_ASSIGN(auto offset, decode_argument<std::uint32_t>(kWordPage, args, "wordOffset", json::as_u32));
  return blocking_command([s, id, offset] { return episode_word_page(*s.database, id, offset, s.clock->now()); },
                          identity);
}

Prepared prepare_add_file(const EpisodeServices& s, const Json&) {
  PreparedCommand command;
  command.task = [s] { return add_file_task(s); };
  return command;
}

Prepared prepare_add_folder(const EpisodeServices& s, const Json&) {
  PreparedCommand command;
  command.task = [s] { return add_folder_task(s); };
  return command;
}

Prepared prepare_relink(const EpisodeServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto id, episode_id_argument(kRelink, args));
  PreparedCommand command;
  command.task = [s, id] { return relink_task(s, id); };
  return command;
}

Prepared prepare_unlink(const EpisodeServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto id, episode_id_argument(kUnlink, args));
  PreparedCommand command;
  command.task = [s, id] { return unlink_task(s, id); };
  return command;
}

Prepared prepare_update_link(const EpisodeServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto input, decode_argument<LinkCorrection>(kUpdateLink, args, "input", read_link_correction));
  PreparedCommand command;
  command.task = [s, input] { return update_link_task(s, input); };
  return command;
}

}  // namespace

Result<std::optional<Json>> episode_vocabulary_page(database::Database& database, std::string_view session_uid,
                                                    UtcTime now, std::uint32_t word_offset) {
  // Offsets beyond kMaxEpisodeWordOffset are rejected before the database is queried.
  if (word_offset > kMaxEpisodeWordOffset) return AppError::InvalidImport;
  YARNO_TRY_ASSIGN(auto page, database::episode_words(database, session_uid, now, word_offset));
  // Always wraps a value here; the optional return type lets callers test for a missing page.
  return std::optional<Json>(episode_vocabulary_json(page));
}

Result<Json> episode_detail_page(database::Database& database, std::string_view episode_id,
                                 std::uint32_t word_offset, UtcTime now) {
  YARNO_TRY_ASSIGN(auto episode, database::episode(database, episode_id));
  // Stays null when the episode has no session, so the detail page still renders without
  // vocabulary.
  Json vocabulary = nullptr;
  if (episode.session_uid) {
    YARNO_TRY_ASSIGN(auto page, episode_vocabulary_page(database, *episode.session_uid, now, word_offset));
    if (page) vocabulary = std::move(*page);
  }
  // The anime link is read after the vocabulary, and a failure in either fails the whole page.
  YARNO_TRY_ASSIGN(auto link, database::anime_episode_link_for_immersion_episode(database, episode_id));
  return episode_detail_presentation(episode, link, std::move(vocabulary));
}

asio::awaitable<Reply> episode_detail_presentation_at_word_offset(std::shared_ptr<database::Database> database,
                                                                 std::string episode_id, std::uint32_t word_offset,
                                                                 std::shared_ptr<const Clock> clock) {
  // A null database or clock answers Busy without going to the pool.
  if (!database || !clock) co_return fail(public_error(AppError::Busy));
  Result<Json> page = co_await blocking(detail_work(database, clock, episode_id, word_offset));
  if (!page.ok()) co_return fail(public_error(page.error()));
  co_return Reply(std::move(page).value());
}

EpisodeServices episode_services(const CommandServices& services, std::function<void()> start_progress_sync) {
  EpisodeServices out;
  if (const auto& state = services.managed.state) {
    out.database = state->database;
    out.anilist_sync_lock = state->anilist_sync_lock;
  }
  out.file_chooser = services.file_chooser;
  out.clock = services.clock;
  // An empty callback is replaced by a no-op so update_link_task can call it unconditionally.
  out.start_anilist_progress_sync = start_progress_sync ? std::move(start_progress_sync) : [] {};
  return out;
}

void add_episode_commands(Dispatcher& dispatcher, EpisodeServices services) {
  using Prepare = Prepared (*)(const EpisodeServices&, const Json&);
  const std::pair<std::string_view, Prepare> commands[] = {
      {kList, prepare_list},          {kDetail, prepare_detail},         {kWordPage, prepare_word_page},
      {kAddFile, prepare_add_file},   {kAddFolder, prepare_add_folder},  {kRelink, prepare_relink},
      {kUnlink, prepare_unlink},      {kUpdateLink, prepare_update_link},
  };
  // One shared copy of the services is used by all eight handlers.
  auto shared = std::make_shared<const EpisodeServices>(std::move(services));
  for (const auto& [name, prepare] : commands) {
    dispatcher.add(name, [shared, prepare](const Json& args, const std::string&) -> Prepared {
      // Decoding runs first, so bad arguments still report their decode error when services are
      // missing; only a decoded command is replaced with the Busy answer.
      auto prepared = prepare(*shared, args);
      if (prepared.ok() && !complete(*shared)) return generic_failure();
      return prepared;
    });
  }
}

}  // namespace yarno::app
