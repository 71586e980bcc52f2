#include "integrations/mpv/overlay.hpp"

#include <algorithm>
#include <cstdio>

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

constexpr char32_t kIdeographicSpace = U'\u3000';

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
  return token.study_state == SubtitleStudyState::Unknown && has_kanji(token.text) && token.reading &&
         !text::trim(*token.reading).empty() && *token.reading != token.text;
}

Result<std::string> overlay_text(const StyledSubtitleCue& styled, const OverlayTags& tags) {
  if (styled.tokens.empty()) return escape_ass(styled.cue.text);
  auto decoded = text::decode_utf8(styled.cue.text);
  if (!decoded) return AppError::InvalidImport;
  const std::u32string& chars = *decoded;
  const std::u32string_view all(chars);
  const std::size_t count = chars.size();
  auto tokens = sorted_overlay_tokens(styled);

  std::string line;
  std::string reading;
  std::size_t text_at = 0;
  std::size_t reading_at = 0;
  for (const auto& token : tokens) {
    if (text_at < token.span_start) line += escape_ass_chars(all.substr(text_at, token.span_start - text_at));
    line += opening_tag(tags, token.study_state);
    line += escape_ass(token.text);
    line += "{\\r}";
    text_at = std::min(token.span_end, count);

    if (reading_at < token.span_start)
      reading += reading_gap(all.substr(reading_at, token.span_start - reading_at));
    if (shows_reading(token)) {
      reading += escape_ass(*token.reading);
    } else {
      std::size_t width = std::max<std::size_t>(1, text::scalar_count(token.text));
      for (std::size_t i = 0; i < width; ++i) text::append_utf8(reading, kIdeographicSpace);
    }
    reading_at = std::min(token.span_end, count);
  }
  if (text_at < count) line += escape_ass_chars(all.substr(text_at));
  if (reading_at < count) reading += reading_gap(all.substr(reading_at));

  if (text::trim(reading).empty()) return line;
  return tags.furigana + reading + "{\\r}\\N" + line;
}

}  // namespace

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
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<std::uint64_t> ends;
  ends.reserve(spans.size());
  for (const auto& [start, end] : spans) {
    auto next = std::upper_bound(starts.begin(), starts.end(), start);
    std::uint64_t next_start = next == starts.end() ? kFarDisplayEndMs : *next;
    ends.push_back(std::max(end, next_start));
  }
  return ends;
}

std::vector<SubtitleOverlayToken> sorted_overlay_tokens(const StyledSubtitleCue& cue) {
  const std::size_t count = text::scalar_count(cue.cue.text);
  std::vector<SubtitleOverlayToken> tokens;
  for (const auto& token : cue.tokens) {
    if (token.span_start < token.span_end && token.span_end <= count && !text::trim(token.text).empty())
      tokens.push_back(token);
  }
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

std::string reading_gap(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) {
    if (text::is_white_space(c)) out.push_back(' ');
    else text::append_utf8(out, kIdeographicSpace);
  }
  return out;
}

Result<std::string> build_ass_with_style(const std::vector<StyledSubtitleCue>& cues,
                                         const SubtitleOverlayStyle& style) {
  YARNO_TRY_ASSIGN(OverlayTags tags, overlay_tags(style));
  if (cues.size() > kMaxOverlayCues) return AppError::InvalidImport;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  spans.reserve(cues.size());
  for (const auto& styled : cues) spans.emplace_back(styled.cue.start_ms, styled.cue.end_ms);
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
