#pragma once
// A zip reader over a package held in memory. Its end records are checked against fixed
// bounds before the central directory is parsed; entries are stored or deflated, and every
// read is bounded and checked against the entry's CRC-32.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace yarno::integrations::anki {

using PackageBytes = std::span<const std::uint8_t>;

inline constexpr std::size_t kMinPackageBytes = 22;
inline constexpr std::size_t kMaxPackageBytes = 256 * 1024 * 1024;
inline constexpr std::uint64_t kMaxZipEntries = 12500;
inline constexpr std::uint64_t kMaxCentralDirectoryBytes = 16 * 1024 * 1024;

// Where the central directory lies and how many entries it holds.
struct CentralDirectory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

struct ZipEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

// An entry ready to be read: its compressed bytes inside the package.
struct OpenedZipEntry {
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t declared_size = 0;
  std::span<const std::uint8_t> data;
};

class ZipArchive {
 public:
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The first entry of exactly this name, when it is stored or deflated, not encrypted, and
  // its local header and data lie inside the package before the central directory.
  Result<OpenedZipEntry> open(std::string_view name) const;

 private:
  friend Result<ZipArchive> open_apkg_zip_archive(PackageBytes bytes);
  ZipArchive(PackageBytes bytes, CentralDirectory directory) : bytes_(bytes), directory_(directory) {}
  PackageBytes bytes_;
  CentralDirectory directory_;
  std::vector<ZipEntry> entries_;
};

// Checks the end records, then parses the central directory. The archive refers to `bytes`,
// which must outlive it.
Result<ZipArchive> open_apkg_zip_archive(PackageBytes bytes);

// The ZIP64 end records that stand before the end record at `end_record`.
Result<CentralDirectory> validate_zip64_metadata(PackageBytes bytes, std::size_t end_record);

// The entry's decompressed bytes; refused when its declared size or its actual size is above
// `limit`, or on a corrupt stream or a CRC mismatch.
Result<std::string> read_bounded_zip_file(const OpenedZipEntry& entry, std::uint64_t declared_size,
                                          std::size_t limit);

}  // namespace yarno::integrations::anki
