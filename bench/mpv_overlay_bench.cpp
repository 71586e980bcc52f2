// Rendering the learning overlay at the size the subtitle store hands over at most with
// tokens: 800 styled cues carrying 6,000 tokens together.

#include <benchmark/benchmark.h>

#include "integrations/mpv/overlay.hpp"

namespace {

using namespace yarno::integrations::mpv;

// Even-indexed cues get 7 tokens and odd ones 8, so the 800 cues use 400×7 + 400×8 = 6,000 tokens
// and tokens_left reaches zero only at the last cue.
std::vector<StyledSubtitleCue> episode_cues() {
  const SubtitleStudyState states[] = {SubtitleStudyState::Known, SubtitleStudyState::Review,
                                       SubtitleStudyState::Unknown};
  std::vector<StyledSubtitleCue> cues;
  std::size_t tokens_left = 6000;
  for (std::size_t i = 0; i < 800; ++i) {
    StyledSubtitleCue cue;
    cue.cue = {"今日は学校で新しい友達と勉強しました", i * 2500, i * 2500 + 2000};
    std::size_t count = std::min<std::size_t>(tokens_left, i % 2 == 0 ? 7 : 8);
    tokens_left -= count;
    for (std::size_t t = 0; t < count; ++t) {
      std::optional<SubtitleStudyState> state;
      // Every token with t % 3 == 1 has no study state; the rest cycle Known, Review, Unknown by
      // (i + t) % 3.
      if (t % 3 != 1) state = states[(i + t) % 3];
      cue.tokens.push_back({"勉強", "べんきょう", t * 2, t * 2 + 2, state});
    }
    cues.push_back(std::move(cue));
  }
  return cues;
}

// The cues are built once, outside the timed loop, so only rendering is measured.
void BM_BuildOverlay800Cues6000Tokens(benchmark::State& state) {
  auto cues = episode_cues();
  SubtitleOverlayStyle style;
  for (auto _ : state) {
    auto ass = build_ass_with_style(cues, style);
    benchmark::DoNotOptimize(ass);
  }
}
BENCHMARK(BM_BuildOverlay800Cues6000Tokens)->Unit(benchmark::kMillisecond);

}  // namespace
