#pragma once
// Reads the elements of an anime release file name such as
// "[Group] Show Title - 05v2 (1080p) [ABCD1234].mkv": release group, title, season, part,
// release type (OVA, Movie, ...), episode numbers, release version, volume, year,
// resolution, checksum, other release tags (codec, source, audio) and disc extras.

#include <string>
#include <string_view>
#include <vector>

namespace yarno::integrations::anime_matching {

enum class ReleaseElementKind {
  release_group,
  title,
  season,
  part,
  release_type,
  episode_number,
  release_version,
  volume,
  year,
  video_resolution,
  checksum,
  release_tag,
  extra,  // a disc extra rather than an episode: NCOP, NCED, PV, CM, Menu, Preview, Bonus
};

struct ReleaseElement {
  ReleaseElementKind kind;
  // As written in the name, except for seasons and parts, whose number is given in
  // decimal digits ("Season II" gives "2"), and episode numbers, given without prefix or
  // version ("S01E05v2" gives "05").
  std::string text;

  friend bool operator==(const ReleaseElement&, const ReleaseElement&) = default;
};

// The elements in the order in which they stand in the name; one episode-number element
// per episode number ("01-02" gives two). The extension of a video file is ignored.
std::vector<ReleaseElement> parse_release_name(std::string_view file_name);

std::string_view release_element_kind_name(ReleaseElementKind kind);

// True when the text after the last '.' is mkv, mp4, m4v, mov, avi or webm, in any case.
bool has_video_extension(std::string_view file_name);

}  // namespace yarno::integrations::anime_matching
