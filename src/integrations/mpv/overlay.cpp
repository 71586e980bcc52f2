/*
 * Turns styled subtitle cues into one ASS subtitle file for mpv. `build_ass_with_style` converts
 * the style into tag strings, extends each cue's end time with `persistent_display_ends`, and asks
 * `overlay_text` for each cue's body. `overlay_text` walks the cue's sorted tokens and builds two
 * lines, the visible text and a reading line shown above it only when some token carries a
 * reading. Invisible runs keep the two lines the same width, so each reading sits centred over its
 * word. User text goes through `escape_ass` so it cannot open tags.
 */
#include "integrations/mpv/overlay.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "core/text.hpp"

namespace yarno::integrations::mpv {

const std::string_view kOverlayHeader =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 1920\n"
    "PlayResY: 1080\n"
    "WrapStyle: 0\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
    "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Noto Sans CJK JP,58,&H00FFFFFF,&H00FFFFFF,&H001B1730,&H80000000,0,0,0,0,100,"
    "100,0,0,1,4,1,2,80,80,58,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

namespace {

// The text line's size (the style's Fontsize) and the reading's size and width.
constexpr double kTextSize = 58;
constexpr double kReadingSize = 30;
constexpr double kReadingScaleX = 86;
// Invisible and flattened to 1 % height, so the run keeps its width but adds no line height.
constexpr std::string_view kHidden = "{\\alpha&HFF&\\fscy1}";

// Only text that decodes as UTF-8 and contains an ideograph from the listed ranges counts;
// undecodable text has no kanji.
bool has_kanji(std::string_view word) {
  auto chars = text::decode_utf8(word);
  if (!chars) return false;
  return std::any_of(chars->begin(), chars->end(), [](char32_t c) {
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
  });
}

struct OverlayTags {
  std::string known;
  std::string review;
  std::string unknown;
  std::string furigana;
};

Result<OverlayTags> overlay_tags(const SubtitleOverlayStyle& style) {
  // The style is validated first, and `value()` on each colour relies on that check having passed.
  YARNO_TRY(style.validate());
  OverlayTags tags;
  tags.known = "{\\bord6\\c" + ass_color(style.known_color).value() + "}";
  tags.review = "{\\b1\\c" + ass_color(style.review_color).value() + "}";
  tags.unknown = "{\\u1\\c" + ass_color(style.unknown_color).value() + "}";
  tags.furigana = "{\\fs30\\fscx86\\c" + ass_color(style.furigana_color).value() + "}";
  return tags;
}

std::string_view opening_tag(const OverlayTags& tags, std::optional<SubtitleStudyState> state) {
  if (!state) return {};
  switch (*state) {
    case SubtitleStudyState::Known: return tags.known;
    case SubtitleStudyState::Review: return tags.review;
    case SubtitleStudyState::Unknown: return tags.unknown;
  }
  return {};
}

bool shows_reading(const SubtitleOverlayToken& token) {
  // Readings are shown only for Unknown words that contain kanji and whose reading is not blank
  // and differs from the surface text.
  return token.study_state == SubtitleStudyState::Unknown && has_kanji(token.text) && token.reading &&
         !text::trim(*token.reading).empty() && *token.reading != token.text;
}

// Characters one em wide in a Japanese font: CJK symbols, kana, ideographs, fullwidth forms.
bool is_full_width(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF01 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6);
}

// The number of characters when every one is full width.
std::optional<std::size_t> full_width_count(std::string_view word) {
  auto chars = text::decode_utf8(word);
  if (!chars || !std::all_of(chars->begin(), chars->end(), is_full_width)) return std::nullopt;
  return chars->size();
}

// Percentages and sizes in tags, independent of the process locale.
std::string decimal_text(double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  // If `to_chars` fails, the text is empty; otherwise trailing zeros and a bare point are removed,
  // so 50.00 becomes "50" and 33.28 stays "33.28".
  std::string_view out(buffer, ec == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
  while (out.ends_with('0')) out.remove_suffix(1);
  if (out.ends_with('.')) out.remove_suffix(1);
  return std::string(out);
}

// An invisible run `width` text-size units wide (one em of the text line is kTextSize units).
std::string blank_run(double width) {
  if (width <= 0) return {};
  // A one-em glyph is stretched horizontally to `width` / 58 of an em; a width of 29 gives
  // "\fscx50". `kHidden` loses its closing brace so the scale joins the same tag block.
  return std::string(kHidden.substr(0, kHidden.size() - 1)) + "\\fscx" + decimal_text(width * 100.0 / kTextSize) +
         "}\u4E00{\\r}";
}

// A word with its reading centred over it. Both lines give the word the same slot width: the
// wider of word and reading when both are full-width characters (their widths are then known
// in ems), else word and reading side by side, each line holding an invisible half of the
// other on both sides.
struct ReadingSlot {
  std::string text_line;
  std::string reading_line;
};

ReadingSlot reading_slot(const SubtitleOverlayToken& token, const OverlayTags& tags) {
  const std::string word = std::string(opening_tag(tags, token.study_state)) + escape_ass(token.text) + "{\\r}";
  const std::string reading = tags.furigana + escape_ass(*token.reading) + "{\\r}";
  auto word_chars = full_width_count(token.text);
  auto reading_chars = full_width_count(*token.reading);
  if (word_chars && reading_chars) {
    const double word_width = kTextSize * static_cast<double>(*word_chars);
    const double reading_width = kReadingSize * kReadingScaleX / 100.0 * static_cast<double>(*reading_chars);
    // A negative width gives an empty run, so only the narrower line is padded. For a 2-character
    // word and a 3-character reading, 116 against 77.4 units, only the reading gets about 19.3
    // units on each side.
    const std::string word_pad = blank_run((reading_width - word_width) / 2);
    const std::string reading_pad = blank_run((word_width - reading_width) / 2);
    return {word_pad + word + word_pad, reading_pad + reading + reading_pad};
  }
  // Half the reading width is `\fscx43`, so two hidden halves around the word add exactly one
  // reading width; the word's two `\fscx50` halves do the same on the reading line.
  const std::string half_reading = "{\\fs" + decimal_text(kReadingSize) + "\\fscx" +
                                   decimal_text(kReadingScaleX / 2) + "\\alpha&HFF&\\fscy1}" +
                                   escape_ass(*token.reading) + "{\\r}";
  const std::string half_word = std::string(opening_tag(tags, token.study_state)) +
                                "{\\alpha&HFF&\\fscy1\\fscx50}" + escape_ass(token.text) + "{\\r}";
  return {half_reading + word + half_reading, half_word + reading + half_word};
}

// The reading line's stand-in for text-line content that carries no reading: the same
// characters with the same tags, invisible and flattened, so both lines are equally wide.
std::string hidden_copy(std::string_view opening, std::string_view escaped) {
  if (escaped.empty()) return {};
  return std::string(opening) + std::string(kHidden) + std::string(escaped) + "{\\r}";
}

Result<std::string> overlay_text(const StyledSubtitleCue& styled, const OverlayTags& tags) {
  // A cue without tokens is its escaped plain text, with no reading line.
  if (styled.tokens.empty()) return escape_ass(styled.cue.text);
  auto decoded = text::decode_utf8(styled.cue.text);
  if (!decoded) return AppError::InvalidImport;
  const std::u32string& chars = *decoded;
  const std::u32string_view all(chars);
  const std::size_t count = chars.size();
  auto tokens = sorted_overlay_tokens(styled);

  std::string line;
  std::string reading;
  bool any_reading = false;
  std::size_t at = 0;
  for (const auto& token : tokens) {
    // Untouched text between tokens goes into the text line, and a hidden copy of it goes into the
    // reading line, so the columns stay aligned.
    if (at < token.span_start) {
      std::u32string_view gap = all.substr(at, token.span_start - at);
      line += escape_ass_chars(gap);
      reading += reading_gap(gap);
    }
    if (shows_reading(token)) {
      ReadingSlot slot = reading_slot(token, tags);
      line += slot.text_line;
      reading += slot.reading_line;
      any_reading = true;
    } else {
      std::string_view opening = opening_tag(tags, token.study_state);
      std::string escaped = escape_ass(token.text);
      line += std::string(opening) + escaped + "{\\r}";
      reading += hidden_copy(opening, escaped);
    }
    // Clamped to the character count, so a trailing gap is never read past the end of the text.
    at = std::min(token.span_end, count);
  }
  if (at < count) {
    line += escape_ass_chars(all.substr(at));
    reading += reading_gap(all.substr(at));
  }

  if (!any_reading) return line;
  // The reading line is placed above the text line, joined by an ASS hard line break.
  return reading + "\\N" + line;
}

}  // namespace

SubtitleOverlayToken overlay_token(const line_analysis::SubtitleToken& token, std::optional<SubtitleStudyState> state) {
  // A surface reading, when present, is used in place of the dictionary reading.
  return {token.surface, token.surface_reading ? token.surface_reading : token.reading, token.span_start,
          token.span_end, state};
}

// Hours are not wrapped and centiseconds are truncated: 3,723,456 ms becomes "1:02:03.45".
std::string ass_time(std::uint64_t ms) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%llu:%02llu:%02llu.%02llu",
                static_cast<unsigned long long>(ms / 3'600'000),
                static_cast<unsigned long long>((ms / 60'000) % 60),
                static_cast<unsigned long long>((ms / 1'000) % 60),
                static_cast<unsigned long long>((ms / 10) % 100));
  return buffer;
}

std::vector<std::uint64_t> persistent_display_ends(
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans) {
  std::vector<std::uint64_t> starts;
  starts.reserve(spans.size());
  for (const auto& span : spans) starts.push_back(span.first);
  // Starts are sorted and made unique, so `upper_bound` finds the next strictly later start even
  // when cues share a start.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<std::uint64_t> ends;
  ends.reserve(spans.size());
  for (const auto& [start, end] : spans) {
    auto next = std::upper_bound(starts.begin(), starts.end(), start);
    std::uint64_t next_start = next == starts.end() ? kFarDisplayEndMs : *next;
    // A cue stays on screen until the next later cue begins, or to `kFarDisplayEndMs` for the last
    // one: the spans (0,1000) and (5000,6000) end at 5000 and at the far end.
    ends.push_back(std::max(end, next_start));
  }
  return ends;
}

std::vector<SubtitleOverlayToken> sorted_overlay_tokens(const StyledSubtitleCue& cue) {
  const std::size_t count = text::scalar_count(cue.cue.text);
  std::vector<SubtitleOverlayToken> tokens;
  for (const auto& token : cue.tokens) {
    // Spans that are empty or reversed, spans that run past the text's scalar count, and
    // whitespace-only tokens are dropped.
    if (token.span_start < token.span_end && token.span_end <= count && !text::trim(token.text).empty())
      tokens.push_back(token);
  }
  // A stable sort by start, then end, keeps tokens with equal spans in their input order.
  std::stable_sort(tokens.begin(), tokens.end(), [](const auto& a, const auto& b) {
    return std::pair(a.span_start, a.span_end) < std::pair(b.span_start, b.span_end);
  });
  return tokens;
}

std::string escape_ass(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    switch (c) {
      // Backslash and braces become full-width characters, so ASS never reads user text as an
      // escape or a tag; line breaks become spaces, so one cue stays on one Dialogue line.
      case '\\': out += "\uFF3C"; break;
      case '{': out += "\uFF5B"; break;
      case '}': out += "\uFF5D"; break;
      case '\r':
      case '\n': out.push_back(' '); break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string escape_ass_chars(std::u32string_view chars) { return escape_ass(text::encode_utf8(chars)); }

std::string reading_gap(std::u32string_view chars) { return hidden_copy({}, escape_ass_chars(chars)); }

Result<std::string> build_ass_with_style(const std::vector<StyledSubtitleCue>& cues,
                                         const SubtitleOverlayStyle& style) {
  YARNO_TRY_ASSIGN(OverlayTags tags, overlay_tags(style));
  // The style is checked before the count, so a bad colour is reported even for an oversized cue
  // list.
  if (cues.size() > kMaxOverlayCues) return AppError::InvalidImport;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  spans.reserve(cues.size());
  for (const auto& styled : cues) spans.emplace_back(styled.cue.start_ms, styled.cue.end_ms);
  // End times are computed over all cues at once, because each end depends on the other cues'
  // starts.
  auto ends = persistent_display_ends(spans);

  std::string out(kOverlayHeader);
  for (std::size_t i = 0; i < cues.size(); ++i) {
    YARNO_TRY_ASSIGN(std::string body, overlay_text(cues[i], tags));
    out += "Dialogue: 0,";
    out += ass_time(cues[i].cue.start_ms);
    out += ',';
    out += ass_time(ends[i]);
    out += ",Default,,0,0,0,,";
    out += body;
    out.push_back('\n');
  }
  return out;
}

}  // namespace yarno::integrations::mpv
