#pragma once
// The user's four overlay colours (#RRGGBB texts) and their ASS form.

#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::integrations::mpv {

struct SubtitleOverlayStyle {
  std::string known_color = "#3fbf9b";
  std::string review_color = "#f5b940";
  std::string unknown_color = "#f97e6d";
  std::string furigana_color = "#ffffff";

  // Checks the colours in field order; the first bad one is "invalid import".
  Status validate() const;

  friend bool operator==(const SubtitleOverlayStyle&, const SubtitleOverlayStyle&) = default;
};

// Exactly "#" and six ASCII hexadecimal digits of either case, else "invalid import".
Status validate_hex_color(std::string_view color);

// "#RRGGBB" as "&H00BBGGRR&" in upper case, or "invalid import".
Result<std::string> ass_color(std::string_view color);

// {"knownColor","reviewColor","unknownColor","furiganaColor"} in this order, colours unchanged.
Json to_json(const SubtitleOverlayStyle& style);

// The style argument: that object (all four keys, strings, other keys ignored) or an array of
// exactly four strings in the same order. The error is a sentence for the command bridge.
// Colours are not validated here.
Result<SubtitleOverlayStyle, std::string> overlay_style_from_json(const Json& value);

}  // namespace yarno::integrations::mpv
