#include "app/card_media_pruning.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <optional>
#include <string>

#include "core/text.hpp"
#include "core/uuid.hpp"
#include "database/card_media.hpp"

namespace yarno::app {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> kPrunedExtensions = {"jpeg", "webp", "wav", "png", "jpg"};

// The stem of a candidate name, or none: a UUID stem and one of the extensions, exactly.
std::optional<std::string> candidate_stem(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  const std::string_view stem = std::string_view(name).substr(0, dot);
  if (!text::is_valid_utf8(name)) return std::nullopt;
  bool known = false;
  for (std::string_view e : kPrunedExtensions) known = known || e == extension;
  if (!known || !Uuid::parse(stem)) return std::nullopt;
  return std::string(stem);
}

fs::path canonical_or_same(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  return error ? path : canonical;
}

// The row's path names the entry when any of its two forms equals any of the entry's two.
bool names_entry(const fs::path& stored, const fs::path& entry) {
  const fs::path stored_canonical = canonical_or_same(stored);
  const fs::path entry_canonical = canonical_or_same(entry);
  return stored == entry || stored == entry_canonical || stored_canonical == entry ||
         stored_canonical == entry_canonical;
}

}  // namespace

Status prune_orphan_card_media_files(const fs::path& card_media_dir, database::Database& database) {
  return prune_orphan_card_media_files(card_media_dir, database, kMaxPruneLookups, standard_error_sink());
}

Status prune_orphan_card_media_files(const fs::path& card_media_dir, database::Database& database,
                                     std::size_t max_lookups, const DiagnosticSink& diagnostics) {
  std::error_code error;
  fs::directory_iterator entries(card_media_dir, error);
  if (error) return AppError::InvalidImport;
  std::size_t lookups = 0;
  for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
    if (error) break;  // the listing ended early; what was not seen waits for the next start
    const fs::path entry = card_media_dir / it->path().filename();
    const std::optional<std::string> stem = candidate_stem(it->path().filename().string());
    if (!stem) continue;
    if (lookups == max_lookups) return {};
    ++lookups;
    YARNO_TRY_ASSIGN(std::optional<std::string> stored,
                     database::native_card_media_file_path_for_uid(database, *stem));
    if (stored && names_entry(fs::path(*stored), entry)) continue;
    // unlink: a link goes, never its target, and a folder is not deleted. A vanished entry is
    // as good as deleted; one that cannot go must not keep the app from starting.
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
      const std::string reason = std::error_code(errno, std::generic_category()).message();
      diagnostics("Yarno card-media prune_skipped=" + entry.filename().string() + " reason=" + reason);
    }
  }
  return {};
}

}  // namespace yarno::app
