// The episode pages through the dispatcher, the window check, the runtime and the blocking
// pool: the library list of 24 episodes (targets under 10 ms) and the page of an episode with
// a 400-cue subtitle session, linked to an anime with characters (target under 50 ms).

#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "anime_lines.hpp"
#include "app/episode_commands.hpp"
#include "core/sha256.hpp"
#include "database/anime_catalogue.hpp"
#include "database/anime_characters.hpp"
#include "database/episodes.hpp"

namespace {

using namespace yarno;
using namespace yarno::app;

// Each call() spins the io_context until `answers` is nonzero, so both resolve and reject count.
// Reject also sets `failed`, which call() turns into a skipped run.
struct Answers final : Responder {
  int answers = 0;
  bool failed = false;
  void resolve(Json) override { ++answers; }
  void reject(std::string) override { ++answers, failed = true; }
};

// 24 episodes, 12 of them linked to one series, each with a 400-cue SRT file and session.
struct Library {
  // A fresh v4 uid in the folder name keeps this fixture's files apart from other runs' files. The
  // destructor removes the whole folder.
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("yarno-bench-library-" + new_uid_v4());
  asio::io_context io;
  EpisodeServices services;
  // Held in an optional so that it can be built in the constructor body from io's executor, once
  // the services are filled in.
  std::optional<Dispatcher> dispatcher;
  std::string linked_episode;

  Library() {
    std::filesystem::create_directories(folder);
    services.database = database::Database::open_in_memory().value();
    services.anilist_sync_lock = std::make_shared<AsyncMutex>();
    services.file_chooser = std::make_shared<ScriptedFileChooser>();
    services.clock = std::make_shared<SystemClock>();
    // A no-op, so commands that start the progress sync do no sync work during the timed calls.
    services.start_anilist_progress_sync = [] {};
    dispatcher.emplace(io.get_executor());
    add_episode_commands(*dispatcher, services);

    const auto lines = bench::anime_lines(400);
    std::string srt;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      char timing[64];
      // Cue i starts at i*3 seconds and lasts 2.5 s. For example, i=25 gives "00:01:15,000 -->
      // 00:01:17,500". The seconds field reaches at most 57+2=59, and the minutes reach at most 19
      // for 400 cues.
      std::snprintf(timing, sizeof timing, "00:%02zu:%02zu,000 --> 00:%02zu:%02zu,500", i * 3 / 60, i * 3 % 60,
                    i * 3 / 60, i * 3 % 60 + 2);
      srt += std::to_string(i + 1) + "\n" + timing + "\n" + lines[i] + "\n\n";
    }
    // Every episode below gets a file holding exactly these bytes, so this one digest is stored
    // for all of them.
    const std::string digest = sha256_hex(srt);

    database::AnimeImportInput input;
    input.display_title = "Sousou no Frieren";
    input.provider_key = "anilist";
    input.provider_media_id = "154587";
    input.confidence = 0.96;
    input.snapshot_json = R"({"title":{"primary":"Sousou no Frieren"},"format":"TV","episodes":28,)"
                          R"("coverImageUrl":"https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx154587.jpg"})";
    // Episodes 1 to 12 get small placeholder files on disk and are imported as one series.
    for (int i = 1; i <= 12; ++i) {
      auto video = folder / ("[SubsPlease] Sousou no Frieren - " + std::to_string(i) + " (1080p).mkv");
      std::ofstream(video) << "video";
      input.episodes.push_back({"Sousou no Frieren - " + std::to_string(i), video.native(), 1, std::to_string(i), "regular"});
    }
    // first_episode_uid is the episode whose detail page is benchmarked. series_uid links the
    // character catalogue to it.
    auto receipt = database::import_anime_draft(*services.database, input, services.clock->now()).value();
    linked_episode = receipt.first_episode_uid;
    std::vector<integrations::anime::CharacterMetadata> characters;
    // The ids come from the list size before each push: Frieren gets 176754 and Land gets 176762.
    // All nine have the main role.
    for (const char* name : {"Frieren", "Fern", "Stark", "Himmel", "Heiter", "Eisen", "Sein", "Übel", "Land"})
      characters.push_back({std::to_string(characters.size() + 176754), name, {}, integrations::anime::CharacterRole::main});
    (void)database::refresh_anime_character_catalog(*services.database, receipt.series_uid, "anilist", "154587",
                                                    characters, services.clock->now());
    // Episodes 13 to 24 are created with no series, so the listed episodes mix linked and unlinked
    // ones.
    for (int i = 13; i <= 24; ++i) {
      auto video = folder / ("[Erai-raws] Dandadan - " + std::to_string(i) + " [1080p].mkv");
      std::ofstream(video) << "video";
      (void)database::create_episode(*services.database, "Dandadan - " + std::to_string(i), video.native(),
                                     services.clock->now());
    }
    (void)services.database->with_connection([&](database::Connection& connection) -> Status {
      // All uids are read before any write, so the inserts and updates below never run while this
      // statement is still mid-step.
      YARNO_TRY_ASSIGN(auto episodes, connection.prepare("SELECT uid FROM immersion_episodes"));
      std::vector<std::string> ids;
      for (;;) {
        YARNO_TRY_ASSIGN(bool row, episodes.step());
        if (!row) break;
        YARNO_TRY_ASSIGN(auto id, episodes.column_text(0));
        ids.push_back(id);
      }
      for (const auto& id : ids) {
        // Each episode gets its own copy of the same 400-cue SRT, named by its uid.
        auto path = folder / (id + ".srt");
        std::ofstream(path, std::ios::binary) << srt;
        // Each episode gets its own new session row, and the UPDATE then points the episode at its
        // file, the digest and that session.
        const std::string session = new_uid_v7();
        YARNO_TRY(connection.execute(
            "INSERT INTO subtitle_sessions(uid,title,started_at,language_code) VALUES (?1,'bench','2026-06-01T10:00:00+00:00','ja')",
            session));
        YARNO_TRY(connection.execute(
            "UPDATE immersion_episodes SET subtitle_path=?2, subtitle_sha256=?3, session_uid=?4 WHERE uid=?1", id,
            path.native(), digest, session));
      }
      // Success status. The result of the whole with_connection call is discarded by the (void)
      // cast.
      return {};
    });
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Library() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // One dispatched command per call, timed from dispatch until its responder answers.
  void call(const std::string& name, Json args, benchmark::State& state) {
    auto responder = std::make_shared<Answers>();
    dispatcher->dispatch({name, "main", std::move(args), responder});
    // After an earlier run_one has run out of work, the io_context is stopped. Without restart,
    // run_one would return at once and the loop would never make progress.
    io.restart();
    while (responder->answers == 0) io.run_one();
    // A failure does not leave the timing loop. It only marks the run with an error.
    if (responder->failed) state.SkipWithError("the command failed");
  }
};

void BM_ListTwentyFourEpisodes(benchmark::State& state) {
  // The fixture is built outside the loop, so only the command itself is timed.
  Library library;
  for (auto _ : state) library.call("list_episodes", Json::object(), state);
}
BENCHMARK(BM_ListTwentyFourEpisodes)->Unit(benchmark::kMillisecond);

void BM_EpisodeDetailWith400CueSession(benchmark::State& state) {
  Library library;
  // The first episode of the imported series: it has a 400-cue session and a series with nine
  // characters.
  for (auto _ : state) library.call("get_episode_detail", {{"episodeId", library.linked_episode}}, state);
}
BENCHMARK(BM_EpisodeDetailWith400CueSession)->Unit(benchmark::kMillisecond);

}  // namespace
