#include <benchmark/benchmark.h>

#include <string>

#include "core/json.hpp"
#include "core/sha256.hpp"

namespace {

// An IPC argument record of the usual size: a few keys, a short list, Japanese text.
const std::string kRecord =
    R"({"episodeUid":"0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b","lineIndex":1234,"text":"今日はいい天気ですね。)"
    R"(散歩に行きましょうか。","wordOffsets":[0,2,3,5,7,10,12,14,16],"rating":"good","note":null,)"
    R"("weights":[0.212,1.2931,2.3065,8.2956,6.4133,0.8334,3.0194,0.001,1.8722,0.1666,0.796]})";

void BM_StrictParseIpcRecord(benchmark::State& state) {
  for (auto _ : state) {
    auto value = yarno::json::parse_strict(kRecord);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecord.size()));
}
BENCHMARK(BM_StrictParseIpcRecord);

// A subtitle file of an episode: about 400 lines of SubRip text, ~40 KB.
void BM_Sha256Subtitle(benchmark::State& state) {
  std::string subtitle;
  for (int i = 0; i < 400; ++i)
    subtitle += std::to_string(i + 1) + "\n00:01:02,345 --> 00:01:04,567\nこれはテストの字幕の一行です。\n\n";
  for (auto _ : state) benchmark::DoNotOptimize(yarno::sha256_hex(subtitle));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * subtitle.size()));
}
BENCHMARK(BM_Sha256Subtitle);

}  // namespace
