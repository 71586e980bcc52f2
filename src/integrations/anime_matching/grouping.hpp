#pragma once
// Turns chosen video files (their names and the names of the folders around them) into
// title groups, each with the text to search AniList with.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "integrations/anime/episode_kind.hpp"
#include "integrations/anime/media_search_query.hpp"

namespace yarno::integrations::anime_matching {

using anime::AnimeEpisodeKind;

inline constexpr std::size_t kMaxFolderLabels = 4;
inline constexpr std::size_t kMaxGroupedFiles = 24;

// Trimmed; 1 to 255 bytes, no '/', no '\', no control character; else InvalidImport.
Result<std::string> bounded_label(std::string_view text);

// One file to match: its name with extension, and up to four folder names, outermost first.
struct AnimeMatchFileInput {
  std::string file_name;
  std::vector<std::string> folder_labels;

  static Result<AnimeMatchFileInput> create(std::string_view file_name, const std::vector<std::string>& folder_labels);
};

struct ParsedAnimeFile {
  std::string title;                   // normalised and cleaned; empty for files left out
  std::optional<std::string> episode;  // canonical episode number
  std::size_t file_index = 0;
  std::optional<std::uint16_t> season;
  std::optional<std::uint16_t> part;
  bool title_from_folder = false;
  bool season_context = false;  // the season or the part is known
  AnimeEpisodeKind kind = AnimeEpisodeKind::regular;
  std::optional<std::uint16_t> year;  // a release year standing apart from the title: "Show (2019)"
  std::string written_title;          // the title as written, punctuation kept: "K-On!!"

  friend bool operator==(const ParsedAnimeFile&, const ParsedAnimeFile&) = default;
};

struct AnimeSearchGroup {
  anime::MediaSearchQuery query;
  std::vector<ParsedAnimeFile> files;  // in input order, at least one
};

// 1 to 24 files in; their groups ordered by title key out. Files that cannot be placed
// are left out: no title, no episode and no folder title, several episode numbers (a
// batch), or a disc extra. InvalidImport for a bad list, a bad extension, or a group
// title that is no valid search text.
Result<std::vector<AnimeSearchGroup>> group_media_files(const std::vector<AnimeMatchFileInput>& files);

}  // namespace yarno::integrations::anime_matching
