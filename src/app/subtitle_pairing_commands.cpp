/*
 * Registers three commands that share one flow: decode the episode id, optionally check the study
 * slot, ask for an SRT file with the open panel, then validate, read and store it on the pool.
 * Each ends with the episode detail page at word offset 0. The Pairing value fixed at registration
 * selects the store step in store_chosen_file. All handlers share one const shared_ptr of
 * services; when any service is missing, the id is still decoded but the task answers Busy.
 */
#include "app/subtitle_pairing_commands.hpp"

#include <utility>

#include "app/episode_commands.hpp"
#include "database/episodes.hpp"
#include "database/subtitle_sessions.hpp"
#include "integrations/mpv/local_files.hpp"

namespace yarno::app {

namespace {

namespace mpv = integrations::mpv;

enum class Pairing { Pair, Replace, Relink };

constexpr std::string_view kPair = "pair_episode_subtitles";
constexpr std::string_view kReplace = "replace_episode_subtitles";
constexpr std::string_view kRelink = "relink_episode_subtitles";

// All four services are required. A missing managed state leaves database and study empty, so this
// fails.
bool complete(const SubtitlePairingServices& s) { return s.database && s.study && s.file_chooser && s.clock; }

// The chosen file checked and read (every path failure is "invalid import"), then the store
// step of the command; the replacement checks the study slot once more right before it.
Status store_chosen_file(const SubtitlePairingServices& s, Pairing kind, std::string_view episode_id,
                         std::string_view chosen) {
  // A path failure becomes InvalidImport here; a read failure on the next line returns its own
  // error.
  YARNO_TRY_ASSIGN(auto file, mpv::validated_local_file(chosen, mpv::kSubtitleExtensions, AppError::InvalidImport));
  YARNO_TRY_ASSIGN(std::string text, mpv::read_local_subtitle(file.canonical_path));
  // The canonical path is stored, not the text the panel returned.
  const std::string path = file.canonical_path.string();
  const UtcTime now = s.clock->now();
  switch (kind) {
    case Pairing::Pair:
      return database::write_episode_subtitles(*s.database, episode_id, path, text, now,
                                               database::SubtitleWrite::FirstPairing);
    case Pairing::Replace:
      // Repeated on the pool because a study session may have started while the panel was open.
      YARNO_TRY(ensure_no_study(*s.study));
      return database::write_episode_subtitles(*s.database, episode_id, path, text, now,
                                               database::SubtitleWrite::Replacement);
    case Pairing::Relink:
      return database::relink_episode_subtitles(*s.database, episode_id, path, text, now);
  }
  // Reached only for a value outside the three enumerators.
  return AppError::InvalidImport;
}

// Owns copies of the services, id and path, so the pool work holds no reference into the
// coroutine's frame.
auto store_work(SubtitlePairingServices s, Pairing kind, std::string episode_id, std::string chosen) {
  return [s = std::move(s), kind, episode_id = std::move(episode_id), chosen = std::move(chosen)] {
    return store_chosen_file(s, kind, episode_id, chosen);
  };
}

asio::awaitable<Reply> pairing_task(SubtitlePairingServices s, Pairing kind, std::string episode_id) {
  if (kind == Pairing::Replace) {
    // Checked before the panel opens, so an occupied study slot refuses without asking for a file.
    Status free = ensure_no_study(*s.study);
    if (!free.ok()) co_return fail(public_error(free.error()));
  }
  std::optional<std::string> chosen = co_await choose_file(*s.file_chooser, subtitle_file_filter());
  // Closing the panel without a choice answers null and writes nothing.
  if (!chosen) co_return Reply(Json(nullptr));
  Status stored = co_await blocking(store_work(s, kind, episode_id, *chosen));
  if (!stored.ok()) co_return fail(public_error(stored.error()));
  co_return co_await episode_detail_presentation_at_word_offset(s.database, episode_id, 0, s.clock);
}

PreparedCommand failing_task() {
  PreparedCommand command;
  // Stands in when services are missing; the task answers a public Busy error.
  command.task = []() -> asio::awaitable<Reply> { co_return fail(public_error(AppError::Busy)); };
  return command;
}

}  // namespace

FileFilter subtitle_file_filter() { return FileFilter{"SubRip subtitles", {"srt"}}; }

SubtitlePairingServices subtitle_pairing_services(const CommandServices& services) {
  SubtitlePairingServices out;
  if (const auto& state = services.managed.state) {
    out.database = state->database;
    out.study = state->study;
  }
  out.file_chooser = services.file_chooser;
  out.clock = services.clock;
  return out;
}

void add_subtitle_pairing_commands(Dispatcher& dispatcher, SubtitlePairingServices services) {
  auto shared = std::make_shared<const SubtitlePairingServices>(std::move(services));
  for (auto [name, kind] : {std::pair{kPair, Pairing::Pair}, std::pair{kReplace, Pairing::Replace},
                            std::pair{kRelink, Pairing::Relink}}) {
    // Each handler captures its own name, used in argument errors, and its kind; all three share
    // the same services pointer.
    dispatcher.add(name, [shared, name, kind](const Json& args, const std::string&) -> Result<PreparedCommand, std::string> {
      YARNO_TRY_ASSIGN(auto id, decode_argument<std::string>(name, args, "episodeId", json::as_string));
      // The id is decoded first, so a bad argument is reported even when services are missing.
      if (!complete(*shared)) return failing_task();
      PreparedCommand command;
      // pairing_task takes the services by value, so each run gets its own copy.
      command.task = [shared, kind, id] { return pairing_task(*shared, kind, id); };
      return command;
    });
  }
}

}  // namespace yarno::app
