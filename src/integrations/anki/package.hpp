#pragma once
// An Anki package: the collection it carries, read through a private temporary copy, and the
// media files its notes show, found through the package's media map.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "integrations/anki/records.hpp"
#include "integrations/anki/zip_archive.hpp"

namespace yarno::integrations::anki {

inline constexpr std::size_t kMaxCollectionBytes = 32 * 1024 * 1024;
inline constexpr std::size_t kMaxMediaManifestBytes = 1024 * 1024;
inline constexpr std::size_t kMaxMediaFileBytes = 2 * 1024 * 1024;

// Media file name as notes reference it -> name of the zip entry holding its bytes.
using AnkiMediaManifest = std::map<std::string, std::string, std::less<>>;

class AnkiMediaArchive {
 public:
  AnkiMediaArchive(ZipArchive archive, AnkiMediaManifest manifest)
      : archive_(std::move(archive)), manifest_(std::move(manifest)) {}
  const AnkiMediaManifest& manifest() const { return manifest_; }
  // The bytes of one media file (1 byte to 2 MiB), by the name notes use.
  Result<std::string> bytes(std::string_view media_name) const;

 private:
  ZipArchive archive_;
  AnkiMediaManifest manifest_;
};

// Reads the package's collection and maps its notes; without a mapping each note is mapped
// automatically. The collection is copied to a private file in the system's temporary folder
// (or `temp_folder`) for SQLite and removed again on every path.
Result<AnkiPackageContents> preview_anki_apkg_with_mapping(PackageBytes bytes,
                                                           const std::optional<AnkiPackageMapping>& mapping);
Result<AnkiPackageContents> preview_anki_apkg_with_mapping(PackageBytes bytes,
                                                           const std::optional<AnkiPackageMapping>& mapping,
                                                           const std::filesystem::path& temp_folder);

// Opens the package's media map. The archive refers to `bytes`, which must outlive it.
Result<AnkiMediaArchive> anki_media_archive(PackageBytes bytes);

}  // namespace yarno::integrations::anki
