/*
 * Turns the HTML of an Anki note field into plain card text and finds the first image it shows.
 * clean_card_field runs a fixed pipeline: sound tags out, cloze answers in, tags stripped (ruby
 * rewritten to bracket furigana), entities decoded, white space collapsed, then furigana split.
 * Decoding entities after stripping tags keeps an escaped "&lt;b&gt;" as visible text.
 * clean_card_text adds the length limit to the cleaned text, and first_image_reference_on_side
 * reads the src and alt attributes of the first <img> tag through tag_attribute.
 */
#include "integrations/anki/card_text.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text.hpp"
#include "integrations/anki/card_markup.hpp"

namespace yarno::integrations::anki {

namespace {

constexpr std::string_view kSoundMarker = "[sound:";

// A "[sound:" marker with no ']' after it is removed alone, and the text after it is kept.
std::string remove_sound_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (;;) {
    auto start = text.find(kSoundMarker);
    if (start == std::string_view::npos) break;
    out.append(text.substr(0, start));
    text.remove_prefix(start + kSoundMarker.size());
    auto end = text.find(']');
    if (end != std::string_view::npos) text.remove_prefix(end + 1);
  }
  out.append(text);
  return out;
}

// Tags that sit inside a line of text: removing them must not split a word ("<b>食</b>べる").
constexpr std::array<std::string_view, 24> kInlineTags = {
    "a", "abbr", "b", "big", "cite", "code", "del", "em", "font", "i", "ins", "kbd",
    "mark", "q", "rb", "ruby", "s", "small", "span", "strike", "strong", "sub", "sup", "u"};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The lower-case name of the tag whose text (between '<' and '>') is given, and whether it closes.
std::pair<std::string, bool> tag_name(std::string_view tag) {
  // The name stops at the first byte that is not an ASCII letter or digit, so "br/" gives "br" and
  // "span class=..." gives "span". A comment such as "!--" gives an empty name, which is not
  // inline and so leaves a space.
  bool closing = !tag.empty() && tag.front() == '/';
  if (closing) tag.remove_prefix(1);
  std::string name;
  for (char c : tag) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) break;
    name.push_back(ascii_lower(c));
  }
  return {name, closing};
}

// Drops tags. Inline tags leave nothing, every other tag and every stray '>' one space; a '<'
// that is never closed drops the rest. <ruby> becomes Anki's furigana form (" base[reading]"),
// and the fallback text of <rp> is dropped.
std::string strip_tags(std::string_view text) {
  // Example: "<ruby>漢字<rp>(</rp><rt>かんじ</rt><rp>)</rp></ruby>" becomes " 漢字[かんじ]", the form
  // split_furigana reads, with the opening space delimiting the base.
  std::string out;
  out.reserve(text.size());
  bool in_fallback = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '>') {
      out.push_back(' ');
      ++pos;
      continue;
    }
    if (c != '<') {
      if (!in_fallback) out.push_back(c);
      ++pos;
      continue;
    }
    std::size_t close = text.find('>', pos + 1);
    if (close == std::string_view::npos) break;
    auto [name, closing] = tag_name(text.substr(pos + 1, close - pos - 1));
    pos = close + 1;
    if (name == "rp") {
      // in_fallback stays set until a </rp>, so an unclosed <rp> drops all the plain text that
      // follows.
      in_fallback = !closing;
    } else if (name == "rt") {
      out.push_back(closing ? ']' : '[');
    } else if (name == "ruby") {
      if (!closing) out.push_back(' ');
    } else if (std::find(kInlineTags.begin(), kInlineTags.end(), name) == kInlineTags.end()) {
      out.push_back(' ');
    }
  }
  return out;
}

// from must be non-empty, because an empty one would match at the same position again and again.
// When from does not occur, text is left untouched.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  bool changed = false;
  for (;;) {
    auto hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
    changed = true;
  }
  if (!changed) return;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// Position of `needle` (ASCII letters in any case) in `text` from `from`, or npos.
std::size_t find_ascii_ci(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < needle.size() && same; ++j)
      same = ascii_lower(text[i + j]) == ascii_lower(needle[j]);
    if (same) return i;
  }
  return std::string_view::npos;
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Decodes the scalar at `pos` and moves past it; a malformed byte reads as U+FFFD, which is
// neither white space nor a control character, and is kept as it is.
char32_t next_scalar_lenient(std::string_view text, std::size_t& pos) {
  auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t len = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
  if (len == 0 || pos + len > text.size()) {
    ++pos;
    return 0xfffd;
  }
  char32_t value = len == 1 ? lead : len == 2 ? (lead & 0x1f) : len == 3 ? (lead & 0x0f) : (lead & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xc0) != 0x80) {
      ++pos;
      return 0xfffd;
    }
    value = (value << 6) | (next & 0x3f);
  }
  pos += len;
  return value;
}

bool has_card_control(std::string_view text) { return text::has_control(text); }

}  // namespace

std::string decode_basic_entities(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEntities = {{
      {"&nbsp;", " "},
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#39;", "'"},
  }};
  std::string out(text);
  // Replacements run one entity after another over the whole text, so one replacement can form a
  // later entity: "&amp;lt;" becomes "&lt;" in the second pass and "<" in the third.
  for (const auto& [entity, replacement] : kEntities) replace_all(out, entity, replacement);
  return out;
}

// Any run of white space becomes one space. Leading and trailing runs vanish because a space is
// only written before a later non-space scalar. Malformed bytes are copied as they stand.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t scalar = next_scalar_lenient(text, pos);
    if (text::is_white_space(scalar)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

Result<CleanedField> clean_card_field(std::string_view html) {
  std::string plain = collapse_white_space(
      decode_html_entities(strip_tags(resolve_cloze_deletions(remove_sound_tags(html)))));
  // White space is collapsed before split_furigana so that the space delimiting a base is a single
  // one, and again afterwards on both outputs.
  FuriganaText furigana = split_furigana(plain);
  CleanedField field{collapse_white_space(furigana.text), std::nullopt};
  if (furigana.reading) field.furigana_reading = collapse_white_space(*furigana.reading);
  // A control character in the text rejects the whole field, while a reading that holds a control
  // character or is too long is only dropped and the text kept.
  if (has_card_control(field.text)) return AppError::InvalidImport;
  if (field.furigana_reading &&
      (has_card_control(*field.furigana_reading) || text::scalar_count(*field.furigana_reading) > kMaxCardTextScalars))
    field.furigana_reading.reset();
  return field;
}

Result<std::string> clean_card_text(std::string_view html) {
  YARNO_TRY_ASSIGN(CleanedField field, clean_card_field(html));
  // The length limit applies only here; clean_card_field itself accepts text of any length.
  if (text::scalar_count(field.text) > kMaxCardTextScalars) return AppError::InvalidImport;
  return std::move(field.text);
}

// The name matches in any ASCII case, and only where it starts a word, after white space or '<',
// so "data-src" is passed over when looking for "src". Only quoted values count: an unquoted one
// is skipped and the search goes on after it. The value is returned raw, as a view into tag with
// its entities still encoded.
std::optional<std::string_view> tag_attribute(std::string_view tag, std::string_view name) {
  if (tag.size() < 3) return std::nullopt;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = find_ascii_ci(tag, name, from);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t pos = at + name.size();
    from = pos;
    if (at > 0 && !is_html_space(tag[at - 1]) && tag[at - 1] != '<') continue;
    while (pos < tag.size() && is_html_space(tag[pos])) ++pos;
    if (pos >= tag.size() || tag[pos] != '=') continue;
    ++pos;
    while (pos < tag.size() && is_html_space(tag[pos])) ++pos;
    if (pos >= tag.size()) return std::nullopt;
    char quote = tag[pos];
    if (quote != '"' && quote != '\'') {
      from = pos + 1;
      continue;
    }
    std::size_t close = tag.find(quote, pos + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return tag.substr(pos + 1, close - pos - 1);
  }
}

bool valid_media_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxMediaNameBytes || name.front() == '.') return false;
  // The explicit length puts the NUL byte into the set; a plain literal would end at it.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<ImageReference> first_image_reference_on_side(std::string_view html, CardSide side) {
  if (html.size() <= 3) return std::nullopt;
  // Only the first <img> tag is read: if its src is missing or is not a valid media name, nothing
  // is returned, even when a later image would do. Without a '>', the tag runs to the end of the
  // HTML.
  std::size_t start = find_ascii_ci(html, "<img", 0);
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t end = html.find('>', start);
  std::string_view tag = html.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  auto src = tag_attribute(tag, "src");
  if (!src) return std::nullopt;
  std::string media_name = decode_basic_entities(*src);
  if (!valid_media_name(media_name)) return std::nullopt;
  ImageReference image{std::move(media_name), std::nullopt, side};
  if (auto alt = tag_attribute(tag, "alt")) {
    // Example: alt=" Cat &amp; dog " gives "Cat & dog". An empty, over-long or control-holding alt
    // is left unset, and the image is still returned.
    std::string alt_text = collapse_white_space(decode_basic_entities(*alt));
    if (!alt_text.empty() && !has_card_control(alt_text) && text::scalar_count(alt_text) <= kMaxAltTextScalars)
      image.alt_text = std::move(alt_text);
  }
  return image;
}

}  // namespace yarno::integrations::anki
