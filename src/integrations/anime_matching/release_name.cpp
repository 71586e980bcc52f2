/*
 * Splits a video file name into an ordered list of release elements: release group, title, season,
 * part, type, episode numbers with versions, volume, year, resolution, checksum, tags and extras.
 * The name is cut to a byte limit, its video extension is removed, and the text is split into
 * bracketed and plain segments whose words become tokens. Passes then claim tokens by setting
 * their used flag, and each later pass skips claimed tokens, so the order of passes decides which
 * reading a word gets. Each element is recorded with the index of its token, and a stable sort by
 * that index puts the result in name order.
 */
#include "integrations/anime_matching/release_name.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "core/text.hpp"
#include "integrations/anime_matching/title_text.hpp"

namespace yarno::integrations::anime_matching {

namespace {

// Names longer than this are read only up to it; real file names stay far below.
constexpr std::size_t kMaxNameBytes = 1024;

// Compared with the lowercased text after the last dot, so ".MKV" counts; a name with any other
// extension keeps its whole text as the stem.
constexpr std::array<std::string_view, 6> kVideoExtensions = {"mkv", "mp4", "m4v", "mov", "avi", "webm"};

// Whole lowercased words only. read_release_term also uses this list to split a trailing
// "x264-GROUP" into tag and group.
constexpr std::array<std::string_view, 58> kReleaseTags = {
    "bd",        "bdrip",      "bdremux",   "bdmv",      "bluray",   "blu-ray",  "dvd",      "dvdrip",
    "web",       "webrip",     "web-rip",   "web-dl",    "webdl",    "hdtv",     "hdtvrip",  "tvrip",
    "remux",     "x264",       "x265",      "h264",      "h265",     "h.264",    "h.265",    "x.264",
    "x.265",     "hevc",       "avc",       "av1",       "xvid",     "divx",     "10bit",    "10-bit",
    "8bit",      "8-bit",      "hi10",      "hi10p",     "hdr",      "hdr10",    "aac",      "ac3",
    "eac3",      "flac",       "mp3",       "opus",      "dts",      "truehd",   "ddp",      "dual-audio",
    "multi-sub", "multi-subs", "multisub",  "uncensored", "uncen",   "batch",    "repack",   "proper",
    "amzn",      "vostfr"};

// These let "ddp5.1" be read as one tag, and let a separate "2.0" count as a tag when it follows
// one of them.
constexpr std::array<std::string_view, 8> kAudioTags = {"aac", "ac3", "eac3", "flac", "opus", "dts", "truehd", "ddp"};

// "sp" is not here: read_release_type accepts it only when a number comes with it.
constexpr std::array<std::string_view, 9> kReleaseTypes = {"ova",     "oav",      "oad",        "ona", "movie",
                                                            "special", "specials", "gekijouban", "tv"};

// Disc extras, alone or with their number ("NCOP1", "Menu01", "PV 2").
constexpr std::array<std::string_view, 20> kExtras = {
    "nc",   "ncop", "nced", "op", "ed", "pv", "cm", "cms", "menu", "menus", "preview", "previews",
    "trailer", "teaser", "bonus", "extra", "extras", "spot", "yokoku", "creditless"};

constexpr std::string_view kDai = "\xe7\xac\xac";    // 第
constexpr std::string_view kWa = "\xe8\xa9\xb1";     // 話
constexpr std::string_view kWaAlt = "\xe8\xaf\x9d";  // 话

// A linear search with exact byte comparison, so callers pass lowercased words.
template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Lowercase hex only; callers pass text that is already lowercased.
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// Reads 1 to `max` ASCII digits at `pos`.
std::optional<std::string_view> read_digits(std::string_view text, std::size_t& pos, std::size_t max) {
  // Fails when no digit is read or when a further digit follows the limit, so an overlong run is
  // rejected, not split: "12345" with a limit of 4 gives nothing. pos is left after the digits it
  // read, even on failure.
  std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos]) && pos - start < max) ++pos;
  if (pos == start || (pos < text.size() && is_digit(text[pos]))) return std::nullopt;
  return text.substr(start, pos - start);
}

// One episode number as written: "05", "12.5", "05v2".
struct EpisodeText {
  // Kept as text so that leading zeros and fractions survive: "05" and "12.5".
  std::string number;
  // Empty when the name gives no version.
  std::string version;
};

// Reads up to four digits, then an optional fraction of one or two digits, then an optional "v"
// with one or two digits. "12.5v2" gives number "12.5" and version "2". pos ends after what was
// read, and callers decide whether the rest of the word is allowed.
std::optional<EpisodeText> read_episode_at(std::string_view lower, std::size_t& pos) {
  auto whole = read_digits(lower, pos, 4);
  if (!whole) return std::nullopt;
  EpisodeText episode{std::string(*whole), {}};
  // The fraction is taken only when a digit follows the dot, so in "05." the dot stays unread and
  // a caller that needs the whole word rejects it.
  if (pos + 1 < lower.size() && lower[pos] == '.' && is_digit(lower[pos + 1])) {
    std::size_t after = pos + 1;
    auto fraction = read_digits(lower, after, 2);
    if (!fraction) return std::nullopt;
    episode.number.append(".").append(*fraction);
    pos = after;
  }
  if (pos + 1 < lower.size() && lower[pos] == 'v' && is_digit(lower[pos + 1])) {
    std::size_t after = pos + 1;
    auto version = read_digits(lower, after, 2);
    if (!version) return std::nullopt;
    episode.version = std::string(*version);
    pos = after;
  }
  return episode;
}

// A Greek letter glued to an episode number names a variant of it ("23β").
bool is_greek_suffix(std::string_view rest) {
  // Exactly two bytes with one of these lead bytes; a longer tail rejects the word.
  return rest.size() == 2 && (rest[0] == '\xce' || rest[0] == '\xcf');
}

// "05", "05v2", "12.5", "23β" or a range "01-02" / "01~02".
std::optional<std::vector<EpisodeText>> read_episode_numbers(std::string_view lower) {
  // The whole word must be consumed. "01-02" gives two numbers, "01-" and "05abc" give none, and a
  // Greek suffix is accepted but not stored.
  std::size_t pos = 0;
  auto first = read_episode_at(lower, pos);
  if (!first) return std::nullopt;
  std::vector<EpisodeText> numbers{*first};
  if (pos < lower.size() && (lower[pos] == '-' || lower[pos] == '~')) {
    ++pos;
    auto second = read_episode_at(lower, pos);
    if (!second) return std::nullopt;
    numbers.push_back(*second);
  } else if (is_greek_suffix(lower.substr(pos))) {
    pos = lower.size();
  }
  if (pos != lower.size()) return std::nullopt;
  return numbers;
}

// Only four ASCII digits reach stoi, so it always gets a plain number; 1900 to 2099 count as
// years.
bool is_year(std::string_view text) {
  if (text.size() != 4 || !is_ascii_digits(text)) return false;
  int value = std::stoi(std::string(text));
  return value >= 1900 && value <= 2099;
}

// Accepts "4k", a height of three or four digits followed by "p" or "i", or a "width x height"
// pair. "720" alone is not a resolution, and "1080i60" fails because a frame rate is allowed only
// after "p".
bool is_resolution(std::string_view lower) {
  if (lower == "4k") return true;
  std::size_t pos = 0;
  auto height = read_digits(lower, pos, 4);
  if (!height || height->size() < 3) return false;
  // "1080p", "1080i", and "1080p60" with its frame rate.
  if (pos < lower.size() && (lower[pos] == 'p' || lower[pos] == 'i')) {
    std::string_view rate = lower.substr(pos + 1);
    return rate.empty() || (lower[pos] == 'p' && rate.size() <= 3 && is_ascii_digits(rate));
  }
  if (pos < lower.size() && lower[pos] == 'x') {
    ++pos;
    auto width = read_digits(lower, pos, 4);
    return width && width->size() >= 3 && pos == lower.size();
  }
  return false;
}

// Eight hex characters. Because tokens are lowercased first, uppercase checksums such as
// "ABCD1234" pass too.
bool is_checksum(std::string_view lower, bool bracketed) {
  if (lower.size() != 8 || !std::all_of(lower.begin(), lower.end(), is_hex)) return false;
  if (bracketed) return true;
  // Outside brackets only a mix of letters and digits counts, so that words and numbers stay.
  bool digits = std::any_of(lower.begin(), lower.end(), is_digit);
  // With both required, an unbracketed all-digit word such as "12345678" or an all-letter word
  // such as "deadbeef" stays free for other passes.
  bool letters = std::any_of(lower.begin(), lower.end(), [](char c) { return !is_digit(c); });
  return digits && letters;
}

// "aac2.0", "ddp5.1": an audio codec with its channel layout.
bool is_audio_with_channels(std::string_view lower) {
  // "ddp5.1": the first digit is at 3, "ddp" is an audio tag and the rest "5.1" is digit, dot,
  // digit. A word that starts with a digit gives 0 and fails.
  std::size_t letters = lower.find_first_of("0123456789");
  if (letters == std::string_view::npos || letters == 0) return false;
  std::string_view rest = lower.substr(letters);
  return in_list(kAudioTags, lower.substr(0, letters)) && rest.size() == 3 && is_digit(rest[0]) &&
         rest[1] == '.' && is_digit(rest[2]);
}

// A lone "2.0"; read_release_term counts it only after a claimed audio tag in the same segment.
bool is_channel_layout(std::string_view lower) {
  return lower.size() == 3 && is_digit(lower[0]) && lower[1] == '.' && is_digit(lower[2]);
}

bool is_release_tag(std::string_view lower) { return in_list(kReleaseTags, lower) || is_audio_with_channels(lower); }

// One word of the name. text keeps the original spelling for output; lower is ASCII-lowercased for
// matching.
struct Token {
  std::string text;
  std::string lower;
  // Index into Parsed::segments; two tokens are neighbours for next() only when this matches.
  std::size_t segment = 0;
  bool bracketed = false;
  // Set by the pass that claims the token; every later pass skips claimed tokens.
  bool used = false;
  // Set only by emit_episodes. read_standalone_versions and read_extras use it to find the episode
  // number.
  bool episode = false;  // holds an episode number
  // A one-byte hyphen or one fixed three-byte sequence; the separator in "Show - 05" is matched
  // this way.
  bool dash() const { return text == "-" || text == "\xe2\x80\x93"; }
};

struct Segment {
  bool bracketed = false;
  std::size_t first = 0;  // first token
  // Tokens first through end - 1 form a half-open range in Parsed::tokens.
  std::size_t end = 0;    // one past the last token
};

struct Parsed {
  std::vector<Token> tokens;
  std::vector<Segment> segments;
  // Elements with the token they were found at; a stable sort by token gives name order.
  std::vector<std::pair<std::size_t, ReleaseElement>> elements;
  // Set when a marker or a numbered release type gives the episode; while it is false,
  // read_implicit_episode runs.
  bool explicit_episode = false;

  // No de-duplication: every call adds one element.
  void emit(std::size_t token, ReleaseElementKind kind, std::string text) {
    elements.push_back({token, ReleaseElement{kind, std::move(text)}});
  }
  // All numbers share one token index, so the stable sort keeps a range "01-02" in order, each
  // number followed by its version.
  void emit_episodes(std::size_t token, const std::vector<EpisodeText>& numbers) {
    for (const EpisodeText& number : numbers) {
      emit(token, ReleaseElementKind::episode_number, number.number);
      if (!number.version.empty()) emit(token, ReleaseElementKind::release_version, number.version);
    }
    tokens[token].used = true;
    tokens[token].episode = true;
  }
  // The next token of the same segment, if any.
  Token* next(std::size_t i) {
    if (i + 1 >= tokens.size() || tokens[i + 1].segment != tokens[i].segment) return nullptr;
    return &tokens[i + 1];
  }
};

std::string_view strip_extension(std::string_view name) {
  // Cuts at the last dot only for a video extension: "Show.S01E05.mkv" gives "Show.S01E05", and
  // "Show.srt" is kept whole.
  return has_video_extension(name) ? name.substr(0, name.rfind('.')) : name;
}

// Splits one segment's text into tokens. Underscores separate words; dots separate words
// when the text has no space (scene style), except before a lone digit that follows a digit.
void tokenize(Parsed& parsed, std::string_view text, bool bracketed) {
  // Underscores become spaces first, so "Show_-_05" is treated as spaced text and its dots stay.
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  // Inside brackets commas also separate words: "[1080p,AAC]" gives two tokens.
  if (bracketed) std::replace(spaced.begin(), spaced.end(), ',', ' ');
  bool split_dots = spaced.find(' ') == std::string::npos;
  if (split_dots) {
    for (std::size_t i = 0; i < spaced.size(); ++i) {
      if (spaced[i] != '.') continue;
      // A single digit after a number is a fraction or a channel layout: "12.5", "DDP2.0".
      bool fraction = i > 0 && is_digit(spaced[i - 1]) && i + 1 < spaced.size() && is_digit(spaced[i + 1]) &&
                      (i + 2 == spaced.size() || (!is_digit(spaced[i + 2]) && spaced[i + 2] != 'p'));
      if (!fraction) spaced[i] = ' ';
    }
  }
  // index is the position this segment takes once it is pushed. An empty segment is never pushed,
  // and no token carries its index.
  Segment segment{bracketed, parsed.tokens.size(), parsed.tokens.size()};
  std::size_t index = parsed.segments.size();
  for (std::string_view word : split_words(spaced)) {
    std::string lower = yarno::text::ascii_lower(word);
    // "H.264" split at its dot comes back together.
    bool codec_number = (lower.starts_with("264") || lower.starts_with("265")) && (lower.size() == 3 || lower[3] == '-');
    // Joins only with a token of the same segment, never across a bracket.
    if (parsed.tokens.size() > segment.first && codec_number) {
      Token& previous = parsed.tokens.back();
      if (previous.lower == "h" || previous.lower == "x") {
        previous.text += "." + std::string(word);
        previous.lower += "." + lower;
        continue;
      }
    }
    parsed.tokens.push_back(Token{std::string(word), std::move(lower), index, bracketed});
  }
  segment.end = parsed.tokens.size();
  if (segment.end > segment.first) parsed.segments.push_back(segment);
}

// Brackets: [], (), {}, the full-width 【】 and the quotes 「」 around an episode title.
std::optional<std::string_view> closing_bracket(std::string_view text, std::size_t pos) {
  // The caller must keep pos inside the text.
  if (text[pos] == '[') return "]";
  if (text[pos] == '(') return ")";
  if (text[pos] == '{') return "}";
  // The three-byte openers are compared as byte sequences with substr.
  if (text.substr(pos, 3) == "\xe3\x80\x90") return "\xe3\x80\x91";
  if (text.substr(pos, 3) == "\xe3\x80\x8c") return "\xe3\x80\x8d";
  return std::nullopt;
}

void split_segments(Parsed& parsed, std::string_view stem) {
  // Plain text between brackets becomes an unbracketed segment. Brackets do not nest, because the
  // first closer ends the bracket: "[a [b] c]" gives the bracket "a [b" and the plain text " c]".
  std::size_t text_start = 0;
  std::size_t pos = 0;
  while (pos < stem.size()) {
    auto close = closing_bracket(stem, pos);
    if (!close) {
      ++pos;
      continue;
    }
    // Each three-byte opener begins with this lead byte; every other opener is one byte.
    std::size_t open_size = stem[pos] == '\xe3' ? 3 : 1;
    std::size_t end = stem.find(*close, pos + open_size);
    // An opener without a closer is stepped over and stays part of the plain text.
    if (end == std::string_view::npos) {
      pos += open_size;
      continue;
    }
    tokenize(parsed, stem.substr(text_start, pos - text_start), false);
    tokenize(parsed, stem.substr(pos + open_size, end - pos - open_size), true);
    pos = end + close->size();
    text_start = pos;
  }
  // The text after the last bracket; when it is empty, tokenize adds no segment.
  tokenize(parsed, stem.substr(text_start), false);
}

// Any word a release-term or episode pass could claim; a bracket of only such words is metadata,
// not a group.
bool recognised_term(const Token& token) {
  return is_resolution(token.lower) || is_checksum(token.lower, true) || is_release_tag(token.lower) ||
         is_year(token.lower) || read_episode_numbers(token.lower).has_value();
}

void read_release_group(Parsed& parsed, std::string_view stem) {
  if (parsed.segments.empty() || !parsed.segments.front().bracketed) return;
  // The name must begin with the opener, so " [Group] Show" with leading space is not read as
  // having a group.
  if (stem.empty() || !closing_bracket(stem, 0)) return;
  const Segment& first = parsed.segments.front();
  // "[1080p][Show]" keeps its first bracket free.
  bool all_terms = std::all_of(parsed.tokens.begin() + first.first, parsed.tokens.begin() + first.end, recognised_term);
  if (all_terms) return;
  // "【推しの子】 - 05": a leading bracket is the title when nothing else could be.
  auto could_be_title = [](const Token& token) {
    return !token.dash() && !recognised_term(token) && !is_year(token.lower);
  };
  bool other_title = false;
  for (const Segment& segment : parsed.segments) {
    if (&segment == &first) continue;
    auto begin = parsed.tokens.begin() + segment.first;
    auto end = parsed.tokens.begin() + segment.end;
    // Another bracket offers a title only when all its words could be title words; plain text
    // needs only one such word.
    if (segment.bracketed ? std::all_of(begin, end, could_be_title) : std::any_of(begin, end, could_be_title))
      other_title = true;
  }
  // When nothing else could hold the title, the leading bracket is left for read_title. A name
  // that is a single bracket is still taken as the group.
  if (!other_title && parsed.segments.size() > 1) return;
  std::string group;
  for (std::size_t i = first.first; i < first.end; ++i) {
    if (!group.empty()) group.push_back(' ');
    group += parsed.tokens[i].text;
    parsed.tokens[i].used = true;
  }
  // Words are joined with single spaces, so commas turned into spaces earlier come out as spaces.
  parsed.emit(first.first, ReleaseElementKind::release_group, group);
}

// Explicit markers: "S01E05", "E05", "Ep 5", "Episode 5", "#5", "第5話", and a number
// right after a release type ("OVA 2", "SP1").
bool read_explicit_episode(Parsed& parsed, std::size_t i) {
  Token& token = parsed.tokens[i];
  const std::string& lower = token.lower;
  // S01E05, S01E05v2, S01E05-E06, S01E05E06
  if (lower.size() >= 4 && lower[0] == 's') {
    std::size_t pos = 1;
    auto season = read_digits(lower, pos, 4);
    if (season && pos < lower.size() && lower[pos] == 'e') {
      ++pos;
      std::vector<EpisodeText> numbers;
      auto first = read_episode_at(lower, pos);
      if (first) {
        numbers.push_back(*first);
        if (pos < lower.size() && (lower[pos] == '-' || lower[pos] == 'e')) {
          pos += lower[pos] == '-' && pos + 1 < lower.size() && lower[pos + 1] == 'e' ? 2 : 1;
          if (auto second = read_episode_at(lower, pos)) numbers.push_back(*second);
          else pos = lower.size() + 1;
        }
        if (pos == lower.size()) {
          parsed.emit(i, ReleaseElementKind::season, std::string(*season));
          parsed.emit_episodes(i, numbers);
          return true;
        }
      }
    }
  }
  // 1x05: season and episode
  if (lower.size() >= 3 && is_digit(lower[0])) {
    std::size_t pos = 0;
    auto season = read_digits(lower, pos, 2);
    if (season && pos + 1 < lower.size() && lower[pos] == 'x') {
      ++pos;
      std::size_t start = pos;
      auto first = read_episode_at(lower, pos);
      if (first && pos == lower.size() && pos - start >= 2 && first->number.size() <= 3) {
        parsed.emit(i, ReleaseElementKind::season, std::string(*season));
        parsed.emit_episodes(i, {*first});
        return true;
      }
    }
  }
  auto numbers_after_prefix = [&](std::string_view prefix) -> std::optional<std::vector<EpisodeText>> {
    if (!lower.starts_with(prefix) || lower.size() == prefix.size()) return std::nullopt;
    return read_episode_numbers(std::string_view(lower).substr(prefix.size()));
  };
  // Longer prefixes come first: "episode.5" strips "episode.", "ep5" strips "ep" and "e5" strips
  // "e".
  for (std::string_view prefix : {"episode.", "episode", "ep.", "ep", "e", "#"}) {
    if (auto numbers = numbers_after_prefix(prefix)) {
      parsed.emit_episodes(i, *numbers);
      return true;
    }
  }
  // "Ep 5": the number is emitted at the next token and the marker word is claimed too.
  if (lower == "episode" || lower == "ep" || lower == "ep." || lower == "e") {
    Token* next = parsed.next(i);
    if (next && !next->used) {
      if (auto numbers = read_episode_numbers(next->lower)) {
        token.used = true;
        parsed.emit_episodes(i + 1, *numbers);
        return true;
      }
    }
  }
  // 第05話, 05話
  std::string_view body = lower;
  if (body.starts_with(kDai)) body.remove_prefix(kDai.size());
  // Both suffixes are three bytes, so one remove_suffix length serves either. The leading marker
  // is optional, and the suffix is required.
  if (body.ends_with(kWa) || body.ends_with(kWaAlt)) {
    body.remove_suffix(kWa.size());
    if (auto numbers = read_episode_numbers(body)) {
      parsed.emit_episodes(i, *numbers);
      return true;
    }
  }
  return false;
}

bool read_release_type(Parsed& parsed, std::size_t i) {
  Token& token = parsed.tokens[i];
  std::string_view lower = token.lower;
  // "SP1", "OVA2": the type with its number in one word.
  for (std::string_view prefix : {"sp", "ova", "ona", "oad", "oav"}) {
    if (lower.starts_with(prefix) && lower.size() > prefix.size()) {
      if (auto numbers = read_episode_numbers(lower.substr(prefix.size()))) {
        parsed.emit(i, ReleaseElementKind::release_type, token.text.substr(0, prefix.size()));
        parsed.emit_episodes(i, *numbers);
        parsed.explicit_episode = true;
        return true;
      }
    }
  }
  bool spaced_sp = lower == "sp";
  if (!in_list(kReleaseTypes, lower) && !spaced_sp) return false;
  Token* next = parsed.next(i);
  std::optional<std::vector<EpisodeText>> numbers;
  // A year is not taken as a number: "Movie 2019" gives only the type. "OVA - 03" gives the type,
  // and the dash leaves "03" to read_implicit_episode because explicit_episode stays false.
  if (next && !next->used && !is_year(next->lower)) numbers = read_episode_numbers(next->lower);
  // A lone "SP" counts only with its number.
  if (spaced_sp && !numbers) return false;
  token.used = true;
  parsed.emit(i, ReleaseElementKind::release_type, token.text);
  if (numbers) {
    parsed.emit_episodes(i + 1, *numbers);
    parsed.explicit_episode = true;
  }
  return true;
}

// Season, part and volume markers with their numbers.
bool read_numbered_marker(Parsed& parsed, std::size_t i) {
  Token& token = parsed.tokens[i];
  std::string_view lower = token.lower;
  Token* next = parsed.next(i);
  // Every call is inside the null check on next below, so next is valid here.
  auto take_next = [&](ReleaseElementKind kind, std::optional<std::uint16_t> number) {
    if (!number) return false;
    token.used = true;
    next->used = true;
    parsed.emit(i, kind, std::to_string(*number));
    return true;
  };
  // S2, S02
  if (lower.size() >= 2 && lower[0] == 's' && is_ascii_digits(lower.substr(1))) {
    if (auto number = parse_bounded_u16(lower.substr(1))) {
      token.used = true;
      parsed.emit(i, ReleaseElementKind::season, std::to_string(*number));
      return true;
    }
  }
  if (next && !next->used) {
    // "season 2"; the number comes from parse_ordinal on the next word.
    if ((lower == "season" || lower == "season.") && take_next(ReleaseElementKind::season, parse_ordinal(next->lower)))
      return true;
    // "2nd Season", "II Season"; a bare number belongs to the title ("Mob Psycho 100 Season 3").
    if (next->lower == "season" && !is_ascii_digits(lower) && take_next(ReleaseElementKind::season, parse_ordinal(lower)))
      return true;
    if ((lower == "part" || lower == "part.") && take_next(ReleaseElementKind::part, parse_ordinal(next->lower)))
      return true;
    // The volume keeps its digits as written: "Vol 01" gives "01".
    if ((lower == "vol" || lower == "vol." || lower == "volume") && is_ascii_digits(next->lower)) {
      token.used = next->used = true;
      parsed.emit(i, ReleaseElementKind::volume, next->text);
      return true;
    }
  }
  // "Vol.3" as one word in spaced text, or "vol3".
  for (std::string_view prefix : {"vol.", "vol"}) {
    if (lower.starts_with(prefix) && is_ascii_digits(lower.substr(prefix.size()))) {
      token.used = true;
      parsed.emit(i, ReleaseElementKind::volume, token.text.substr(prefix.size()));
      return true;
    }
  }
  return false;
}

// Resolution, checksum, codec and source words, a bracketed year, and a scene group
// glued to the last tag ("x264-GROUP").
bool read_release_term(Parsed& parsed, std::size_t i, bool last_free_token, bool& has_group) {
  Token& token = parsed.tokens[i];
  std::string_view lower = token.lower;
  auto mark = [&](ReleaseElementKind kind) {
    token.used = true;
    parsed.emit(i, kind, token.text);
    return true;
  };
  // The order of checks decides between readings: a word that is both a resolution and a tag is
  // emitted as a resolution.
  if (is_resolution(lower)) return mark(ReleaseElementKind::video_resolution);
  if (is_checksum(lower, token.bracketed)) return mark(ReleaseElementKind::checksum);
  if (is_release_tag(lower)) return mark(ReleaseElementKind::release_tag);
  // In spaced names "AAC 2.0" gives two tags. The check on i > 0 keeps the lookback inside the
  // vector.
  if (is_channel_layout(lower) && i > 0 && parsed.tokens[i - 1].used &&
      parsed.tokens[i - 1].segment == token.segment && in_list(kAudioTags, parsed.tokens[i - 1].lower))
    return mark(ReleaseElementKind::release_tag);
  const Segment& segment = parsed.segments[token.segment];
  // A year counts only when it is alone in its bracket: "(2019)".
  if (token.bracketed && segment.end - segment.first == 1 && is_year(lower)) return mark(ReleaseElementKind::year);
  // Only the last unbracketed word, and only while no group is known. rfind splits at the last
  // dash, so "web-dl-GROUP" gives tag "web-dl" and group "GROUP"; a dash at either end of the word
  // is not used.
  if (last_free_token && !has_group) {
    auto dash = lower.rfind('-');
    if (dash != std::string_view::npos && dash > 0 && dash + 1 < lower.size() &&
        is_release_tag(lower.substr(0, dash))) {
      token.used = true;
      parsed.emit(i, ReleaseElementKind::release_tag, token.text.substr(0, dash));
      parsed.emit(i, ReleaseElementKind::release_group, token.text.substr(dash + 1));
      has_group = true;
      return true;
    }
  }
  return false;
}

bool is_title_word(const Token& token) {
  // A free word that is neither a dash nor a number; read_implicit_episode needs one before it
  // accepts a number.
  return !token.used && !token.dash() && !read_episode_numbers(token.lower);
}

// Without an explicit marker: a number after a lone dash ("Show - 05"), else a bracket
// holding only a number ("[05]"), else the last number that follows a title word.
void read_implicit_episode(Parsed& parsed) {
  auto numbers_at = [&](std::size_t i) -> std::optional<std::vector<EpisodeText>> {
    const Token& token = parsed.tokens[i];
    if (token.used) return std::nullopt;
    return read_episode_numbers(token.lower);
  };
  // The first free unbracketed dash with a number after it in the same segment wins: in "Show - 05
  // - 06" the episode is 05.
  for (std::size_t i = 0; i + 1 < parsed.tokens.size(); ++i) {
    const Token& token = parsed.tokens[i];
    if (token.bracketed || token.used || !token.dash() || !parsed.next(i)) continue;
    if (auto numbers = numbers_at(i + 1)) {
      parsed.emit_episodes(i + 1, *numbers);
      return;
    }
  }
  // A bracket holding a single number: "[05]".
  for (const Segment& segment : parsed.segments) {
    if (!segment.bracketed || segment.end - segment.first != 1) continue;
    if (auto numbers = numbers_at(segment.first)) {
      parsed.emit_episodes(segment.first, *numbers);
      return;
    }
  }
  std::optional<std::size_t> chosen;
  bool title_seen = false;
  for (std::size_t i = 0; i < parsed.tokens.size(); ++i) {
    const Token& token = parsed.tokens[i];
    if (token.bracketed) continue;
    // The title check comes after the number check, so a number never follows itself. In "Show 2
    // 12" the number 12 wins as the last one; a leading number, as in "86 Eighty Six", is never
    // chosen, and years are skipped.
    if (title_seen && !token.used && !is_year(token.lower) && read_episode_numbers(token.lower)) chosen = i;
    if (is_title_word(token)) title_seen = true;
  }
  // This parse repeats the one that chose the token, so it has a value.
  if (chosen) parsed.emit_episodes(*chosen, *read_episode_numbers(parsed.tokens[*chosen].lower));
}

// A lone "v2" right after an episode number.
void read_standalone_versions(Parsed& parsed) {
  for (std::size_t i = 1; i < parsed.tokens.size(); ++i) {
    Token& token = parsed.tokens[i];
    const std::string& lower = token.lower;
    // "v" followed by one or two digits.
    if (token.used || lower.size() < 2 || lower.size() > 3 || lower[0] != 'v' || !is_ascii_digits(lower.substr(1)))
      continue;
    // The previous token may be in another segment, so "05 [v2]" also counts.
    if (!parsed.tokens[i - 1].episode) continue;
    token.used = true;
    parsed.emit(i, ReleaseElementKind::release_version, lower.substr(1));
  }
}

// An extra word with an optional number: "ncop", "ncop1", "menu01".
bool is_extra_word(std::string_view lower) {
  // "ncop1" splits into "ncop" and "1", and "menu01v2" checks "01" after cutting at "v". Without a
  // digit the whole word must be in the list, so "ncopv2" fails.
  std::size_t digits = lower.find_first_of("0123456789");
  std::string_view word = lower.substr(0, digits);
  if (digits != std::string_view::npos) {
    std::string_view number = lower.substr(digits);
    if (auto v = number.find('v'); v != std::string_view::npos) number = number.substr(0, v);
    if (!is_ascii_digits(number)) return false;
  }
  return in_list(kExtras, word);
}

// Disc extras: an extra word in brackets, before the episode number, or in a name without
// one ("[Group] Show - NCOP1", "Show PV 02", "[Show][Menu01]"). After the episode number
// such words belong to the episode title.
void read_extras(Parsed& parsed) {
  // Runs after the episode passes, so the episode token is already flagged.
  std::optional<std::size_t> first_episode;
  for (std::size_t i = 0; i < parsed.tokens.size() && !first_episode; ++i)
    if (parsed.tokens[i].episode) first_episode = i;
  for (std::size_t i = 0; i < parsed.tokens.size(); ++i) {
    Token& token = parsed.tokens[i];
    if (token.used || !is_extra_word(token.lower)) continue;
    // Unbracketed extra words after the episode number stay free, so "Show - 05 - The Preview"
    // keeps them in the episode title.
    if (!token.bracketed && first_episode && i > *first_episode) continue;
    token.used = true;
    parsed.emit(i, ReleaseElementKind::extra, token.text);
  }
}

void append_word(std::string& out, std::string_view word) {
  if (!out.empty()) out.push_back(' ');
  out.append(word);
}

// The first run of unclassified words outside brackets, without dashes at its ends; failing
// that, the first bracket of unclassified words ("[Group][Show Title][05]").
void read_title(Parsed& parsed) {
  for (std::size_t i = 0; i < parsed.tokens.size(); ++i) {
    const Token& token = parsed.tokens[i];
    // The run starts at the first free unbracketed word and then runs over free tokens of the same
    // segment, dashes included, until a claimed token.
    if (token.bracketed || token.used || token.dash()) continue;
    std::size_t end = i;
    std::size_t last_word = i;
    while (end < parsed.tokens.size() && parsed.tokens[end].segment == token.segment && !parsed.tokens[end].used) {
      // last_word drops trailing dashes: in "[Group] Show - 05" the run is "Show -" and the title
      // is "Show".
      if (!parsed.tokens[end].dash()) last_word = end;
      ++end;
    }
    std::string title;
    for (std::size_t j = i; j <= last_word; ++j) append_word(title, parsed.tokens[j].text);
    parsed.emit(i, ReleaseElementKind::title, title);
    // Only the first run is used; free words after a claimed token are not added.
    return;
  }
  for (const Segment& segment : parsed.segments) {
    if (!segment.bracketed) continue;
    bool all_free = std::all_of(parsed.tokens.begin() + segment.first, parsed.tokens.begin() + segment.end,
                                [](const Token& token) { return !token.used; });
    if (!all_free) continue;
    std::string title;
    for (std::size_t j = segment.first; j < segment.end; ++j) append_word(title, parsed.tokens[j].text);
    parsed.emit(segment.first, ReleaseElementKind::title, title);
    return;
  }
}

}  // namespace

std::vector<ReleaseElement> parse_release_name(std::string_view file_name) {
  // The name is cut before the extension is removed, so a name longer than the limit usually keeps
  // its tail.
  std::string_view stem = strip_extension(file_name.substr(0, std::min(file_name.size(), kMaxNameBytes)));
  Parsed parsed;
  split_segments(parsed, stem);
  read_release_group(parsed, stem);
  // Only read_release_group can have emitted anything so far.
  bool has_group = !parsed.elements.empty();

  // The last unbracketed token; read_release_term splits a glued group only there.
  std::optional<std::size_t> last_free;
  for (std::size_t i = 0; i < parsed.tokens.size(); ++i)
    if (!parsed.tokens[i].bracketed) last_free = i;

  // Each token is tried in a fixed order and the first pass that claims it wins; read_release_type
  // returns a value that is ignored, so a word it leaves free stays free for later passes.
  for (std::size_t i = 0; i < parsed.tokens.size(); ++i) {
    if (parsed.tokens[i].used) continue;
    if (read_release_term(parsed, i, last_free == i, has_group)) continue;
    if (read_explicit_episode(parsed, i)) {
      parsed.explicit_episode = true;
      continue;
    }
    if (read_numbered_marker(parsed, i)) continue;
    read_release_type(parsed, i);
  }
  // An explicit marker or a numbered type suppresses the guesses, so a stray number cannot add a
  // second episode.
  if (!parsed.explicit_episode) read_implicit_episode(parsed);
  // Versions need the episode flags, extras need the first episode position, and the title takes
  // only what is left, so these calls keep this order.
  read_standalone_versions(parsed);
  read_extras(parsed);
  read_title(parsed);

  // A stable sort keeps elements of one token in their emit order: season before episode in
  // "S01E05", and episode before its version.
  std::stable_sort(parsed.elements.begin(), parsed.elements.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ReleaseElement> elements;
  elements.reserve(parsed.elements.size());
  for (auto& [position, element] : parsed.elements) elements.push_back(std::move(element));
  return elements;
}

bool has_video_extension(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  // Lowercased, so ".MKV" matches. A name without a dot, or one ending in a dot, has no video
  // extension.
  return dot != std::string_view::npos && in_list(kVideoExtensions, yarno::text::ascii_lower(file_name.substr(dot + 1)));
}

std::string_view release_element_kind_name(ReleaseElementKind kind) {
  switch (kind) {
    case ReleaseElementKind::release_group: return "release_group";
    case ReleaseElementKind::title: return "title";
    case ReleaseElementKind::season: return "season";
    case ReleaseElementKind::part: return "part";
    case ReleaseElementKind::release_type: return "release_type";
    case ReleaseElementKind::episode_number: return "episode_number";
    case ReleaseElementKind::release_version: return "release_version";
    case ReleaseElementKind::volume: return "volume";
    case ReleaseElementKind::year: return "year";
    case ReleaseElementKind::video_resolution: return "video_resolution";
    case ReleaseElementKind::checksum: return "checksum";
    case ReleaseElementKind::release_tag: return "release_tag";
    case ReleaseElementKind::extra: return "extra";
  }
  // Reached only for a value outside the named enumerators.
  return "unknown";
}

}  // namespace yarno::integrations::anime_matching
