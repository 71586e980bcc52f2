/*
 * Decides whether a byte buffer is a card image it accepts and which content type it holds: a size
 * and e-book check, then a dispatch on the leading signature to one header reader per format. Each
 * reader returns the two pixel sides or nothing, reading fixed-offset fields after its own length
 * checks. The public function then applies the side and pixel limits. The content type and
 * extension helpers only compare strings.
 */
#include "domain/card_image.hpp"

#include <optional>

namespace yarno::domain {

namespace {

using Bytes = std::span<const std::uint8_t>;

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// False when the buffer is too short to hold `expected` at `at`, so callers may probe any offset
// without a size check of their own.
bool starts_with(Bytes bytes, std::size_t at, std::initializer_list<std::uint8_t> expected) {
  if (bytes.size() < at + expected.size()) return false;
  std::size_t i = at;
  for (std::uint8_t b : expected) {
    if (bytes[i++] != b) return false;
  }
  return true;
}

// These fixed-width readers do no bounds checks; each caller has already checked that the buffer
// is long enough.
std::uint32_t be32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint32_t be16(Bytes b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }
std::uint32_t le16(Bytes b, std::size_t at) { return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8); }
std::uint32_t le24(Bytes b, std::size_t at) { return le16(b, at) | (std::uint32_t{b[at + 2]} << 16); }

std::optional<Size> png_size(Bytes b) {
  // 24 bytes reach the end of the second side field at offsets 20 to 23.
  if (b.size() < 24) return std::nullopt;
  if (!starts_with(b, 0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return std::nullopt;
  if (!starts_with(b, 12, {'I', 'H', 'D', 'R'})) return std::nullopt;
  return Size{be32(b, 16), be32(b, 20)};
}

std::optional<Size> webp_size(Bytes b) {
  if (b.size() < 30) return std::nullopt;
  if (!starts_with(b, 0, {'R', 'I', 'F', 'F'}) || !starts_with(b, 8, {'W', 'E', 'B', 'P'}) ||
      !starts_with(b, 12, {'V', 'P', '8'})) {
    return std::nullopt;
  }
  switch (b[15]) {
    case ' ':  // lossy: a key frame's start code, then 14-bit sides
      if (!starts_with(b, 23, {0x9D, 0x01, 0x2A})) return std::nullopt;
      // Only the low 14 bits of each little-endian side count: bytes 0x80, 0xC2 at offset 26 give
      // 0xC280 & 0x3FFF = 640.
      return Size{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    case 'L':  // lossless: signature byte, then 14-bit sides minus one
      if (b[20] != 0x2F) return std::nullopt;
      // Each side is 14 bits packed across bytes 21 to 24 and stored minus one. For example, b[21]
      // = 0xFF with b[22] = 0 gives a width of 255 + 1 = 256, and b[23] = 1 with b[22] and b[24]
      // zero gives a height of 4 + 1 = 5.
      return Size{1 + (std::uint32_t{b[21]} | (std::uint32_t{b[22] & 0x3Fu} << 8)),
                  1 + ((std::uint32_t{b[22]} >> 6) | (std::uint32_t{b[23]} << 2) | (std::uint32_t{b[24] & 0x0Fu} << 10))};
    case 'X':  // extended: 24-bit canvas sides minus one
      return Size{1 + le24(b, 24), 1 + le24(b, 27)};
    default:
      return std::nullopt;
  }
}

// Walks the segments to the first frame header; a scan before it, or the end, refuses.
std::optional<Size> jpeg_size(Bytes b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  std::size_t at = 2;
  // Bytes up to the next 0xFF are skipped, then any run of 0xFF, so the marker is the first byte
  // after that run; reaching the end at either stage refuses.
  for (;;) {
    while (at < b.size() && b[at] != 0xFF) ++at;
    if (at >= b.size()) return std::nullopt;
    while (at < b.size() && b[at] == 0xFF) ++at;  // fill bytes
    if (at >= b.size()) return std::nullopt;
    const std::uint8_t marker = b[at++];
    // These markers carry no length field, so the walk goes straight on to the next one.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) continue;
    if (marker == 0xDA) return std::nullopt;
    if (b.size() - at < 2) return std::nullopt;
    const std::size_t length = be16(b, at);
    // The length counts its own two bytes, so a length below 2 is malformed, and a segment that
    // runs past the buffer's end refuses.
    if (length < 2 || length > b.size() - at) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Seven bytes make sure both sides, at offsets 3 to 6, lie inside the segment; the height
      // comes before the width.
      if (length < 7) return std::nullopt;
      return Size{be16(b, at + 5), be16(b, at + 3)};
    }
    // Skips the whole segment, its length field included.
    at += length;
  }
}

}  // namespace

Result<std::string_view> valid_card_image_content_type(Bytes bytes) {
  if (bytes.empty() || bytes.size() > kMaxCardImageBytes) return AppError::InvalidImport;
  // Refused before any signature check, whatever the buffer begins with.
  if (starts_with(bytes, 60, {'B', 'O', 'O', 'K', 'M', 'O', 'B', 'I'})) return AppError::InvalidImport;
  std::optional<Size> size;
  std::string_view type;
  // These prefixes are shorter than each reader's own checks; a buffer that matches none of them
  // leaves `size` empty and is refused below.
  if (starts_with(bytes, 0, {0xFF, 0xD8, 0xFF})) {
    size = jpeg_size(bytes);
    type = kJpegContentType;
  } else if (starts_with(bytes, 0, {0x89, 0x50, 0x4E, 0x47})) {
    size = png_size(bytes);
    type = kPngContentType;
  } else if (starts_with(bytes, 8, {'W', 'E', 'B', 'P'})) {
    size = webp_size(bytes);
    type = kWebpContentType;
  }
  if (!size) return AppError::InvalidImport;
  if (size->width < 1 || size->width > kMaxCardImageSide || size->height < 1 || size->height > kMaxCardImageSide)
    return AppError::InvalidImport;
  // With both sides already at most 4096, this bound is what limits the area: 4000 × 3000 =
  // 12,000,000 passes, while 4096 × 4096 = 16,777,216 is refused.
  if (std::uint64_t{size->width} * size->height > kMaxCardImagePixels) return AppError::InvalidImport;
  return type;
}

Result<std::string_view> valid_card_image_content_type(std::string_view bytes) {
  // The same bytes, viewed as unsigned, with no copy.
  return valid_card_image_content_type(
      Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool supported_native_card_image_content_type(std::string_view content_type) {
  return content_type == kPngContentType || content_type == kJpegContentType || content_type == kWebpContentType;
}

std::string_view card_media_extension(std::string_view content_type) {
  if (content_type == kPngContentType) return "png";
  if (content_type == kJpegContentType) return "jpg";
  if (content_type == kWebpContentType) return "webp";
  // A sound type also maps to an extension here, though the check above accepts only images.
  if (content_type == "audio/wav") return "wav";
  return {};
}

}  // namespace yarno::domain
