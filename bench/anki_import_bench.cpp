// Previewing and importing a 10,000-note Anki package with 1,000 small pictures: the preview
// (read, mapping, duplicate filter) and the confirmation (read again, 1,000 images validated and
// written, one transaction), beside the bare read of the same package in the same run.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "../tests/integrations/anki/package_builder.hpp"
#include "../tests/support/card_images.hpp"
#include "app/anki_import.hpp"
#include "integrations/anki/package.hpp"

namespace {

using namespace yarno;

std::vector<std::uint8_t> package_with_pictures() {
  test::anki::CollectionBuilder builder;
  builder.note_type(1, {"Word", "Reading", "Meaning", "Sentence", "Picture"}).deck(1, "Japanese");
  test::anki::PackageParts parts;
  Json media = Json::object();
  for (int i = 0; i < 10000; ++i) {
    const bool picture = i % 10 == 0;
    const std::string name = "p" + std::to_string(i) + ".png";
    builder.note(1, {"<b>猫" + std::to_string(i) + "</b>", "ねこ", "cat &amp; kitten [sound:cat.mp3]",
                     "<div>猫がいる。</div>", picture ? "<img src=\"" + name + "\" alt=\"a cat\">" : ""});
    if (picture) {
      const std::string entry = std::to_string(i);
      media[entry] = name;
      parts.media_entries[entry] = testing::png_bytes(64, 48, 400);
    }
  }
  parts.collection = builder.bytes();
  parts.media_json = json::write(media);
  return test::anki::build_package(parts);
}

const std::vector<std::uint8_t>& package() {
  static const auto bytes = package_with_pictures();
  return bytes;
}

void BM_PreviewTenThousandNotePictures(benchmark::State& state) {
  (void)package();  // built once, outside the timing
  for (auto _ : state) {
    auto contents = integrations::anki::preview_anki_apkg_with_mapping(package(), std::nullopt);
    if (!contents.ok() || contents->cards.size() != 10000) state.SkipWithError("package not read");
    benchmark::DoNotOptimize(contents);
  }
}
BENCHMARK(BM_PreviewTenThousandNotePictures)->Unit(benchmark::kMillisecond);

// arg 0: the preview alone (it writes nothing, so one database serves every run); arg 1: the
// confirmation alone, on a fresh database and folder each time.
void BM_PreviewAndImportTenThousandNotePackage(benchmark::State& state) {
  const bool confirm = state.range(0) == 1;
  (void)package();
  const auto folder = std::filesystem::temp_directory_path() / ("yarno-bench-anki-" + std::to_string(::getpid()));
  auto database = database::Database::open_in_memory().value();
  for (auto _ : state) {
    if (confirm) {
      state.PauseTiming();
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      database = database::Database::open_in_memory().value();
      state.ResumeTiming();
      auto receipt = app::import_anki_package_bytes(*database, folder, package(), std::nullopt, std::nullopt, utc_now());
      if (!receipt.ok() || receipt->imported != 10000) state.SkipWithError("package not imported");
    } else {
      auto preview = app::build_anki_package_import_preview(*database, "draft", package(), std::nullopt);
      if (!preview.ok() || preview->importable != 10000) state.SkipWithError("package not previewed");
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PreviewAndImportTenThousandNotePackage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
