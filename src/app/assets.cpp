/*
 * Serves the embedded front end. A linear scan by path finds a record; `contents` cuts the
 * record's slice out of the blob and either returns it raw or inflates it as gzip into a buffer of
 * the recorded size. URI parsing maps the app scheme's URIs onto those paths and refuses any
 * segment that could leave the asset tree.
 */
#include "app/assets.hpp"

#include <zlib.h>

#include <array>
#include <utility>

namespace yarno::app {

const AssetRecord* AssetTable::find(std::string_view path) const {
  for (const AssetRecord& record : records_) {
    if (path == record.path) return &record;
  }
  return nullptr;
}

std::optional<std::string> AssetTable::contents(const AssetRecord& record) const {
  // The bound is written as a subtraction so that offset plus size cannot overflow; for example,
  // offset 10 and size 5 in a 12-byte blob fail because 5 exceeds 2.
  if (record.offset > blob_.size() || record.stored_size > blob_.size() - record.offset) {
    return std::nullopt;
  }
  std::string_view stored = blob_.substr(record.offset, record.stored_size);
  if (!record.gzip) return std::string(stored);

  std::string out(record.size, '\0');
  z_stream stream{};
  // Window bits of 15 + 16 make zlib expect a gzip header.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  stream.avail_in = static_cast<uInt>(stored.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // A single inflate into a buffer of exactly the recorded size: a longer member cannot reach the
  // stream end, and a shorter one fails the `produced` check.
  int code = inflate(&stream, Z_FINISH);
  std::size_t produced = stream.total_out;
  inflateEnd(&stream);
  if (code != Z_STREAM_END || produced != record.size) return std::nullopt;
  return out;
}

std::string_view asset_mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ico", "image/x-icon"},
  }};
  for (const auto& [extension, type] : kTypes) {
    // The suffix match is case-sensitive, so "A.PNG" falls through to octet-stream.
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> asset_path_from_uri(std::string_view uri, std::string_view scheme,
                                               std::string_view host) {
  std::string prefix = std::string(scheme) + "://" + std::string(host);
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) return std::string("index.html");
  // The `<=` also checks the empty segment after a trailing slash; any '%' is refused, so no
  // percent-encoded segment is accepted.
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view segment = rest.substr(start, end - start);
    if (segment == ".." || segment == "." || segment.find('%') != std::string_view::npos ||
        segment.find('\\') != std::string_view::npos) {
      return std::nullopt;
    }
    start = end + 1;
  }
  return std::string(rest);
}

}  // namespace yarno::app
