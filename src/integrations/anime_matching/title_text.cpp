/*
 * Turns titles and labels into comparable word lists and reads small numbers out of them.
 * normalize_text is the first step of every other reader: it yields lower-case words separated by
 * single spaces, which split_words cuts apart and join_words glues back. The key, cleaning and
 * season functions all work on those words. Seasons and parts come from parse_ordinal, which
 * builds on parse_bounded_u16, and canonical_episode_value reduces an episode text to one spelling
 * so that equal episodes compare equal as strings.
 */
#include "integrations/anime_matching/title_text.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "integrations/anime/episode_number.hpp"

namespace yarno::integrations::anime_matching {

namespace {

std::string join_words(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::string_view word : words) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

// Matches an eight-character checksum as normalize_text leaves it, already in lower case; a word
// of eight decimal digits matches as well.
bool is_lower_hex_word(std::string_view word) {
  return word.size() == 8 && std::all_of(word.begin(), word.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

constexpr std::array<std::string_view, 17> kReleaseWords = {
    "web",   "aac",   "ova",  "ona",   "720p",  "480p",  "hdtv",   "x264",   "x265",
    "hevc",  "flac",  "1080p", "2160p", "webdl", "bdrip", "bluray", "special"};

// Scans adjacent word pairs left to right and returns the first match. At each position "marker N"
// is tried before "N marker", and the latter only when marker_may_follow is set. Fewer than two
// words give nothing. Example: "2nd season" with marker "season" reads "2nd" as 2.
std::optional<std::uint16_t> ordinal_after(std::string_view marker, const std::vector<std::string_view>& words,
                                           bool marker_may_follow) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == marker)
      if (auto value = parse_ordinal(words[i + 1])) return value;
    if (marker_may_follow && words[i + 1] == marker)
      if (auto value = parse_ordinal(words[i])) return value;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    words.push_back(text.substr(start, i - start));
  }
  return words;
}

bool is_ascii_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A failed UTF-8 decode gives an empty string. A separator is only written between two kept
// characters, so leading and trailing punctuation vanish and runs collapse to one space: "Re:Zero
// -- 2nd Season!" becomes "re zero 2nd season".
std::string normalize_text(std::string_view text) {
  std::string lowered = text::to_lower(text::nfkc(text));
  auto scalars = text::decode_utf8(lowered);
  if (!scalars) return {};
  std::string out;
  out.reserve(lowered.size());
  bool pending_space = false;
  for (char32_t c : *scalars) {
    // 'x' is alphabetic, so no separator is made: "Hunter×Hunter" becomes the single word
    // "hunterxhunter".
    if (c == U'\u00d7') c = U'x';
    if (text::is_alphabetic(c) || text::is_numeric(c)) {
      if (pending_space && !out.empty()) out.push_back(' ');
      pending_space = false;
      text::append_utf8(out, c);
    } else {
      pending_space = true;
    }
  }
  return out;
}

std::string normalized_title_key(std::string_view text) {
  std::string normalized = normalize_text(text);
  std::vector<std::string_view> words = split_words(normalized);
  // Articles are dropped wherever they stand, so "The Eminence in Shadow" keys as "eminence in
  // shadow".
  std::erase_if(words, [](std::string_view word) { return word == "a" || word == "an" || word == "the"; });
  return join_words(words);
}

std::string clean_title(std::string_view text) {
  std::string normalized = normalize_text(text);
  std::vector<std::string_view> words = split_words(normalized);
  // Words are compared after normalisation, so a release word is only dropped when it stands
  // alone: "web-dl" splits into "web" and "dl", and only "web" goes.
  std::erase_if(words, [](std::string_view word) {
    return is_lower_hex_word(word) ||
           std::find(kReleaseWords.begin(), kReleaseWords.end(), word) != kReleaseWords.end();
  });
  return join_words(words);
}

bool title_is_weak(std::string_view text) {
  std::string key = normalized_title_key(text);
  std::vector<std::string_view> words = split_words(key);
  // all_of over no words is true, so an empty key is weak, just as "86" is.
  return std::all_of(words.begin(), words.end(), is_ascii_digits);
}

std::optional<std::uint16_t> parse_bounded_u16(std::string_view text) {
  std::string_view value = text::trim(text);
  // At most five digits keep the sum within std::uint32_t (99999 at most), so the range check sees
  // the true value; "0" and "70000" are both refused.
  if (value.empty() || value.size() > 5 || !is_ascii_digits(value)) return std::nullopt;
  std::uint32_t number = 0;
  for (char c : value) number = number * 10 + static_cast<std::uint32_t>(c - '0');
  if (number < 1 || number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

std::optional<std::uint16_t> parse_ordinal(std::string_view word) {
  std::string_view rest = word;
  // The suffix is not checked against the number, so "1th" reads as 1 and "iind" as 2. A bare "th"
  // leaves an empty rest and fails.
  if (rest.size() >= 2) {
    std::string_view suffix = rest.substr(rest.size() - 2);
    if (suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") rest.remove_suffix(2);
  }
  if (auto number = parse_bounded_u16(rest)) return number;
  static constexpr std::array<std::string_view, 5> kRoman = {"i", "ii", "iii", "iv", "v"};
  for (std::size_t i = 0; i < kRoman.size(); ++i)
    if (rest == kRoman[i]) return static_cast<std::uint16_t>(i + 1);
  return std::nullopt;
}

std::optional<std::uint16_t> season_from_label(std::string_view label) {
  std::string normalized = normalize_text(label);
  return ordinal_after("season", split_words(normalized), true);
}

std::optional<std::uint16_t> part_from_label(std::string_view label) {
  std::string normalized = normalize_text(label);
  return ordinal_after("part", split_words(normalized), false);
}

TitleSeason season_in_title(std::string_view title_key) {
  static constexpr std::string_view kDai = "\xe7\xac\xac";   // 第
  static constexpr std::string_view kKi = "\xe6\x9c\x9f";    // 期
  std::vector<std::string_view> words = split_words(title_key);
  std::vector<bool> taken(words.size(), false);
  TitleSeason result;
  // Each pattern is tried only while its value is still unset, so the first season and the first
  // part in the key win. Matched words are marked in taken and left out of base.
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    bool next = i + 1 < words.size();
    // The size test requires at least one byte between the two markers. When that middle is not a
    // number, the season stays unset and the word stays in base.
    if (!result.season && word.starts_with(kDai) && word.ends_with(kKi) && word.size() > kDai.size() + kKi.size()) {
      // "第2期"
      if ((result.season = parse_bounded_u16(word.substr(kDai.size(), word.size() - kDai.size() - kKi.size()))))
        taken[i] = true;
    } else if (!result.season && next && word == "season" && parse_ordinal(words[i + 1])) {
      result.season = parse_ordinal(words[i + 1]);
      taken[i] = taken[i + 1] = true;
    } else if (!result.season && next && words[i + 1] == "season" && parse_ordinal(word)) {
      result.season = parse_ordinal(word);
      taken[i] = taken[i + 1] = true;
    } else if (!result.part && next && word == "part" && parse_ordinal(words[i + 1])) {
      result.part = parse_ordinal(words[i + 1]);
      taken[i] = taken[i + 1] = true;
    } else if (!result.part && next && words[i + 1] == "cour" && parse_ordinal(word)) {
      result.part = parse_ordinal(word);
      taken[i] = taken[i + 1] = true;
    }
  }
  // A last word "2" to "20" or "ii" to "v" after a title word: "Show 2", "Mob Psycho 100 II".
  if (!result.season && words.size() >= 2) {
    std::size_t last = words.size() - 1;
    std::string_view before = words[last - 1];
    std::string_view w = words[last];
    bool roman = w == "ii" || w == "iii" || w == "iv" || w == "v";
    std::optional<std::uint16_t> number = parse_bounded_u16(words[last]);
    // The number branch needs both last words unclaimed and the word before them not a number.
    // "show 2" gives base "show" and season 2, while "22 7" keeps its 7 because "22" is digits.
    if (!taken[last] && !taken[last - 1] && !is_ascii_digits(before) && number && *number >= 2 && *number <= 20) {
      result.season = number;
      taken[last] = true;
    } else if (!taken[last] && roman) {
      result.season = parse_ordinal(words[last]);
      taken[last] = true;
    }
  }
  std::vector<std::string_view> rest;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (!taken[i]) rest.push_back(words[i]);
  result.base = join_words(rest);
  return result;
}

std::optional<std::string> canonical_episode_value(std::string_view text) {
  std::string_view value = text::trim(text);
  // Everything from the first 'v' is the version and is cut off; 'V' is looked for only when there
  // is no 'v'. So "05v2" becomes "05".
  if (auto v = value.find('v'); v != std::string_view::npos) value = value.substr(0, v);
  else if (auto upper = value.find('V'); upper != std::string_view::npos) value = value.substr(0, upper);
  std::string_view whole = value;
  std::optional<std::string_view> fraction;
  if (auto point = value.find('.'); point != std::string_view::npos) {
    whole = value.substr(0, point);
    fraction = value.substr(point + 1);
    if (fraction->find('.') != std::string_view::npos) return std::nullopt;
  }
  if (!is_ascii_digits(whole)) return std::nullopt;
  // Leading zeros go: "05" becomes "5", and an all-zero number such as "00" gives nothing.
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) return std::nullopt;
  // A fraction must be digits with no trailing zero, so "12.5" is kept and "12.50" refused, which
  // keeps one spelling per number.
  if (fraction && (!is_ascii_digits(*fraction) || fraction->back() == '0')) return std::nullopt;
  std::string canonical(whole);
  if (fraction) canonical.append(".").append(*fraction);
  // The canonical text must also be accepted by anime::ProgressEpisodeNumber::create.
  if (!anime::ProgressEpisodeNumber::create(canonical).ok()) return std::nullopt;
  return canonical;
}

}  // namespace yarno::integrations::anime_matching
