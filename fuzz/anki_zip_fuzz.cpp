// libFuzzer target: any bytes as an Anki package, through the container, the collection
// reader and the media map. Built and run by scripts/fuzz-anki.sh, not by CMake.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "integrations/anki/package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace yarno::integrations::anki;
  PackageBytes bytes(data, size);
  if (auto archive = open_apkg_zip_archive(bytes); archive.ok()) {
    for (const auto& entry : archive->entries()) {
      auto opened = archive->open(entry.name);
      if (opened.ok()) (void)read_bounded_zip_file(*opened, opened->declared_size, 1 << 20);
    }
  }
  (void)preview_anki_apkg_with_mapping(bytes, std::nullopt);
  if (auto media = anki_media_archive(bytes); media.ok()) {
    for (const auto& [name, entry] : media->manifest()) (void)media->bytes(name);
  }
  return 0;
}
