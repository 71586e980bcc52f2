/*
 * Parses SubRip text into timed cues. parse_srt splits the text into lines, collects non-blank
 * lines into blocks that each blank line closes, and passes each block to parse_block. parse_block
 * finds the timing line, parses both stamps with parse_time, joins the remaining lines with spaces
 * and strips markup. Blocks with no text or no length are dropped silently. A malformed block, an
 * oversized text or more than kMaxCuesPerFile kept cues fails the whole file.
 */
#include "integrations/mpv/srt.hpp"

#include <optional>

#include "core/text.hpp"
#include "integrations/mpv/decimal.hpp"

namespace yarno::integrations::mpv {
namespace {

constexpr std::string_view kArrow = " --> ";
constexpr std::string_view kFormattingTags[] = {"i", "b", "u", "s", "font"};

// Lines split at LF; a CR directly before an LF goes with it.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // After a final LF, start equals text.size() and yields one trailing empty line, which is blank
  // and only closes the last block.
  while (start <= text.size()) {
    std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

bool is_blank(std::string_view line) { return text::trim(line).empty(); }

// The length of a formatting tag starting at `at` ("<", an optional "/", a known name, then
// ">" directly or after white space and attributes), or 0.
std::size_t formatting_tag_length(std::string_view text, std::size_t at) {
  // name_at can reach text.size() when "<" or "</" ends the text; the size test below then skips
  // every name.
  std::size_t name_at = at + 1;
  if (name_at < text.size() && text[name_at] == '/') ++name_at;
  for (std::string_view name : kFormattingTags) {
    if (text.size() - name_at < name.size()) continue;
    // Matching ignores case, so "<I>" and "</FONT>" are tags.
    if (yarno::text::ascii_lower(text.substr(name_at, name.size())) != name) continue;
    std::size_t after = name_at + name.size();
    // A name with nothing after it at the end of the text is not a tag.
    if (after >= text.size()) continue;
    if (text[after] == '>') return after + 1 - at;
    // Any other character after the name means a different word, so "<bold>" and "<if>" are not
    // tags, while "<font color=red>" goes on to the search for ">".
    if (text[after] != ' ' && text[after] != '\t') continue;
    std::size_t close = text.find('>', after);
    // A tag with attributes but no closing ">" keeps its "<" as plain text, and no later name is
    // tried.
    if (close == std::string_view::npos) return 0;
    return close + 1 - at;
  }
  return 0;
}

enum class CueOutcome { Cue, Skipped };

struct BlockResult {
  CueOutcome outcome = CueOutcome::Skipped;
  SubtitleCue cue;
};

Result<BlockResult> parse_block(const std::vector<std::string_view>& lines) {
  std::size_t timing = 0;
  while (timing < lines.size() && lines[timing].find(kArrow) == std::string_view::npos) ++timing;
  // One block without a timing line fails the whole file.
  if (timing == lines.size()) return AppError::InvalidSubtitleFile;
  std::string_view timing_line = lines[timing];
  std::size_t arrow = timing_line.find(kArrow);
  auto start = parse_time(timing_line.substr(0, arrow));
  auto end = parse_time(timing_line.substr(arrow + kArrow.size()));
  if (!start.ok() || !end.ok()) return AppError::InvalidSubtitleFile;
  // Equal times pass here and are dropped below, after the text length has been checked.
  if (*end < *start) return AppError::InvalidSubtitleFile;

  std::string joined;
  for (std::size_t i = timing + 1; i < lines.size(); ++i) {
    // The lines of a cue are joined by single spaces, so "Hello" and "world" become "Hello world".
    if (i > timing + 1) joined.push_back(' ');
    joined.append(lines[i]);
  }
  std::string cue_text = text::trimmed(strip_subtitle_markup(joined));
  // Length is counted in Unicode scalars after markup is stripped, so markup does not count toward
  // the limit, and one over-long cue fails the whole file.
  if (text::scalar_count(cue_text) > kMaxCueTextChars) return AppError::InvalidSubtitleFile;
  // Rips keep empty and zero-length cues (removed signs, timing placeholders); nothing of them
  // can be shown.
  if (cue_text.empty() || *end == *start) return BlockResult{};
  return BlockResult{CueOutcome::Cue, SubtitleCue{std::move(cue_text), *start, *end}};
}

}  // namespace

std::string strip_subtitle_markup(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  std::size_t at = 0;
  while (at < input.size()) {
    char c = input[at];
    if (c == '<') {
      // An unrecognised "<", as in "<3" or "<br>", is kept as text.
      if (std::size_t length = formatting_tag_length(input, at)) {
        at += length;
        continue;
      }
    } else if (c == '{' && at + 1 < input.size() && input[at + 1] == '\\') {
      // A block ends at the first following "}", so "{\i1}word{\i0}" leaves "word".
      std::size_t close = input.find('}', at);
      if (close != std::string_view::npos) {
        at = close + 1;
        continue;
      }
    }
    out.push_back(c);
    ++at;
  }
  return out;
}

Result<std::uint64_t> parse_time(std::string_view stamp) {
  std::string_view rest = text::trim(stamp);
  // Each call consumes rest up to and including the separator and returns the part before it.
  auto split = [&rest](char separator) -> std::optional<std::string_view> {
    std::size_t at = rest.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view head = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    return head;
  };
  // Hours and minutes end at ':' and seconds at ','; "00:00:01.500" fails at the seconds split.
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
  // Milliseconds take any digit count up to 999, so "0:00:01,5" is 1,005 ms, not 1,500.
  if (*hours > 999 || *minutes > 59 || *seconds > 59 || *millis > 999) return AppError::InvalidImport;
  // "01:02:03,456" gives ((1*60+2)*60+3)*1000+456 = 3,723,456 ms.
  return ((*hours * 60 + *minutes) * 60 + *seconds) * 1000 + *millis;
}

Result<std::vector<SubtitleCue>> parse_srt(std::string_view text) {
  // The size limit is checked before any splitting.
  if (text.size() > kMaxSrtTextBytes) return AppError::InvalidSubtitleFile;
  const auto lines = split_lines(text);

  std::vector<SubtitleCue> cues;
  std::vector<std::string_view> block;
  auto finish_block = [&]() -> Status {
    if (block.empty()) return {};
    YARNO_TRY_ASSIGN(BlockResult result, parse_block(block));
    block.clear();
    if (result.outcome == CueOutcome::Skipped) return {};
    // Only kept cues count toward the limit; skipped blocks do not, and the 10,001st kept cue
    // fails the file.
    if (cues.size() == kMaxCuesPerFile) return AppError::InvalidSubtitleFile;
    cues.push_back(std::move(result.cue));
    return {};
  };
  for (std::string_view line : lines) {
    // Several blank lines in a row are harmless, because finish_block returns early on an empty
    // block.
    if (is_blank(line)) {
      YARNO_TRY(finish_block());
    } else {
      block.push_back(line);
    }
  }
  // The last block needs no trailing blank line.
  YARNO_TRY(finish_block());
  // A file whose every block was skipped is refused.
  if (cues.empty()) return AppError::InvalidSubtitleFile;
  return cues;
}

}  // namespace yarno::integrations::mpv
