// A card's line audio for the card browser end to end through the bridge: a 1.5 MB WAV from
// the page message to the reply text (a JSON array of 1.5 million numbers); target under 100 ms.
//   build/bench/yarno_bench --benchmark_filter='NativeCardAudioReply'

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <asio/io_context.hpp>

#include "app/bridge_message.hpp"
#include "app/commands.hpp"
#include "core/uuid.hpp"

namespace {

using namespace yarno;
using namespace yarno::app;
namespace fs = std::filesystem;

// Keeps only the reply text's length and counts answers so the loop knows when the command
// finished. A rejection sets the size to 0, which fails the size check.
struct TextResponder final : Responder {
  std::size_t size = 0;
  int answers = 0;
  void resolve(Json value) override { size = reply_text(Reply(std::move(value))).size(); ++answers; }
  void reject(std::string text) override { size = 0; (void)text; ++answers; }
};

void BM_NativeCardAudioReply(benchmark::State& state) {
  // The random v4 suffix keeps separate runs from sharing a data folder.
  const fs::path folder = fs::temp_directory_path() / ("yarno-media-bench-" + new_uid_v4());
  fs::create_directories(folder / "card-media");
  asio::io_context io;
  auto app_state = std::make_shared<State>();
  app_state->database = database::Database::open(folder / "yarno.sqlite3").value();
  app_state->card_media_dir = folder / "card-media";
  Dispatcher dispatcher = make_dispatcher(io.get_executor(),
                                          CommandServices{{app_state, nullptr, nullptr},
                                                          std::make_shared<InMemoryPreferenceStore>(),
                                                          std::make_shared<SystemClock>(), nullptr});
  const std::string card = new_uid_v7(), audio = new_uid_v7();
  const fs::path wav = folder / "card-media" / (audio + ".wav");
  {
    // The file is 1,536,068 bytes filled with (i * 37) & 0xFF so the content is not all zero. The
    // loop's size check uses this same length as its floor.
    std::string bytes(1'536'068, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 37) & 0xFF);
    std::ofstream(wav, std::ios::binary) << bytes;
  }
  (void)app_state->database->with_connection([&](database::Connection& c) {
    // Seeds the rows the command reads: a session and an episode named as the attachment's
    // sources, the card, and an episode_audio attachment pointing at the WAV's absolute path. The
    // result is discarded.
    return c.exec(
        "INSERT INTO subtitle_sessions(uid,title,started_at) VALUES('s1','Ep 1','2026-01-01T00:00:00Z');"
        "INSERT INTO immersion_episodes(uid,display_title,media_path,created_at,updated_at) "
        "VALUES('e1','Ep 1','/a.mkv','t','t');"
        "INSERT INTO native_cards(uid,prompt,reading,answer,due_at,created_at,deck_uid,review_order) VALUES('" +
        card + "','図書館','としょかん','library','t','t','00000000-0000-4000-8000-000000000001',1);"
        "INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,source_episode_uid,"
        "source_session_uid,cue_start_ms,cue_end_ms,created_at) VALUES('" + audio + "','" + card +
        "','episode_audio','" + wav.string() + "','audio/wav','e1','s1',9750,11250,'t')");
  });
  auto responder = std::make_shared<TextResponder>();
  const std::string body = R"({"cmd":"browse_native_card_audio","args":{"cardId":")" + card +
                           R"(","attachmentId":")" + audio + R"("}})";
  for (auto _ : state) {
    const int before = responder->answers;
    deliver_message(dispatcher, body, "yarno://app/index.html", "main", kAppConfig, responder);
    // io.restart() is needed because the context is left stopped once it ran out of work. The loop
    // then runs one handler at a time until the answer count moves past the value taken before
    // delivery.
    io.restart();
    while (responder->answers == before) io.run_one();
    // A reply that carries the file as a JSON array of numbers has at least one character per
    // byte. Anything shorter, including a rejection's 0, is treated as a missing reply.
    if (responder->size < 1'536'068) state.SkipWithError("no audio in the reply");
  }
  state.counters["reply_bytes"] = static_cast<double>(responder->size);
  // Releases this function's hold on the state before the folder it lives in is removed.
  app_state.reset();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
BENCHMARK(BM_NativeCardAudioReply)->Unit(benchmark::kMillisecond);

}  // namespace
