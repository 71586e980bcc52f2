#pragma once
// The user's AniList list entry for one anime, as the list-state query and the progress save
// answer it, and its check into one plain value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "integrations/anilist/schema/decode.hpp"
#include "integrations/anilist/schema/media.hpp"

namespace yarno::integrations::anilist::schema {

enum class MediaListStatus : std::uint8_t { Planning, Current, Completed, Paused, Dropped, Repeating };

// "PLANNING", "CURRENT", ... as AniList writes them.
std::string_view media_list_status_text(MediaListStatus status);
// The exact wire text, else none.
std::optional<MediaListStatus> media_list_status_from_text(std::string_view text);

struct FuzzyDateNode {
  std::optional<std::int32_t> year, month, day;
  static Decoded<FuzzyDateNode> decode(const Json& value);
};

struct MediaListNode {
  std::optional<std::uint64_t> media_id;
  std::optional<std::uint64_t> user_id;
  std::optional<std::string> status;
  std::optional<std::uint32_t> progress;
  std::optional<std::uint32_t> repeat;
  std::optional<float> score;
  std::optional<FuzzyDateNode> started_at;
  std::optional<FuzzyDateNode> completed_at;
  static Decoded<MediaListNode> decode(const Json& value);
};

struct MediaListStateData {
  std::optional<MediaListNode> media_list;
  static Decoded<MediaListStateData> decode(const Json& value);
};

struct SaveMediaListEntryData {
  std::optional<MediaListNode> save_media_list_entry;
  static Decoded<SaveMediaListEntryData> decode(const Json& value);
};

// A partial date; a day comes only with a month.
struct FuzzyDate {
  std::uint16_t year = 0;
  std::optional<std::uint8_t> month;
  std::optional<std::uint8_t> day;
  friend bool operator==(const FuzzyDate&, const FuzzyDate&) = default;
};

struct MediaListState {
  MediaListStatus status = MediaListStatus::Planning;
  std::uint32_t progress = 0;
  std::uint32_t repeat = 0;
  std::optional<float> score;
  std::optional<FuzzyDate> started_on;
  std::optional<FuzzyDate> completed_on;
  friend bool operator==(const MediaListState&, const MediaListState&) = default;
};

Checked<MediaListState> media_list_node_state(MediaListNode node, std::uint64_t media_id, std::uint64_t user_id);
// None when the anime is not on the user's list.
Checked<std::optional<MediaListState>> media_list_state(MediaListStateData data, std::uint64_t media_id,
                                                        std::uint64_t user_id);
Checked<MediaListState> saved_media_list_state(SaveMediaListEntryData data, std::uint64_t media_id,
                                               std::uint64_t user_id);

}  // namespace yarno::integrations::anilist::schema
