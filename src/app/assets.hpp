#pragma once
// The front end compiled into the executable: one blob of stored files (gzip members or raw
// bytes) and a table of their paths. Served to the web view through the app's own scheme.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>


namespace yarno::app {

struct AssetRecord {
  const char* path;
  std::size_t offset;
  std::size_t stored_size;
  std::size_t size;
  bool gzip;
};

class AssetTable {
 public:
  AssetTable(std::string_view blob, std::span<const AssetRecord> records) : blob_(blob), records_(records) {}

  const AssetRecord* find(std::string_view path) const;
  // The file's bytes; nothing when the stored member is damaged or not of its recorded size.
  std::optional<std::string> contents(const AssetRecord& record) const;
  std::size_t size() const { return records_.size(); }

 private:
  std::string_view blob_;
  std::span<const AssetRecord> records_;
};

// The table generated from the built front end.
AssetTable embedded_asset_table();

// The content type of a served file, from its extension.
std::string_view asset_mime_type(std::string_view path);

// The asset path named by a URI of the app's scheme and host ("yarno://app/x/y.js?q" gives
// "x/y.js"; the root gives "index.html"); nothing for any other scheme or host, or for a
// path that climbs out with "..".
std::optional<std::string> asset_path_from_uri(std::string_view uri, std::string_view scheme,
                                               std::string_view host);

}  // namespace yarno::app
