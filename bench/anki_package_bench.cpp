// Reading a 10,000-note Anki package: container checks, inflating the collection, the private
// copy for SQLite and mapping every note.

#include <benchmark/benchmark.h>

#include "../tests/integrations/anki/package_builder.hpp"
#include "integrations/anki/package.hpp"

namespace {

using namespace yarno;

// Builds the package once with one note type of five fields, one deck and 10,000 notes. The first
// and last fields carry the index, so every note differs.
test::anki::Bytes ten_thousand_note_package() {
  test::anki::CollectionBuilder builder;
  builder.note_type(1, {"Word", "Reading", "Meaning", "Sentence", "Picture"}).deck(1, "Japanese");
  for (int i = 0; i < 10000; ++i)
    builder.note(1, {"<b>猫" + std::to_string(i) + "</b>", "ねこ", "cat &amp; kitten [sound:cat.mp3]",
                     "<div>猫がいる。</div>", "<img src=\"cat" + std::to_string(i) + ".png\" alt=\"a cat\">"});
  return test::anki::build_package({.collection = builder.bytes()});
}

void BM_PreviewTenThousandNotePackage(benchmark::State& state) {
  // The static local means the 10,000-note package is built only on the first call, and never
  // inside the timed loop.
  static const auto package = ten_thousand_note_package();
  for (auto _ : state) {
    auto contents = integrations::anki::preview_anki_apkg_with_mapping(package, std::nullopt);
    // A failed read, or any card count other than 10,000, marks the run as an error instead of
    // timing a partial read.
    if (!contents.ok() || contents->cards.size() != 10000) state.SkipWithError("package not read");
    benchmark::DoNotOptimize(contents);
  }
}
BENCHMARK(BM_PreviewTenThousandNotePackage)->Unit(benchmark::kMillisecond);

}  // namespace
