/*
 * Turns the decoded list-entry answers into one checked MediaListState. The decode methods copy
 * the wire keys into optional fields. media_list_node_state then enforces every rule: matching
 * ids, a known status, bounded progress, repeat and score, and valid partial dates. The two public
 * entry points differ only in how they treat an absent entry. Any breach refuses with the
 * invalid-data failure rather than dropping a field.
 */
#include "integrations/anilist/schema/media_list.hpp"

#include <array>

namespace yarno::integrations::anilist::schema {

namespace {

// Both status conversions index this array by the enumerator value, so its order must stay that of
// MediaListStatus: Planning is 0 and Repeating is 5.
constexpr std::array<std::string_view, 6> kStatusTexts = {"PLANNING", "CURRENT", "COMPLETED",
                                                           "PAUSED",   "DROPPED", "REPEATING"};

AniListRequestError invalid() { return AniListRequestError::invalid_data(); }

// No node, or a node with all three parts absent, is no date. A month or a day without a year is
// refused. Example: a present year with month 13 is refused, and a year with a day but no month is
// refused, because a day needs a month.
Checked<std::optional<FuzzyDate>> fuzzy_date(const std::optional<FuzzyDateNode>& node) {
  if (!node) return std::optional<FuzzyDate>();
  if (!node->year) {
    if (node->month || node->day) return fail(invalid());
    return std::optional<FuzzyDate>();
  }
  if (*node->year < 1900 || *node->year > 3000) return fail(invalid());
  if (node->month && (*node->month < 1 || *node->month > 12)) return fail(invalid());
  if (node->day && (*node->day < 1 || *node->day > 31 || !node->month)) return fail(invalid());
  FuzzyDate date;
  // The casts cannot lose value, since the checks above bound the year to 1900..3000 and the month
  // and day to at most 31.
  date.year = static_cast<std::uint16_t>(*node->year);
  if (node->month) date.month = static_cast<std::uint8_t>(*node->month);
  if (node->day) date.day = static_cast<std::uint8_t>(*node->day);
  return std::optional<FuzzyDate>(date);
}

}  // namespace

std::string_view media_list_status_text(MediaListStatus status) {
  return kStatusTexts[static_cast<std::size_t>(status)];
}

// This is a linear search with an exact, case-sensitive match, so "current" gives none.
std::optional<MediaListStatus> media_list_status_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kStatusTexts.size(); ++i)
    if (kStatusTexts[i] == text) return static_cast<MediaListStatus>(i);
  return std::nullopt;
}

Decoded<FuzzyDateNode> FuzzyDateNode::decode(const Json& value) {
  FuzzyDateNode node;
  YARNO_FIELD(node.year, value, "year", std::int32_t, json::as_i32);
  YARNO_FIELD(node.month, value, "month", std::int32_t, json::as_i32);
  YARNO_FIELD(node.day, value, "day", std::int32_t, json::as_i32);
  return node;
}

Decoded<MediaListNode> MediaListNode::decode(const Json& value) {
  MediaListNode node;
  YARNO_FIELD(node.media_id, value, "mediaId", std::uint64_t, json::as_u64);
  YARNO_FIELD(node.user_id, value, "userId", std::uint64_t, json::as_u64);
  YARNO_FIELD(node.status, value, "status", std::string, json::as_string);
  YARNO_FIELD(node.progress, value, "progress", std::uint32_t, json::as_u32);
  YARNO_FIELD(node.repeat, value, "repeat", std::uint32_t, json::as_u32);
  YARNO_FIELD(node.score, value, "score", float, json::as_f32);
  YARNO_FIELD(node.started_at, value, "startedAt", FuzzyDateNode, FuzzyDateNode::decode);
  YARNO_FIELD(node.completed_at, value, "completedAt", FuzzyDateNode, FuzzyDateNode::decode);
  return node;
}

Decoded<MediaListStateData> MediaListStateData::decode(const Json& value) {
  MediaListStateData data;
  YARNO_FIELD(data.media_list, value, "MediaList", MediaListNode, MediaListNode::decode);
  return data;
}

Decoded<SaveMediaListEntryData> SaveMediaListEntryData::decode(const Json& value) {
  SaveMediaListEntryData data;
  YARNO_FIELD(data.save_media_list_entry, value, "SaveMediaListEntry", MediaListNode, MediaListNode::decode);
  return data;
}

Checked<MediaListState> media_list_node_state(MediaListNode node, std::uint64_t media_id, std::uint64_t user_id) {
  // The answer must describe the entry that was asked for. An absent id never equals the requested
  // one, so it is refused too.
  if (node.media_id != media_id || node.user_id != user_id) return fail(invalid());
  // Written as a negated range test so that NaN, which fails both comparisons, is refused as well;
  // an absent score is allowed.
  if (node.score && !(*node.score >= 0.0f && *node.score <= 100.0f)) return fail(invalid());
  std::optional<MediaListStatus> status = node.status ? media_list_status_from_text(*node.status) : std::nullopt;
  if (!status) return fail(invalid());
  // Progress and repeat are both required. For example, progress 100000 passes and 100001 is
  // refused.
  if (!node.progress || *node.progress > 100000) return fail(invalid());
  if (!node.repeat || *node.repeat > 10000) return fail(invalid());
  MediaListState state;
  state.status = *status;
  state.progress = *node.progress;
  state.repeat = *node.repeat;
  state.score = node.score;
  YARNO_TRY_ASSIGN(state.started_on, fuzzy_date(node.started_at));
  YARNO_TRY_ASSIGN(state.completed_on, fuzzy_date(node.completed_at));
  return state;
}

Checked<std::optional<MediaListState>> media_list_state(MediaListStateData data, std::uint64_t media_id,
                                                        std::uint64_t user_id) {
  // No entry in the answer means the anime is not on the user's list, which is not a failure.
  if (!data.media_list) return std::optional<MediaListState>();
  YARNO_TRY_ASSIGN(MediaListState state, media_list_node_state(std::move(*data.media_list), media_id, user_id));
  return std::optional<MediaListState>(state);
}

Checked<MediaListState> saved_media_list_state(SaveMediaListEntryData data, std::uint64_t media_id,
                                               std::uint64_t user_id) {
  // A save answer must return the saved entry, so its absence is refused rather than read as not
  // listed.
  if (!data.save_media_list_entry) return fail(invalid());
  return media_list_node_state(std::move(*data.save_media_list_entry), media_id, user_id);
}

}  // namespace yarno::integrations::anilist::schema
