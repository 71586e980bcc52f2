#pragma once
// Minimal image files built in the test: the headers card image recognition reads, with the
// sizes asked for. Header-only: store, command and benchmark code use them too.

#include <cstdint>
#include <string>

namespace yarno::testing {

inline void put_be(std::string& out, std::uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline void put_le(std::string& out, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Signature, the IHDR chunk with the sides and an IEND chunk; `padding` zero bytes at the end.
inline std::string png_bytes(std::uint32_t width, std::uint32_t height, std::size_t padding = 0) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  put_be(out, 13, 4);
  out += "IHDR";
  put_be(out, width, 4);
  put_be(out, height, 4);
  out += std::string("\x08\x06\x00\x00\x00", 5);
  put_be(out, 0, 4);  // CRC, not checked
  put_be(out, 0, 4);
  out += "IEND";
  put_be(out, 0xAE426082u, 4);
  out.append(padding, '\0');
  return out;
}

// SOI, an APP0 segment, a DHT segment, then a frame header (baseline C0 or progressive C2).
inline std::string jpeg_bytes(std::uint16_t width, std::uint16_t height, std::uint8_t frame = 0xC0,
                              bool fill_bytes = false) {
  std::string out("\xFF\xD8", 2);
  out += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  if (fill_bytes) out += std::string("\xFF\xFF\xFF", 3);
  // A DHT segment whose bytes would read as a large image if taken for a frame header.
  out += std::string("\xFF\xC4\x00\x07\x08\xFF\xFF\xFF\xFF", 9);
  out.push_back('\xFF');
  out.push_back(static_cast<char>(frame));
  put_be(out, 11, 2);
  out.push_back('\x08');
  put_be(out, height, 2);
  put_be(out, width, 2);
  out += std::string("\x01\x01\x11\x00", 4);
  out += std::string("\xFF\xD9", 2);
  return out;
}

// RIFF/WEBP with a VP8 (lossy), VP8L (lossless) or VP8X (extended) first chunk.
inline std::string webp_bytes(char kind, std::uint32_t width, std::uint32_t height) {
  std::string chunk;
  if (kind == ' ') {
    chunk = std::string(3, '\0') + std::string("\x9D\x01\x2A", 3);
    put_le(chunk, width, 2);
    put_le(chunk, height, 2);
  } else if (kind == 'L') {
    chunk.push_back('\x2F');
    const std::uint32_t w = width - 1, h = height - 1;
    chunk.push_back(static_cast<char>(w & 0xFF));
    chunk.push_back(static_cast<char>(((w >> 8) & 0x3F) | ((h & 0x03) << 6)));
    chunk.push_back(static_cast<char>((h >> 2) & 0xFF));
    chunk.push_back(static_cast<char>((h >> 10) & 0x0F));
  } else {
    chunk = std::string(4, '\0');
    put_le(chunk, width - 1, 3);
    put_le(chunk, height - 1, 3);
  }
  chunk.append(10, '\0');
  std::string out = "RIFF";
  put_le(out, static_cast<std::uint32_t>(12 + chunk.size()), 4);
  out += "WEBPVP8";
  out.push_back(kind);
  put_le(out, static_cast<std::uint32_t>(chunk.size()), 4);
  return out + chunk;
}

}  // namespace yarno::testing
