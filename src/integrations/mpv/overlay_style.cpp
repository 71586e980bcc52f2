/*
 * Checks the user's "#RRGGBB" colours, rewrites one into the ASS colour form, and carries the
 * four-colour style to and from JSON. Both validate and ass_color go through validate_hex_color,
 * so a colour that fails the check never reaches the byte reordering. overlay_style_from_json only
 * copies strings, so its result still has to pass validate or ass_color before use.
 */
#include "integrations/mpv/overlay_style.hpp"

namespace yarno::integrations::mpv {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

Status validate_hex_color(std::string_view color) {
  // The size test runs before color[0] is read, so an empty view is refused without indexing past
  // its end; a non-ASCII byte fails the digit test.
  if (color.size() != 7 || color[0] != '#') return AppError::InvalidImport;
  for (std::size_t i = 1; i < color.size(); ++i)
    if (!is_hex_digit(color[i])) return AppError::InvalidImport;
  return {};
}

Status SubtitleOverlayStyle::validate() const {
  // Stops at the first failing colour; every failure is the same "invalid import".
  for (const std::string* color : {&known_color, &review_color, &unknown_color, &furigana_color})
    YARNO_TRY(validate_hex_color(*color));
  return {};
}

Result<std::string> ass_color(std::string_view color) {
  YARNO_TRY(validate_hex_color(color));
  // ASS wants alpha, blue, green, red: "#3fbf9b" becomes "&H00" + "9b" + "bf" + "3f" + "&", and
  // upper-casing then gives "&H009BBF3F&".
  std::string out = "&H00";
  out.append(color.substr(5, 2));
  out.append(color.substr(3, 2));
  out.append(color.substr(1, 2));
  out.push_back('&');
  // Upper-casing leaves "&H" and "&" unchanged and normalises lower-case hex digits from the user.
  for (char& c : out) c = ascii_upper(c);
  return out;
}

Json to_json(const SubtitleOverlayStyle& style) {
  Json out = Json::object();
  out["knownColor"] = style.known_color;
  out["reviewColor"] = style.review_color;
  out["unknownColor"] = style.unknown_color;
  out["furiganaColor"] = style.furigana_color;
  return out;
}

Result<SubtitleOverlayStyle, std::string> overlay_style_from_json(const Json& value) {
  static const char* const kKeys[] = {"knownColor", "reviewColor", "unknownColor", "furiganaColor"};
  // A wrong-length array is refused before the type test, so its message names the length; for
  // example, three elements give "invalid length 3, expected 4 elements".
  if (value.is_array() && value.size() != 4)
    return fail("invalid length " + std::to_string(value.size()) + ", expected 4 elements");
  if (!value.is_array() && !value.is_object())
    return fail(std::string("invalid type: expected a map or a sequence"));
  SubtitleOverlayStyle style;
  std::string* fields[] = {&style.known_color, &style.review_color, &style.unknown_color,
                           &style.furigana_color};
  for (std::size_t i = 0; i < 4; ++i) {
    const Json* field = nullptr;
    if (value.is_array()) {
      // The array has exactly four elements here, so indices 0 to 3 stay in range.
      field = &value[i];
    } else if (auto it = value.find(kKeys[i]); it != value.end()) {
      field = &*it;
    }
    if (!field) return fail(std::string("missing field `") + kKeys[i] + "`");
    // For example, {"knownColor": 5} fails with "field `knownColor`: invalid type: expected a
    // string", and no later field is read.
    if (!field->is_string()) return fail(std::string("field `") + kKeys[i] + "`: invalid type: expected a string");
    *fields[i] = field->get<std::string>();
  }
  return style;
}

}  // namespace yarno::integrations::mpv
