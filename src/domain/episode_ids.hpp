#pragma once
// The two ids of a watched episode: the local episode of the library (the video file the learner
// plays) and the anime episode of the catalogue it is linked to. Both are UUID texts; distinct
// types keep them from being passed in each other's place.

#include <string>

namespace yarno::domain {

struct LocalEpisodeId {
  std::string value;
  friend bool operator==(const LocalEpisodeId&, const LocalEpisodeId&) = default;
};

struct AnimeEpisodeId {
  std::string value;
  friend bool operator==(const AnimeEpisodeId&, const AnimeEpisodeId&) = default;
};

}  // namespace yarno::domain
