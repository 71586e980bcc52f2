// A card with the line's audio from the study companion, page message to reply text, while
// headless mpv is paused on the line 図書館に行く, beside the bare run of the clip player over
// the same span (the same argument list, no checks, no store); target within 1.3× of it. Needs
// mpv, ffmpeg and the full JMdict.
//   build/bench/yarno_bench --benchmark_filter='SubtitleCard'

#include <benchmark/benchmark.h>

#include <algorithm>

#include <asio/io_context.hpp>

#include "app/bridge_message.hpp"
#include "app/episode_card_commands.hpp"
#include "integrations/mpv/audio_clip.hpp"
#include "integrations/mpv/child_process.hpp"
#include "japanese/dictionary.hpp"
#include "study_bench_rig.hpp"

namespace {

using namespace yarno;
using namespace yarno::app;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace mpv = yarno::integrations::mpv;

// Auto-pause stops at the end of the first line (2.5 s); its clip is 0.75–2.75 s.
const std::string kSubtitles =
    "1\n00:00:01,000 --> 00:00:02,500\n図書館に行く\n\n2\n00:00:04,000 --> 00:00:05,000\n明日また会いましょう\n";

// The text stays empty until the first answer arrives, and run_until polls exactly that. A failure
// is kept as its reply text too.
struct TextAnswer final : Responder {
  std::optional<std::string> text;
  void resolve(Json value) override { text = reply_text(Reply(std::move(value))); }
  void reject(std::string error) override { text = reply_text(Reply(fail(std::move(error)))); }
};

struct CardRig {
  fs::path dir = fs::temp_directory_path() / ("yarno-card-bench-" + new_uid_v4());
  fs::path video = dir / "[Yarno] Toshokan - 01 (720p).mkv";
  fs::path player = dir / "mpv-headless";
  fs::path media = dir / "data" / "card-media";
  std::string error;
  asio::io_context io;
  std::optional<Dispatcher> dispatcher;
  PlaybackServices services;
  std::shared_ptr<TextAnswer> layout = std::make_shared<TextAnswer>();
  std::string companion;
  std::string episode;

  CardRig() {
    // A key count under 1000 is taken as a reduced dictionary. The constructor returns with the
    // error set and no dispatcher, and the benchmark skips on that error before using anything
    // else.
    if (japanese::dictionary_index().key_count() < 1000) {
      error = "the full JMdict is needed (図書館 is cardable only there)";
      return;
    }
    // The study rig fills services and answers the new episode's id. Any failure text is kept as
    // the rig's error.
    auto made = bench::prepare_study_bench(dir, video, {"Toshokan 01", "/subs/toshokan-01.srt", kSubtitles}, services);
    if (!made.ok()) {
      error = made.error();
      return;
    }
    episode = made.value();
    // The dispatcher is created only now because both command sets added next take the prepared
    // services.
    dispatcher.emplace(io.get_executor());
    bench::add_study_bench_commands(*dispatcher, services);
    add_episode_card_commands(*dispatcher, {services.database, services.mpv, services.study,
                                            std::make_shared<PoisonableMutex>(), media, services.clock});
  }
  ~CardRig() {
    // The companion label is set only once the study became active. Ending the layout then waits
    // up to 10 s for the watch command's answer, which layout still holds.
    if (!companion.empty()) {
      send("exit_study_layout", Json::object(), companion);
      run_until([&] { return layout->text.has_value(); }, 10s);
    }
    // The dispatcher and the player go before the folder is removed.
    dispatcher.reset();
    services.mpv.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // The message as a page posts it, from the window `label`.
  std::shared_ptr<TextAnswer> send(const std::string& command, const Json& args, const std::string& label) {
    Json message = Json::object();
    message["cmd"] = command;
    message["args"] = args;
    auto answer = std::make_shared<TextAnswer>();
    // Each message gets its own answer object, so a late reply never overwrites another command's
    // text.
    deliver_message(*dispatcher, json::write(message), "yarno://app/index.html", label, kAppConfig, answer);
    return answer;
  }
  template <class Done>
  bool run_until(Done done, std::chrono::milliseconds limit = 30s) {
    // The context runs in 1 ms slices until done() holds or the limit passes. done() is checked
    // once more on return, so an answer that lands at the deadline still counts.
    auto deadline = std::chrono::steady_clock::now() + limit;
    io.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) io.run_one_for(1ms);
    return done();
  }
  std::optional<Json> call(const std::string& command, const Json& args, const std::string& label) {
    auto answer = send(command, args, label);
    // A timeout, an unreadable reply, or a reply without "ok" (an error) all give nullopt.
    if (!run_until([&] { return answer->text.has_value(); })) return std::nullopt;
    auto reply = json::parse_strict(*answer->text);
    if (!reply.ok() || !reply->contains("ok")) return std::nullopt;
    return (*reply)["ok"];
  }

  // Studies the episode until auto-pause holds the first line; answers the card's arguments
  // for 図書館 as the companion's form sends them.
  std::optional<Json> paused_card_args() {
    Json watch = Json::object();
    watch["episodeId"] = episode;
    watch["autoPause"] = true;
    layout = send("watch_episode_in_study_layout", watch, "main");
    // Waits for the study state to reach the Active phase and takes the companion window's label
    // from the study id.
    run_until([&] {
      auto held = *services.study->lock().value();
      if (!held || held->phase != StudyPhase::Active) return false;
      companion = companion_label(held->study_id);
      return true;
    });
    if (companion.empty()) return std::nullopt;
    std::string cue;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    // Polls the player until it reports paused with a string cueToken, which only happens once
    // auto-pause holds the first line. Each call can itself wait up to 30 s.
    while (cue.empty() && std::chrono::steady_clock::now() < deadline) {
      auto playback = call("get_mpv_playback", Json::object(), companion);
      if (playback && (*playback)["paused"] == true && (*playback)["cueToken"].is_string())
        cue = (*playback)["cueToken"].get<std::string>();
    }
    if (cue.empty()) return std::nullopt;
    Json analyse = Json::object();
    analyse["cueToken"] = cue;
    auto breakdown = call("analyze_current_subtitle_line", analyse, companion);
    if (!breakdown) return std::nullopt;
    // The first token whose surface is 図書館 supplies the lemma, reading and first meaning hint. The
    // card asks for audio and no deck, and having no such token gives nullopt.
    for (const Json& token : (*breakdown)["tokens"]) {
      if (token["surface"] != "図書館") continue;
      Json input = Json::object();
      input["cueToken"] = cue;
      input["tokenId"] = token["id"];
      input["expression"] = token["lemma"];
      input["reading"] = token["reading"];
      input["meaning"] = token["meaningHints"][0];
      input["includeAudio"] = true;
      input["deckUid"] = nullptr;
      Json args = Json::object();
      args["input"] = std::move(input);
      return args;
    }
    return std::nullopt;
  }

  // The word is unknown again: the card, its rows and its clip go.
  bool forget_card() {
    std::error_code ignored;
    // Errors are ignored, so a missing media folder simply yields no entries.
    for (const auto& entry : fs::directory_iterator(media, ignored)) fs::remove(entry.path(), ignored);
    // Attachments and sources are deleted before the cards they refer to, in one exec.
    return services.database
        ->with_connection([](database::Connection& connection) {
          return connection.exec(
              "DELETE FROM native_card_media_attachments; DELETE FROM native_card_sources; DELETE FROM native_cards;");
        })
        .ok();
  }
};

// For even sizes this takes the higher middle value; for example, 4 values give index 2.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void BM_CreateSubtitleCardWithAudioBesideBareClipRun(benchmark::State& state) {
  CardRig rig;
  if (!rig.error.empty()) return state.SkipWithError(rig.error.c_str());
  auto args = rig.paused_card_args();
  if (!args) return state.SkipWithError("the study did not pause on 図書館に行く");
  // The bare run: the clip player's own argument list over the same span (cue ± 250 ms), track 1.
  const fs::path bare_out = rig.dir / "bare.wav";
  // The span 750 to 2,750 ms is the first cue's 1,000 to 2,500 ms widened by 250 ms on each side.
  const auto bare_args = mpv::audio_clip_arguments(rig.player, 750, 2'750, "1", bare_out, rig.video);
  // Drops the argument list's first element, because spawn receives rig.player separately.
  const std::vector<std::string> bare_tail(bare_args.begin() + 1, bare_args.end());

  std::vector<double> command_ms, bare_ms;
  for (auto _ : state) {
    // Forgetting first makes every iteration import a new card, which the reply check requires as
    // imported 1.
    if (!rig.forget_card()) return state.SkipWithError("the card could not be forgotten");
    auto started = std::chrono::steady_clock::now();
    auto answer = rig.send("create_subtitle_card", *args, rig.companion);
    rig.run_until([&] { return answer->text.has_value(); });
    const double took = ms_since(started);
    if (!answer->text || !answer->text->starts_with(R"({"ok":{"imported":1)"))
      return state.SkipWithError(answer->text.value_or("no answer").c_str());
    command_ms.push_back(took);
    // With manual time only the command's duration counts for the iteration. The bare run is
    // recorded separately for the ratio.
    state.SetIterationTime(took / 1000);

    // Removing the old output means the exists check proves this run wrote the clip.
    fs::remove(bare_out);
    started = std::chrono::steady_clock::now();
    auto child = mpv::ChildProcess::spawn(rig.player, bare_tail, true);
    // Skips if the child cannot start, runs past 15 s, exits unsuccessfully or leaves no file.
    if (!child || !child->wait_for(15s, 1ms) || !child->succeeded() || !fs::exists(bare_out))
      return state.SkipWithError("the bare clip run failed");
    bare_ms.push_back(ms_since(started));
  }
  state.counters["command_ms"] = median(command_ms);
  state.counters["bare_clip_ms"] = median(bare_ms);
  // The ratio of medians is compared with the 1.3× target and is 0 when the bare median is 0.
  state.counters["ratio"] = median(bare_ms) > 0 ? median(command_ms) / median(bare_ms) : 0;
}
// UseManualTime makes the reported time the SetIterationTime values, and 15 iterations give each
// median 15 samples.
BENCHMARK(BM_CreateSubtitleCardWithAudioBesideBareClipRun)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
