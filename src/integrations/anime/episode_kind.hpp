#pragma once
// What a local episode file holds: a regular episode, a special (OVA, ONA, special) or a movie.

#include <optional>
#include <string_view>

namespace yarno::integrations::anime {

enum class AnimeEpisodeKind { regular, special, movie };

// "regular", "special" or "movie": the text used in IPC records and stored episode rows.
constexpr std::string_view episode_kind_text(AnimeEpisodeKind kind) {
  switch (kind) {
    case AnimeEpisodeKind::special: return "special";
    case AnimeEpisodeKind::movie: return "movie";
    case AnimeEpisodeKind::regular: break;
  }
  return "regular";
}

constexpr std::optional<AnimeEpisodeKind> parse_episode_kind(std::string_view text) {
  if (text == "regular") return AnimeEpisodeKind::regular;
  if (text == "special") return AnimeEpisodeKind::special;
  if (text == "movie") return AnimeEpisodeKind::movie;
  return std::nullopt;
}

}  // namespace yarno::integrations::anime
