#include "integrations/mpv/cue_text_check.hpp"

#include "core/text.hpp"

namespace yarno::integrations::mpv {
namespace {

constexpr std::size_t kMaxLineChars = 500;

bool is_invisible(char32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || c == 0x2060 ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

bool cue_text_analyzable(std::string_view line) {
  auto chars = text::decode_utf8(line);
  if (!chars || chars->empty() || chars->size() > kMaxLineChars) return false;
  bool visible = false;
  for (char32_t c : *chars) {
    if (c == 0) return false;
    if (!is_invisible(c) && !text::is_white_space(c)) visible = true;
  }
  return visible;
}

}  // namespace yarno::integrations::mpv
