#include "integrations/mpv/srt.hpp"

#include <optional>

#include "core/text.hpp"
#include "integrations/mpv/decimal.hpp"

namespace yarno::integrations::mpv {
namespace {

constexpr std::string_view kArrow = " --> ";

std::string replace_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// Lines split at LF; a CR directly before an LF goes with it.
std::vector<std::string_view> block_lines(std::string_view block) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t lf = block.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(block.substr(start));
      break;
    }
    std::string_view line = block.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

Result<SubtitleCue> parse_block(std::string_view block) {
  auto lines = block_lines(block);
  std::size_t timing = 0;
  while (timing < lines.size() && lines[timing].find(kArrow) == std::string_view::npos) ++timing;
  if (timing == lines.size()) return AppError::InvalidImport;
  std::string_view timing_line = lines[timing];
  std::size_t arrow = timing_line.find(kArrow);
  std::string_view start_stamp = timing_line.substr(0, arrow);
  std::string_view end_stamp = timing_line.substr(arrow + kArrow.size());

  std::string joined;
  for (std::size_t i = timing + 1; i < lines.size(); ++i) {
    if (i > timing + 1) joined.push_back(' ');
    joined.append(lines[i]);
  }
  std::string cue_text = text::trimmed(joined);
  if (cue_text.empty() || text::scalar_count(cue_text) > kMaxCueTextChars) return AppError::InvalidImport;

  YARNO_TRY_ASSIGN(std::uint64_t start, parse_time(start_stamp));
  YARNO_TRY_ASSIGN(std::uint64_t end, parse_time(end_stamp));
  if (end <= start) return AppError::InvalidImport;
  return SubtitleCue{std::move(cue_text), start, end};
}

}  // namespace

Result<std::uint64_t> parse_time(std::string_view stamp) {
  std::string_view rest = text::trim(stamp);
  auto split = [&rest](char separator) -> std::optional<std::string_view> {
    std::size_t at = rest.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view head = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    return head;
  };
  auto hours_text = split(':');
  if (!hours_text) return AppError::InvalidImport;
  auto minutes_text = split(':');
  if (!minutes_text) return AppError::InvalidImport;
  auto seconds_text = split(',');
  if (!seconds_text) return AppError::InvalidImport;

  auto hours = parse_unsigned_decimal(*hours_text);
  auto minutes = parse_unsigned_decimal(*minutes_text);
  auto seconds = parse_unsigned_decimal(*seconds_text);
  auto millis = parse_unsigned_decimal(rest);
  if (!hours || !minutes || !seconds || !millis) return AppError::InvalidImport;
  if (*hours > 999 || *minutes > 59 || *seconds > 59 || *millis > 999) return AppError::InvalidImport;
  return ((*hours * 60 + *minutes) * 60 + *seconds) * 1000 + *millis;
}

Result<std::vector<SubtitleCue>> parse_srt(std::string_view input) {
  if (input.size() > kMaxSrtTextBytes) return AppError::InvalidImport;
  std::string normalized = replace_crlf(input);
  std::string_view text = normalized;

  std::vector<SubtitleCue> cues;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t gap = text.find("\n\n", start);
    std::size_t end = gap == std::string_view::npos ? text.size() : gap;
    std::string_view block = text.substr(start, end - start);
    if (!text::trim(block).empty()) {
      if (cues.size() == kMaxCuesPerFile) return AppError::InvalidImport;
      YARNO_TRY_ASSIGN(SubtitleCue cue, parse_block(block));
      cues.push_back(std::move(cue));
    }
    if (gap == std::string_view::npos) break;
    start = gap + 2;
  }
  if (cues.empty()) return AppError::InvalidImport;
  return cues;
}

}  // namespace yarno::integrations::mpv
