/*
 * Registers the five anime import commands and runs each as a coroutine task. A preview asks the
 * panel for a file or a folder, collects its videos and builds the draft on a blocking thread. A
 * confirmation claims, imports and removes the draft on a blocking thread, then answers a receipt
 * with the first episode's page. Each prepare function decodes its arguments first, and the
 * dispatcher wrapper only afterwards swaps in the generic failure when a service is missing, so
 * argument errors still reach the front end. All commands read one immutable copy of the services,
 * and each task holds its own copies of the shared pointers.
 */
#include "app/anime_import_commands.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "app/anime_character_fetch.hpp"
#include "app/anime_import.hpp"
#include "app/episode_commands.hpp"
#include "app/episode_media.hpp"
#include "integrations/mpv/local_files.hpp"

namespace yarno::app {

namespace {

namespace anilist = integrations::anilist;
namespace matching = integrations::anime_matching;
namespace mpv = integrations::mpv;

constexpr std::string_view kPreviewFile = "preview_anime_file_import";
constexpr std::string_view kPreviewFolder = "preview_anime_folder_import";
constexpr std::string_view kConfirm = "confirm_anime_import";
constexpr std::string_view kUnmatched = "import_unmatched_anime_draft";
constexpr std::string_view kCancel = "cancel_anime_import_draft";

using Prepared = Result<PreparedCommand, std::string>;

// The AniList client is not required here: without it every search fails and the preview still
// yields a draft.
bool complete(const AnimeImportServices& s) { return s.database && s.drafts && s.file_chooser && s.clock; }

// The answer given in place of a well-formed command when `complete` fails; it reports the busy
// error.
PreparedCommand generic_failure() {
  PreparedCommand command;
  command.task = []() -> asio::awaitable<Reply> { co_return fail(public_error(AppError::Busy)); };
  return command;
}

// A preview whose panel was dismissed answers null rather than an error.
Reply null_reply() { return Reply(Json(nullptr)); }

// AniList's search behind the matcher; a missing client fails every search (an offline draft).
matching::CandidateSearch anilist_search(std::shared_ptr<anilist::AniListClient> client) {
  return [client = std::move(client)](const integrations::anime::MediaSearchQuery& query)
             -> Result<std::vector<integrations::anime::MediaCandidate>> {
    // Each search checks the client, so one missing client fails every query of the draft the same
    // way.
    if (!client) return AppError::AniListUnavailable;
    auto answer = client->search_media_candidates(query);
    if (!answer.ok()) return anilist::to_app_error(answer.error());
    return std::move(answer->value);
  };
}

// The chosen file as the one row of a preview.
Result<std::vector<ChosenAnimeFile>> chosen_file(std::string_view chosen) {
  // Rejects a path that is not a video file before anything else runs; the folder labels then come
  // from the canonical path's parent.
  YARNO_TRY_ASSIGN(auto file, mpv::validated_local_file(chosen, mpv::kVideoExtensions, AppError::InvalidMediaFile));
  std::vector<ChosenAnimeFile> files;
  auto labels = folder_context_labels(file.canonical_path.parent_path());
  files.push_back({std::move(file.canonical_path), std::move(file.file_name), std::move(labels)});
  return files;
}

// The videos directly in the chosen folder, each with the folder's labels as the panel named it.
Result<std::vector<ChosenAnimeFile>> chosen_folder(std::string_view chosen) {
  // The labels are computed once and copied into each video's row, so every file of a folder
  // shares the same context.
  auto labels = folder_context_labels(std::filesystem::path(chosen));
  YARNO_TRY_ASSIGN(auto videos, direct_folder_media(chosen));
  std::vector<ChosenAnimeFile> files;
  files.reserve(videos.size());
  for (auto& video : videos) files.push_back({std::move(video.canonical_path), std::move(video.file_name), labels});
  return files;
}

// The blocking work of each task is made by these plain functions: GCC 12 copies a coroutine's
// parameters wrongly into lambdas made inside its body, and mishandles braced initializer lists
// there, so coroutine bodies make neither.

auto files_work(bool folder, std::string chosen) {
  // Copies `chosen` into the closure, so the work does not depend on the coroutine frame's
  // lifetime.
  return [folder, chosen = std::move(chosen)] { return folder ? chosen_folder(chosen) : chosen_file(chosen); };
}

// The search callable is built inside the work, on the blocking thread, from the client captured
// with the services.
auto build_work(AnimeImportServices s, std::vector<ChosenAnimeFile> files) {
  return [s = std::move(s), files = std::move(files)] {
    return build_anime_import_draft(anilist_search(s.anilist), files, *s.drafts, *s.clock);
  };
}

struct Confirmation {
  std::string draft_id;
  std::optional<std::string> proposal_id;
  std::vector<AnimeImportCorrection> corrections;
};

// The time is read when the work runs, not when the command was prepared.
auto confirm_work(AnimeImportServices s, Confirmation input) {
  return [s = std::move(s), input = std::move(input)] {
    return import_claimed_anime_draft(*s.drafts, *s.database, input.draft_id, input.proposal_id, input.corrections,
                                      s.clock->now());
  };
}

// `AnimeImportReceiptPresentation`.
Json receipt_json(std::uint32_t imported, Json first_episode) {
  Json out = Json::object();
  out["imported"] = imported;
  out["firstEpisode"] = std::move(first_episode);
  return out;
}

// Detached: the confirmation's reply does not wait for the character fetch, and a failure of the
// fetch does not reach it.
void start_character_fetch(const asio::any_io_executor& executor, const AnimeImportServices& s,
                           const database::AnimeImportReceipt& receipt) {
  asio::co_spawn(executor, refresh_imported_anime_characters(s.anilist, s.database, receipt, s.clock),
                 asio::detached);
}

// --- the tasks, each with its own copy of the services

asio::awaitable<Reply> preview_task(AnimeImportServices s, bool folder) {
  std::optional<std::string> chosen;
  if (folder) {
    chosen = co_await choose_folder(*s.file_chooser);
  } else {
    chosen = co_await choose_file(*s.file_chooser, video_file_filter());
  }
  // Nothing is read or stored when the learner dismisses the panel.
  if (!chosen) co_return null_reply();
  Result<std::vector<ChosenAnimeFile>> files = co_await blocking(files_work(folder, *chosen));
  if (!files.ok()) co_return fail(public_error(files.error()));
  // Draft errors such as a full store reach the front end through `public_error`.
  Result<Json> draft = co_await blocking(build_work(s, std::move(files).value()));
  if (!draft.ok()) co_return fail(public_error(draft.error()));
  co_return Reply(std::move(draft).value());
}

asio::awaitable<Reply> confirm_task(AnimeImportServices s, Confirmation input) {
  // Read before `input` is moved into the work; only a confirmation with a proposal has an AniList
  // entry to fetch characters for.
  const bool matched = input.proposal_id.has_value();
  Result<database::AnimeImportReceipt> receipt = co_await blocking(confirm_work(s, std::move(input)));
  if (!receipt.ok()) co_return fail(public_error(receipt.error()));
  if (matched) {
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    start_character_fetch(executor, s, *receipt);
  }
  Json first = nullptr;
  // An empty uid means the receipt names no first episode, and `firstEpisode` stays null.
  if (!receipt->first_episode_uid.empty()) {
    Reply page = co_await episode_detail_presentation_at_word_offset(s.database, receipt->first_episode_uid, 0,
                                                                      s.clock);
    // When the episode page fails, its failure is the answer in place of the receipt.
    if (!page.ok()) co_return page;
    first = std::move(page).value();
  }
  co_return Reply(receipt_json(receipt->imported, std::move(first)));
}

// --- argument decoding and binding

Result<std::vector<AnimeImportCorrection>, std::string> read_corrections(const Json& value) {
  // The list is bounded by `kMaxAnimeImportCorrections` (64) elements, each read by
  // `read_anime_import_correction`.
  return json::read_list<AnimeImportCorrection>(value, kMaxAnimeImportCorrections, read_anime_import_correction);
}

// `with_proposal` false leaves `proposal_id` empty, which makes `confirm_task` treat the import as
// unmatched.
Result<Confirmation, std::string> confirmation_arguments(std::string_view command, const Json& args,
                                                         bool with_proposal) {
  Confirmation out;
  YARNO_TRY_ASSIGN(out.draft_id, decode_argument<std::string>(command, args, "draftId", json::as_string));
  if (with_proposal) {
    YARNO_TRY_ASSIGN(out.proposal_id, decode_argument<std::string>(command, args, "proposalId", json::as_string));
  }
  YARNO_TRY_ASSIGN(out.corrections, decode_argument<std::vector<AnimeImportCorrection>>(command, args, "corrections",
                                                                                      read_corrections));
  return out;
}

Prepared prepare_preview_file(const AnimeImportServices& s, const Json&) {
  PreparedCommand command;
  // `false` selects a single file. The services are copied into the task so that it outlives the
  // dispatcher call.
  command.task = [s] { return preview_task(s, false); };
  return command;
}

Prepared prepare_preview_folder(const AnimeImportServices& s, const Json&) {
  PreparedCommand command;
  command.task = [s] { return preview_task(s, true); };
  return command;
}

Prepared prepare_confirm(const AnimeImportServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto input, confirmation_arguments(kConfirm, args, true));
  PreparedCommand command;
  // Matched and unmatched confirmations share `confirm_task`; only the presence of `proposal_id`
  // tells them apart.
  command.task = [s, input] { return confirm_task(s, input); };
  return command;
}

Prepared prepare_unmatched(const AnimeImportServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto input, confirmation_arguments(kUnmatched, args, false));
  PreparedCommand command;
  command.task = [s, input] { return confirm_task(s, input); };
  return command;
}

Prepared prepare_cancel(const AnimeImportServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto id, decode_argument<std::string>(kCancel, args, "draftId", json::as_string));
  // Cancellation needs no coroutine: it only takes the store's lock, and a draft held by a
  // confirmation fails it as busy.
  return blocking_command([s, id]() -> Result<Json> {
    YARNO_TRY(cancel_anime_import_draft(*s.drafts, id));
    return Json(nullptr);
  }, [](Json value) { return Reply(std::move(value)); });
}

}  // namespace

AnimeImportServices anime_import_services(const CommandServices& services) {
  AnimeImportServices out;
  // Without a managed state, the database, AniList client and draft store stay null, and
  // `complete` then fails every command.
  if (const auto& state = services.managed.state) {
    out.database = state->database;
    out.anilist = state->anilist;
    out.drafts = state->anime_import_drafts;
  }
  out.file_chooser = services.file_chooser;
  out.clock = services.clock;
  return out;
}

void add_anime_import_commands(Dispatcher& dispatcher, AnimeImportServices services) {
  using Prepare = Prepared (*)(const AnimeImportServices&, const Json&);
  const std::pair<std::string_view, Prepare> commands[] = {
      {kPreviewFile, prepare_preview_file}, {kPreviewFolder, prepare_preview_folder}, {kConfirm, prepare_confirm},
      {kUnmatched, prepare_unmatched},      {kCancel, prepare_cancel},
  };
  // One shared copy for all five handlers; each task later copies the services out of it.
  auto shared = std::make_shared<const AnimeImportServices>(std::move(services));
  for (const auto& [name, prepare] : commands) {
    dispatcher.add(name, [shared, prepare](const Json& args, const std::string&) -> Prepared {
      auto prepared = prepare(*shared, args);
      // A failed decoding is returned as it is, even when services are missing.
      if (prepared.ok() && !complete(*shared)) return generic_failure();
      return prepared;
    });
  }
}

}  // namespace yarno::app
