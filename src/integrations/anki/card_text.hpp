#pragma once
// Turning note field HTML into plain card text, and finding the image a field shows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "integrations/anki/records.hpp"

namespace yarno::integrations::anki {

inline constexpr std::size_t kMaxCardTextScalars = 2000;
inline constexpr std::size_t kMaxAltTextScalars = 256;
inline constexpr std::size_t kMaxMediaNameBytes = 255;

// Plain card text from field HTML, and the reading its furigana give.
struct CleanedField {
  std::string text;
  std::optional<std::string> furigana_reading;  // none when the field has no furigana
};

// Sound tags removed, cloze deletions resolved to their answers, HTML tags removed (inline tags
// without a space, <ruby> as furigana), entities decoded, white space collapsed, furigana taken
// apart. Fails with "invalid import" on a control character; the length is the caller's check.
Result<CleanedField> clean_card_field(std::string_view html);

// The text of `clean_card_field`, failing also past 2,000 characters.
Result<std::string> clean_card_text(std::string_view html);

// "&nbsp;", "&amp;", "&lt;", "&gt;", "&quot;", "&#39;", each replaced over the whole text,
// in this order.
std::string decode_basic_entities(std::string_view text);

// Splits at runs of White_Space and joins the pieces with single spaces (which also trims).
// The text must be valid UTF-8.
std::string collapse_white_space(std::string_view text);

// The quoted value of a 3-letter attribute in the text of one tag; unquoted values are
// never taken.
std::optional<std::string_view> tag_attribute(std::string_view tag, std::string_view name);

// 1 to 255 bytes, no slash, backslash or NUL, not starting with '.'.
bool valid_media_name(std::string_view name);

// The first <img> of the field, when its quoted src is a valid media name.
std::optional<ImageReference> first_image_reference_on_side(std::string_view html, CardSide side);

}  // namespace yarno::integrations::anki
