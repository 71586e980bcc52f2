#pragma once
// Card images: PNG, JPEG and WebP only, recognised by their signature and measured from their
// own headers within fixed bounds. Pure byte parsing: the bytes are inspected in place.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace yarno::domain {

inline constexpr std::size_t kMaxCardImageBytes = 2 * 1024 * 1024;
inline constexpr std::uint32_t kMaxCardImageSide = 4096;
inline constexpr std::uint64_t kMaxCardImagePixels = 12'000'000;

inline constexpr std::string_view kPngContentType = "image/png";
inline constexpr std::string_view kJpegContentType = "image/jpeg";
inline constexpr std::string_view kWebpContentType = "image/webp";

// The content type the bytes hold ("image/png", "image/jpeg" or "image/webp"), once they are
// 1 byte to 2 MiB, recognised by signature (an e-book signature at bytes 60 to 67 refuses),
// and each side is 1 to 4096 pixels with at most 12,000,000 in all. Any fault is
// "invalid import".
Result<std::string_view> valid_card_image_content_type(std::span<const std::uint8_t> bytes);
Result<std::string_view> valid_card_image_content_type(std::string_view bytes);

// True exactly for the three content types above, byte for byte.
bool supported_native_card_image_content_type(std::string_view content_type);

// The file extension of a card media content type: "png", "jpg", "webp" or "wav"; empty for
// any other type.
std::string_view card_media_extension(std::string_view content_type);

}  // namespace yarno::domain
