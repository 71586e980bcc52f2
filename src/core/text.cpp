/*
 * UTF-8 helpers built around one strict decoder, next_scalar, which is used for validation,
 * decoding, control detection and trimming; append_utf8 and encode_utf8 go the other way.
 * scalar_count and truncate_scalars only look at lead and continuation bytes and do not validate.
 * ICU supplies NFKC normalization, lower-casing and the character properties.
 */
#include "core/text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace yarno::text {

namespace {

// Decodes one scalar at `pos`; returns false on malformed input (overlong forms,
// surrogates and values above U+10FFFF are malformed).
bool next_scalar(std::string_view s, std::size_t& pos, char32_t& out) {
  // Bytes are read as unsigned so that comparisons with 0x80 and up work even where char is
  // signed.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    out = b0;
    pos += 1;
    return true;
  }
  std::size_t len;
  char32_t value;
  char32_t min;
  // The lead byte fixes the length, and min is the smallest value that needs that length. For
  // example, C0 80 decodes to 0, which is below 0x80, so it is refused as overlong.
  if ((b0 & 0xe0) == 0xc0) {
    len = 2; value = b0 & 0x1f; min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3; value = b0 & 0x0f; min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    len = 4; value = b0 & 0x07; min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) or 0xF8 to 0xFF in lead position is malformed.
    return false;
  }
  // A sequence cut off by the end of the text fails here instead of reading past it.
  if (pos + len > s.size()) return false;
  for (std::size_t i = 1; i < len; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xc0) != 0x80) return false;
    value = (value << 6) | (b & 0x3f);
  }
  // ED A0 80 decodes to 0xD800, a surrogate, and F4 90 80 80 decodes to 0x110000; both are
  // refused.
  if (value < min || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
  out = value;
  pos += len;
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  char32_t c;
  while (pos < text.size())
    if (!next_scalar(text, pos, c)) return false;
  return true;
}

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  // The number of scalars never exceeds the number of bytes, so this reservation is enough.
  out.reserve(text.size());
  std::size_t pos = 0;
  char32_t c;
  while (pos < text.size()) {
    if (!next_scalar(text, pos, c)) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// The value range picks the byte count; U+3042 takes the three-byte branch and gives E3 81 82.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// Counts every byte that is not a continuation byte, so "あa" (4 bytes) counts 2.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++count;
  return count;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool has_control(std::string_view text) {
  std::size_t pos = 0;
  char32_t c;
  while (pos < text.size()) {
    // Malformed bytes count as a control character.
    if (!next_scalar(text, pos, c)) return true;
    if (is_control(c)) return true;
  }
  return false;
}

// begin moves past each leading white-space scalar, and last_non_space_end marks the end of the
// latest other scalar. For "  ab " the result is bytes 2 to 4, "ab". An all-space text leaves
// leading true and yields an empty view.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  std::size_t pos = 0;
  char32_t c;
  bool leading = true;
  std::size_t last_non_space_end = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    if (!next_scalar(text, pos, c)) {
      // Malformed bytes are not white space.
      pos = start + 1;
      leading = false;
      last_non_space_end = pos;
      continue;
    }
    if (is_white_space(c)) {
      if (leading) begin = pos;
    } else {
      leading = false;
      last_non_space_end = pos;
    }
  }
  end = leading ? begin : last_non_space_end;
  return text.substr(begin, end - begin);
}

std::string trimmed(std::string_view text) { return std::string(trim(text)); }

// Cuts at the lead byte of scalar number max_scalars+1, never inside a sequence. For example,
// "aあb" with 2 returns "aあ".
std::string truncate_scalars(std::string_view text, std::size_t max_scalars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
      if (count == max_scalars) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

// Only A to Z are folded; every other byte must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string nfkc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  // If the normalizer cannot be obtained, or normalizing fails, the input is returned unchanged.
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString result = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  result.toUTF8String(out);
  return out;
}

std::string to_lower(std::string_view text) {
  icu::UnicodeString value = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale applies no language-specific rules, such as Turkish dotted and dotless i.
  value.toLower(icu::Locale::getRoot());
  std::string out;
  value.toUTF8String(out);
  return out;
}

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) {
  // Every numeric type counts, not only decimal digits.
  auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return type != U_NT_NONE;
}

}  // namespace yarno::text
