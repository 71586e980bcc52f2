#pragma once
// The search and details answers of AniList, and their conversion into the application's
// anime records. A conversion never repairs or cuts: any breach refuses the whole answer
// with the invalid-data failure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "integrations/anilist/request_error.hpp"
#include "integrations/anilist/schema/decode.hpp"
#include "integrations/anime/media_candidate.hpp"
#include "integrations/anime/provider_snapshot.hpp"

namespace yarno::integrations::anilist::schema {

struct TitleNode {
  std::optional<std::string> romaji, english, native;
  static Decoded<TitleNode> decode(const Json& value);
};

struct CoverImageNode {
  std::optional<std::string> large, medium;
  static Decoded<CoverImageNode> decode(const Json& value);
};

struct MediaNode {
  std::optional<std::uint64_t> id;
  std::optional<TitleNode> title;
  std::optional<std::string> format;
  std::optional<std::uint32_t> episodes;
  std::optional<std::string> description;
  std::optional<std::vector<std::optional<std::string>>> genres;
  std::optional<std::uint32_t> average_score;
  std::optional<std::uint32_t> season_year;
  std::optional<std::uint32_t> duration;
  std::optional<std::string> status;
  std::optional<bool> is_adult;
  std::optional<CoverImageNode> cover_image;
  static Decoded<MediaNode> decode(const Json& value);
};

struct SearchPage {
  std::optional<std::vector<std::optional<MediaNode>>> media;
  static Decoded<SearchPage> decode(const Json& value);
};

struct SearchData {
  std::optional<SearchPage> page;
  static Decoded<SearchData> decode(const Json& value);
};

struct MediaDetailsData {
  std::optional<MediaNode> media;
  static Decoded<MediaDetailsData> decode(const Json& value);
};

template <class T>
using Checked = Result<T, AniListRequestError>;

inline constexpr std::size_t kMaxSearchEntries = 20;
inline constexpr std::size_t kMaxGenres = 8;
inline constexpr std::size_t kGenreLimit = 40;
inline constexpr std::size_t kDescriptionLimit = 1200;

// One node as details; with `check_id`, its id must equal `expected_id`.
Checked<anime::MediaDetails> media_details_from_node(MediaNode node, bool check_id, std::uint64_t expected_id);
// The candidates of a search answer in answer order.
Checked<std::vector<anime::MediaCandidate>> search_media(SearchData data);

// A code of the format table, else none; never fails.
anime::MediaFormat media_format(const std::optional<std::string>& code);
// The display text of a status code; an unknown code fails.
Checked<std::optional<std::string>> media_status(const std::optional<std::string>& code);
Checked<std::vector<std::string>> media_genres(const std::optional<std::vector<std::optional<std::string>>>& genres);
// Markup spans dropped, white space folded; an empty result is absent.
Checked<std::optional<std::string>> media_description(const std::optional<std::string>& description);
// Refuses control characters, folds every run of white space into one space, trims, and
// refuses a result longer than `limit` characters.
Checked<std::string> normalize_media_text(std::string_view text, std::size_t limit);
Checked<std::optional<anime::CoverImageUrl>> anilist_cover_image_url(const std::optional<CoverImageNode>& cover);

}  // namespace yarno::integrations::anilist::schema
