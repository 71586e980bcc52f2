#pragma once
// Which stored cover addresses may be shown for AniList media: secure addresses on AniList's
// own image host only.

#include <string_view>

namespace yarno::integrations::anilist::schema {

inline constexpr std::string_view kAniListCoverImageHost = "s4.anilist.co";

// True when the text is an accepted cover image address whose host is exactly AniList's
// image host; never fails.
bool is_anilist_cover_image_url(std::string_view text);

}  // namespace yarno::integrations::anilist::schema
