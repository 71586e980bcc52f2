/*
 * Decodes AniList media answers into lenient nodes, then checks them and turns them into anime
 * details and search candidates. media_details_from_node does the shared check: it refuses adult
 * or unmarked media, ids outside 1 to 2147483647, bad episode counts and out-of-range numbers. It
 * also runs the cover, description, genre and status helpers, each of which returns InvalidData on
 * anything unusable. search_media applies it to every entry of a search page and also refuses
 * repeated ids.
 */
#include "integrations/anilist/schema/media.hpp"

#include <unordered_set>

#include "core/text.hpp"
#include "integrations/anilist/cover_image_host.hpp"

namespace yarno::integrations::anilist::schema {

namespace {

constexpr std::uint64_t kMaxAniListId = 2147483647;

AniListRequestError invalid() { return AniListRequestError::invalid_data(); }

// An absent value always passes, and a present one must lie in the closed range: within(100, 0,
// 100) is true and within(101, 0, 100) is false.
bool within(const std::optional<std::uint32_t>& value, std::uint32_t low, std::uint32_t high) {
  return !value || (*value >= low && *value <= high);
}

}  // namespace

Decoded<TitleNode> TitleNode::decode(const Json& value) {
  TitleNode node;
  YARNO_FIELD(node.romaji, value, "romaji", std::string, json::as_string);
  YARNO_FIELD(node.english, value, "english", std::string, json::as_string);
  YARNO_FIELD(node.native, value, "native", std::string, json::as_string);
  return node;
}

Decoded<CoverImageNode> CoverImageNode::decode(const Json& value) {
  CoverImageNode node;
  YARNO_FIELD(node.large, value, "large", std::string, json::as_string);
  YARNO_FIELD(node.medium, value, "medium", std::string, json::as_string);
  return node;
}

Decoded<MediaNode> MediaNode::decode(const Json& value) {
  MediaNode node;
  using Genres = std::vector<std::optional<std::string>>;
  YARNO_FIELD(node.id, value, "id", std::uint64_t, json::as_u64);
  YARNO_FIELD(node.title, value, "title", TitleNode, TitleNode::decode);
  YARNO_FIELD(node.format, value, "format", std::string, json::as_string);
  YARNO_FIELD(node.episodes, value, "episodes", std::uint32_t, json::as_u32);
  YARNO_FIELD(node.description, value, "description", std::string, json::as_string);
  YARNO_FIELD(node.genres, value, "genres", Genres,
              [](const Json& list) { return nullable_list<std::string>(list, json::as_string); });
  YARNO_FIELD(node.average_score, value, "averageScore", std::uint32_t, json::as_u32);
  YARNO_FIELD(node.season_year, value, "seasonYear", std::uint32_t, json::as_u32);
  YARNO_FIELD(node.duration, value, "duration", std::uint32_t, json::as_u32);
  YARNO_FIELD(node.status, value, "status", std::string, json::as_string);
  YARNO_FIELD(node.is_adult, value, "isAdult", bool, json::as_bool);
  YARNO_FIELD(node.cover_image, value, "coverImage", CoverImageNode, CoverImageNode::decode);
  return node;
}

Decoded<SearchPage> SearchPage::decode(const Json& value) {
  SearchPage page;
  using Entries = std::vector<std::optional<MediaNode>>;
  YARNO_FIELD(page.media, value, "media", Entries,
              [](const Json& list) { return nullable_list<MediaNode>(list, MediaNode::decode); });
  return page;
}

Decoded<SearchData> SearchData::decode(const Json& value) {
  SearchData data;
  YARNO_FIELD(data.page, value, "Page", SearchPage, SearchPage::decode);
  return data;
}

Decoded<MediaDetailsData> MediaDetailsData::decode(const Json& value) {
  MediaDetailsData data;
  YARNO_FIELD(data.media, value, "Media", MediaNode, MediaNode::decode);
  return data;
}

anime::MediaFormat media_format(const std::optional<std::string>& code) {
  if (!code) return anime::MediaFormat::none;
  return anime::media_format_from_provider(*code);
}

Checked<std::optional<std::string>> media_status(const std::optional<std::string>& code) {
  // Known status codes map to display text; an absent code stays absent, and an unknown code
  // refuses the media instead of passing through.
  if (!code) return std::optional<std::string>();
  static constexpr std::pair<std::string_view, std::string_view> kStatuses[] = {
      {"FINISHED", "Finished"},
      {"RELEASING", "Releasing"},
      {"NOT_YET_RELEASED", "Not yet released"},
      {"CANCELLED", "Cancelled"},
      {"HIATUS", "Hiatus"},
  };
  for (auto [wire, display] : kStatuses)
    if (*code == wire) return std::optional<std::string>(std::string(display));
  return fail(invalid());
}

Checked<std::string> normalize_media_text(std::string_view text, std::size_t limit) {
  // Works in two passes. The first refuses invalid UTF-8 and any control character other than tab,
  // newline and carriage return. The second collapses each run of white space into one space and
  // drops leading and trailing white space.
  auto scalars = text::decode_utf8(text);
  if (!scalars) return fail(invalid());
  for (char32_t c : *scalars)
    if (text::is_control(c) && c != U'\t' && c != U'\n' && c != U'\r') return fail(invalid());
  std::string out;
  out.reserve(text.size());
  std::size_t count = 0;
  bool pending_space = false;
  for (char32_t c : *scalars) {
    if (text::is_white_space(c)) {
      // A space is queued only once some text has been written, and it is written only before the
      // next non-space character, so trailing white space never appears; "  a \n b  " becomes "a
      // b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      ++count;
      pending_space = false;
    }
    text::append_utf8(out, c);
    // The limit counts code points written, spaces included, not bytes; the text fails as soon as
    // the count passes it.
    if (++count > limit) return fail(invalid());
  }
  return out;
}

Checked<std::vector<std::string>> media_genres(const std::optional<std::vector<std::optional<std::string>>>& genres) {
  std::vector<std::string> out;
  if (!genres) return out;
  // Too many entries, a null entry, a genre that is empty after normalising, or one matching an
  // earlier genre ignoring ASCII case refuses the whole media.
  if (genres->size() > kMaxGenres) return fail(invalid());
  for (const auto& entry : *genres) {
    if (!entry) return fail(invalid());
    YARNO_TRY_ASSIGN(std::string genre, normalize_media_text(*entry, kGenreLimit));
    if (genre.empty()) return fail(invalid());
    for (const auto& earlier : out)
      if (text::ascii_iequal(earlier, genre)) return fail(invalid());
    out.push_back(std::move(genre));
  }
  return out;
}

Checked<std::optional<std::string>> media_description(const std::optional<std::string>& description) {
  if (!description) return std::optional<std::string>();
  std::string plain;
  plain.reserve(description->size());
  bool in_span = false;
  // Drops everything from each < through the next > and writes one space in place of the closing
  // >, so neighbouring words stay apart; an unclosed < drops the rest of the text.
  for (char c : *description) {
    if (in_span) {
      if (c == '>') {
        plain.push_back(' ');
        in_span = false;
      }
    } else if (c == '<') {
      in_span = true;
    } else {
      plain.push_back(c);
    }
  }
  YARNO_TRY_ASSIGN(std::string text, normalize_media_text(plain, kDescriptionLimit));
  // A description that normalises to nothing is treated as absent, not as empty text.
  if (text.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

Checked<std::optional<anime::CoverImageUrl>> anilist_cover_image_url(const std::optional<CoverImageNode>& cover) {
  if (!cover) return std::optional<anime::CoverImageUrl>();
  // large is preferred and medium is used only when large is absent, so a bad large address fails
  // even when medium is good.
  const std::optional<std::string>& candidate = cover->large ? cover->large : cover->medium;
  if (!candidate) return std::optional<anime::CoverImageUrl>();
  if (!is_anilist_cover_image_url(*candidate)) return fail(invalid());
  auto url = anime::CoverImageUrl::create(*candidate);
  if (!url.ok()) return fail(invalid());
  return std::optional<anime::CoverImageUrl>(std::move(url).value());
}

Checked<anime::MediaDetails> media_details_from_node(MediaNode node, bool check_id, std::uint64_t expected_id) {
  // A missing isAdult flag refuses the media just as true does.
  if (node.is_adult != false) return fail(invalid());
  if (!node.id || *node.id < 1 || *node.id > kMaxAniListId) return fail(invalid());
  if (check_id && *node.id != expected_id) return fail(invalid());
  if (!node.title) return fail(invalid());
  // A present episode count must be between 1 and 100000; an absent one stays absent.
  if (node.episodes && (*node.episodes < 1 || *node.episodes > 100000)) return fail(invalid());
  auto title = anime::MediaTitle::create(std::move(node.title->romaji), std::move(node.title->english),
                                         std::move(node.title->native));
  if (!title.ok()) return fail(invalid());
  anime::MediaDetails details{std::move(title).value()};
  details.provider_media_id = std::to_string(*node.id);
  details.format = media_format(node.format);
  details.episode_count = node.episodes;
  YARNO_TRY_ASSIGN(details.cover_image_url, anilist_cover_image_url(node.cover_image));
  YARNO_TRY_ASSIGN(details.description, media_description(node.description));
  YARNO_TRY_ASSIGN(details.genres, media_genres(node.genres));
  if (!within(node.average_score, 0, 100) || !within(node.season_year, 1900, 2100) ||
      !within(node.duration, 1, 600))
    return fail(invalid());
  details.average_score = node.average_score;
  details.season_year = node.season_year;
  details.duration_minutes = node.duration;
  YARNO_TRY_ASSIGN(details.status, media_status(node.status));
  return details;
}

Checked<std::vector<anime::MediaCandidate>> search_media(SearchData data) {
  if (!data.page || !data.page->media) return fail(invalid());
  auto& entries = *data.page->media;
  if (entries.size() > kMaxSearchEntries) return fail(invalid());
  std::vector<anime::MediaCandidate> out;
  out.reserve(entries.size());
  std::unordered_set<std::string> seen;
  for (auto& entry : entries) {
    if (!entry) return fail(invalid());
    // check_id is false because search entries are not tied to one expected id; each entry is
    // moved out of the page.
    YARNO_TRY_ASSIGN(anime::MediaDetails details, media_details_from_node(std::move(*entry), false, 0));
    // A repeated provider id anywhere in the page refuses the whole search instead of dropping the
    // repeat.
    if (!seen.insert(details.provider_media_id).second) return fail(invalid());
    out.push_back(anime::MediaCandidate{std::move(details.provider_media_id), std::move(details.title),
                                        std::move(details.cover_image_url), details.episode_count,
                                        details.format});
  }
  return out;
}

}  // namespace yarno::integrations::anilist::schema
