/*
 * Implements the Anki markup readers as single left-to-right passes over a string_view, appending
 * to an output string as they go. decode_html_entities looks names up in the fixed entity table
 * and checks numeric references with numeric_entity. split_furigana decodes UTF-8 with next_scalar
 * to tell kana readings and kana-led bases apart. None of the functions keeps state between calls.
 */
#include "integrations/anki/card_markup.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "core/text.hpp"

namespace yarno::integrations::anki {

namespace {

// The entities Anki's editor and common decks write; the six of plain HTML first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kNamedEntities = {{
    {"amp", "&"},        {"lt", "<"},          {"gt", ">"},          {"quot", "\""},      {"apos", "'"},
    {"nbsp", " "},       {"ensp", "\u2002"},   {"emsp", "\u2003"},   {"thinsp", "\u2009"}, {"zwnj", "\u200c"},
    {"zwj", "\u200d"},   {"shy", "\u00ad"},    {"hellip", "\u2026"}, {"mdash", "\u2014"}, {"ndash", "\u2013"},
    {"lsquo", "\u2018"}, {"rsquo", "\u2019"},  {"ldquo", "\u201c"},  {"rdquo", "\u201d"}, {"laquo", "\u00ab"},
    {"raquo", "\u00bb"}, {"middot", "\u00b7"}, {"bull", "\u2022"},   {"times", "\u00d7"}, {"divide", "\u00f7"},
    {"deg", "\u00b0"},   {"yen", "\u00a5"},    {"euro", "\u20ac"},   {"pound", "\u00a3"}, {"cent", "\u00a2"},
    {"copy", "\u00a9"},  {"reg", "\u00ae"},    {"trade", "\u2122"},  {"sect", "\u00a7"},  {"para", "\u00b6"},
    {"larr", "\u2190"},  {"rarr", "\u2192"},   {"uarr", "\u2191"},   {"darr", "\u2193"},  {"hearts", "\u2665"},
}};

// The character a numeric entity names, when it is one a card may hold.
std::optional<char32_t> numeric_entity(std::string_view body) {
  // A leading 'x' or 'X' switches to hexadecimal, and at most eight digits may follow. Surrogates,
  // values past U+10FFFF, C0 controls (tab and newline included), DEL and the C1 range are
  // refused, so "&#9;" stays as written.
  int base = 10;
  if (!body.empty() && (body.front() == 'x' || body.front() == 'X')) {
    base = 16;
    body.remove_prefix(1);
  }
  if (body.empty() || body.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, base);
  // from_chars must consume the whole body, so "&#12a;" fails here.
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  if (value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return std::nullopt;
  if (value < 0x20 || (value >= 0x7f && value <= 0x9f)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Decodes the UTF-8 scalar at `pos` (the text is valid UTF-8) and moves past it.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
  auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t len = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : 4;
  // The length comes from the lead byte alone. A sequence cut short by the end of the text ends
  // the scan and reads as U+FFFD.
  if (pos + len > text.size()) {
    pos = text.size();
    return 0xfffd;
  }
  char32_t value = len == 1 ? lead : len == 2 ? (lead & 0x1f) : len == 3 ? (lead & 0x0f) : (lead & 0x07);
  for (std::size_t i = 1; i < len; ++i) value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3f);
  pos += len;
  return value;
}

bool is_kana(char32_t c) {
  // The hiragana and katakana blocks, the small katakana extension and halfwidth katakana.
  return (c >= 0x3041 && c <= 0x309f) || (c >= 0x30a0 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff) ||
         (c >= 0xff66 && c <= 0xff9f);
}

bool all_kana(std::string_view text) {
  // An empty text is not kana, so empty brackets "[]" never count as a reading.
  if (text.empty()) return false;
  for (std::size_t pos = 0; pos < text.size();)
    if (!is_kana(next_scalar(text, pos))) return false;
  return true;
}

// Byte length of the kana at the start of `text`.
std::size_t leading_kana_bytes(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_kana(next_scalar(text, next))) break;
    pos = next;
  }
  return pos;
}

}  // namespace

std::string resolve_cloze_deletions(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (;;) {
    // A cloze needs "{{c", at least one digit, "::" and a later "}}". Otherwise everything through
    // "{{c" is copied and the search resumes after it, so "{{cx}}" survives whole.
    std::size_t open = text.find("{{c");
    if (open == std::string_view::npos) break;
    std::size_t digits = open + 3;
    std::size_t pos = digits;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    std::size_t close = text.find("}}", pos);
    if (pos == digits || text.substr(pos, 2) != "::" || close == std::string_view::npos) {
      out.append(text.substr(0, digits));
      text.remove_prefix(digits);
      continue;
    }
    // The body ends at the first "}}", and the answer ends at the first "::" inside it, so a hint
    // never reaches the output.
    std::string_view body = text.substr(pos + 2, close - pos - 2);
    out.append(text.substr(0, open));
    out.append(body.substr(0, body.find("::")));
    text.remove_prefix(close + 2);
  }
  out.append(text);
  return out;
}

std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    out.append(text.substr(0, amp));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp);
    std::size_t semicolon = text.find(';');
    // Only a ';' within twelve bytes of the '&' closes an entity, so a body has at most eleven
    // bytes. For a lone '&' in prose, the '&' is copied and scanning moves one byte on.
    std::string_view body =
        semicolon == std::string_view::npos || semicolon > 12 ? std::string_view() : text.substr(1, semicolon - 1);
    bool decoded = false;
    if (!body.empty() && body.front() == '#') {
      if (auto c = numeric_entity(body.substr(1))) {
        text::append_utf8(out, *c);
        decoded = true;
      }
    } else if (!body.empty()) {
      // Names match case-sensitively by a linear search over the table, so "&AMP;" stays as
      // written.
      auto hit = std::find_if(kNamedEntities.begin(), kNamedEntities.end(),
                              [&](const auto& entity) { return entity.first == body; });
      if (hit != kNamedEntities.end()) {
        out.append(hit->second);
        decoded = true;
      }
    }
    if (decoded) {
      text.remove_prefix(semicolon + 1);
    } else {
      out.push_back('&');
      text.remove_prefix(1);
    }
  }
  return out;
}

// Text and reading are built side by side, and text outside annotated words goes to both
// unchanged. reading is only returned when at least one bracket was taken as furigana.
FuriganaText split_furigana(std::string_view text) {
  FuriganaText result;
  std::string reading;
  bool found = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find('[', pos);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) break;
    std::string_view annotation = text.substr(open + 1, close - open - 1);
    annotation = annotation.substr(0, annotation.find_first_of(";,"));
    // The base runs back to the last space (which only delimits it) or to where the previous
    // annotation ended.
    std::size_t space = text.rfind(' ', open);
    // A space counts only if it lies after the end of the previous annotation; otherwise the base
    // starts right there. In "漢字[かんじ]を 読[よ]む" the second base is "読", "を" is copied as the text
    // before it, and the delimiting space is dropped.
    bool delimited = space != std::string_view::npos && space >= pos;
    std::size_t base_start = delimited ? space + 1 : pos;
    std::string_view base = text.substr(base_start, open - base_start);
    // A rejected bracket is copied through its '[' and scanning resumes just after it, so its ']'
    // is later copied as plain text. A base holding '>' is also refused.
    if (!all_kana(annotation) || base.empty() || base.find('>') != std::string_view::npos) {
      result.text.append(text.substr(pos, open + 1 - pos));
      reading.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
      continue;
    }
    std::size_t kana = leading_kana_bytes(base);
    // Kana at the start of the base go into the reading as written, before the annotation:
    // "お茶[ちゃ]" reads "おちゃ". A base made only of kana is replaced wholly by its annotation.
    if (kana == base.size()) kana = 0;
    std::string_view before = text.substr(pos, (delimited ? space : base_start) - pos);
    result.text.append(before);
    reading.append(before);
    result.text.append(base);
    reading.append(base.substr(0, kana));
    reading.append(annotation);
    found = true;
    pos = close + 1;
  }
  result.text.append(text.substr(pos));
  reading.append(text.substr(pos));
  if (found) result.reading = std::move(reading);
  return result;
}

}  // namespace yarno::integrations::anki
