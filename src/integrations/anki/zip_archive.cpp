/*
 * Reads a zip archive held wholly in memory. open_apkg_zip_archive scans back from the end for the
 * end record. It takes the central directory's entry count, size and offset either from that
 * record or, when a field is saturated, from the ZIP64 records. It checks that the directory ends
 * before the record, then parses each central header into a ZipEntry. ZipArchive::open finds an
 * entry by exact name, checks that its local header and data lie before the central directory, and
 * returns a view of the data. read_bounded_zip_file copies or inflates that view up to a limit and
 * checks the CRC-32; no entry bytes are copied out of the package before that step.
 */
#include "integrations/anki/zip_archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace yarno::integrations::anki {

namespace {

constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kZip64EndRecordBytes = 56;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kMaxCommentBytes = 0xffff;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncryptedFlag = 0x0001;

// Little-endian fields; callers check that the bytes lie inside the span first.
std::uint64_t read_le(PackageBytes bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  // Builds the value from the highest byte down: bytes 01 02 at `at` with width 2 give 0x0201.
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}
std::uint16_t u16(PackageBytes b, std::size_t at) { return static_cast<std::uint16_t>(read_le(b, at, 2)); }
std::uint32_t u32(PackageBytes b, std::size_t at) { return static_cast<std::uint32_t>(read_le(b, at, 4)); }
std::uint64_t u64(PackageBytes b, std::size_t at) { return read_le(b, at, 8); }

// a + b, or nothing on overflow.
std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  if (a > std::numeric_limits<std::uint64_t>::max() - b) return std::nullopt;
  return a + b;
}

bool directory_in_bounds(const CentralDirectory& directory, std::uint64_t end) {
  // Needs 1 to kMaxZipEntries entries and 1 to kMaxCentralDirectoryBytes bytes. offset + size,
  // computed without wrapping, must not pass `end` (the start of the end record or ZIP64 end
  // record).
  if (directory.entries < 1 || directory.entries > kMaxZipEntries) return false;
  if (directory.size < 1 || directory.size > kMaxCentralDirectoryBytes) return false;
  auto directory_end = checked_add(directory.offset, directory.size);
  return directory_end && *directory_end <= end;
}

// The end record nearest the end of the package whose comment reaches exactly the end.
std::optional<std::size_t> find_end_record(PackageBytes bytes) {
  // The end record is 22 bytes and its comment length (at +20) is at most 0xffff, so the record
  // starts within the last 22 + 65535 bytes. The scan runs from the latest possible start
  // backward, so the nearest match wins. Example: a 1000-byte package with no comment has first =
  // 978; a signature at 978 with comment length 0 gives 978 + 22 + 0 = 1000, so 978 is returned.
  std::size_t first = bytes.size() - kEndRecordBytes;
  std::size_t last = bytes.size() > kEndRecordBytes + kMaxCommentBytes ? bytes.size() - kEndRecordBytes - kMaxCommentBytes : 0;
  // `at` starts at first and, because of the post-decrement, still visits `last` itself; last is 0
  // for packages up to 65557 bytes.
  for (std::size_t at = first + 1; at-- > last;) {
    if (u32(bytes, at) != kEndRecordSignature) continue;
    if (at + kEndRecordBytes + u16(bytes, at + 20) == bytes.size()) return at;
  }
  return std::nullopt;
}

// Replaces the 32-bit sizes and offset marked 0xFFFFFFFF with the values of the entry's
// ZIP64 extra field, in the order the format gives them.
Status apply_zip64_extra(ZipEntry& entry, PackageBytes extra) {
  // Only fields equal to 0xFFFFFFFF are replaced, 8 bytes each, in the order uncompressed size,
  // compressed size, offset. If only the compressed size and offset are saturated, the first 8
  // bytes of the ZIP64 block give the compressed size and the next 8 the offset. When no field is
  // saturated, the extra field is not examined.
  std::uint64_t* wanted[3] = {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header_offset};
  bool any = false;
  for (auto* field : wanted) any = any || *field == 0xffffffff;
  if (!any) return {};
  std::size_t at = 0;
  // Walks (id, size, data) blocks. A block running past the extra field, a ZIP64 block too short
  // for the needed fields, or no ZIP64 block at all fails. Fewer than 4 trailing bytes are
  // ignored.
  while (at + 4 <= extra.size()) {
    std::uint16_t id = u16(extra, at);
    std::size_t size = u16(extra, at + 2);
    if (at + 4 + size > extra.size()) return AppError::InvalidImport;
    if (id == kZip64ExtraId) {
      std::size_t pos = at + 4;
      for (auto* field : wanted) {
        if (*field != 0xffffffff) continue;
        if (pos + 8 > at + 4 + size) return AppError::InvalidImport;
        *field = u64(extra, pos);
        pos += 8;
      }
      return {};
    }
    at += 4 + size;
  }
  return AppError::InvalidImport;
}

// Reads exactly `entries` headers back to back. Bytes left in the region after the last header are
// not examined. Duplicate names are all kept; open returns the first.
Result<std::vector<ZipEntry>> parse_central_directory(PackageBytes bytes, const CentralDirectory& directory) {
  std::vector<ZipEntry> entries;
  entries.reserve(directory.entries);
  // directory_in_bounds or validate_zip64_metadata already placed offset + size inside the
  // package, so this subspan stays within bytes.
  PackageBytes region = bytes.subspan(directory.offset, directory.size);
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < directory.entries; ++i) {
    if (at + kCentralHeaderBytes > region.size() || u32(region, at) != kCentralHeaderSignature)
      return AppError::InvalidImport;
    ZipEntry entry;
    entry.flags = u16(region, at + 8);
    entry.method = u16(region, at + 10);
    entry.crc32 = u32(region, at + 16);
    entry.compressed_size = u32(region, at + 20);
    entry.uncompressed_size = u32(region, at + 24);
    std::size_t name_size = u16(region, at + 28);
    std::size_t extra_size = u16(region, at + 30);
    std::size_t comment_size = u16(region, at + 32);
    entry.local_header_offset = u32(region, at + 42);
    std::size_t name_at = at + kCentralHeaderBytes;
    std::size_t next = name_at + name_size + extra_size + comment_size;
    // The fixed 46 bytes plus the header's name, extra and comment must all fit in the region
    // before the next header is read.
    if (next > region.size()) return AppError::InvalidImport;
    entry.name.assign(reinterpret_cast<const char*>(region.data() + name_at), name_size);
    YARNO_TRY(apply_zip64_extra(entry, region.subspan(name_at + name_size, extra_size)));
    entries.push_back(std::move(entry));
    at = next;
  }
  return entries;
}

}  // namespace

Result<CentralDirectory> validate_zip64_metadata(PackageBytes bytes, std::size_t end_record) {
  // The ZIP64 locator must end exactly where the end record starts.
  if (end_record < kZip64LocatorBytes || end_record > bytes.size()) return AppError::InvalidImport;
  std::size_t locator = end_record - kZip64LocatorBytes;
  if (u32(bytes, locator) != kZip64LocatorSignature) return AppError::InvalidImport;
  std::uint64_t record = u64(bytes, locator + 8);
  // The locator's disk number must be 0 and its disk count 1; the ZIP64 end record it points to
  // must start before the locator.
  if (u32(bytes, locator + 4) != 0 || u32(bytes, locator + 16) != 1 || record >= locator)
    return AppError::InvalidImport;
  if (record + kZip64EndRecordBytes > bytes.size() || u32(bytes, record) != kZip64EndRecordSignature)
    return AppError::InvalidImport;
  std::uint64_t record_size = u64(bytes, record + 4);
  auto record_end = checked_add(record + 12, record_size);
  // record_size counts the bytes after its first 12, so the 56-byte fixed record needs at least
  // 44. The record, with any extension data, must end at or before the locator.
  if (record_size < 44 || !record_end || *record_end > locator) return AppError::InvalidImport;
  if (u32(bytes, record + 16) != 0 || u32(bytes, record + 20) != 0) return AppError::InvalidImport;
  CentralDirectory directory{u64(bytes, record + 32), u64(bytes, record + 40), u64(bytes, record + 48)};
  // Entries on this disk (+24) must equal the total (+32), and the directory must end before the
  // ZIP64 end record.
  if (u64(bytes, record + 24) != directory.entries || !directory_in_bounds(directory, record))
    return AppError::InvalidImport;
  return directory;
}

Result<ZipArchive> open_apkg_zip_archive(PackageBytes bytes) {
  if (bytes.size() < kMinPackageBytes || bytes.size() > kMaxPackageBytes) return AppError::InvalidImport;
  auto end_record = find_end_record(bytes);
  if (!end_record) return AppError::InvalidImport;
  std::size_t at = *end_record;
  std::uint16_t entries_here = u16(bytes, at + 8);
  std::uint16_t entries_total = u16(bytes, at + 10);
  // Only single-disk archives are accepted: both disk numbers must be 0 and this disk must hold
  // every entry.
  if (u16(bytes, at + 4) != 0 || u16(bytes, at + 6) != 0 || entries_here != entries_total)
    return AppError::InvalidImport;
  CentralDirectory directory{entries_total, u32(bytes, at + 12), u32(bytes, at + 16)};
  // Any saturated field means the real values are in the ZIP64 records; all three 32-bit values
  // are then replaced.
  if (directory.entries == 0xffff || directory.size == 0xffffffff || directory.offset == 0xffffffff) {
    YARNO_TRY_ASSIGN(directory, validate_zip64_metadata(bytes, at));
  } else if (!directory_in_bounds(directory, at)) {
    return AppError::InvalidImport;
  }
  ZipArchive archive(bytes, directory);
  YARNO_TRY_ASSIGN(archive.entries_, parse_central_directory(bytes, directory));
  if (archive.entries_.empty() || archive.entries_.size() > kMaxZipEntries) return AppError::InvalidImport;
  return archive;
}

Result<OpenedZipEntry> ZipArchive::open(std::string_view name) const {
  // Matches the name byte for byte, with no case folding or path normalisation. Encrypted entries,
  // and methods other than stored and deflate, are refused.
  auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const ZipEntry& e) { return e.name == name; });
  if (entry == entries_.end()) return AppError::InvalidImport;
  if ((entry->flags & kEncryptedFlag) != 0 || (entry->method != kStored && entry->method != kDeflated))
    return AppError::InvalidImport;
  // Entry data lies between its local header and the central directory.
  std::uint64_t header = entry->local_header_offset;
  // The local header must start at least 30 bytes before the central directory, so its fixed
  // fields can be read.
  if (header > directory_.offset || directory_.offset - header < kLocalHeaderBytes) return AppError::InvalidImport;
  if (u32(bytes_, header) != kLocalHeaderSignature) return AppError::InvalidImport;
  // Data starts after the 30-byte local header plus the local name length (+26) and extra length
  // (+28), which may differ from the central header's. Example: header at 0, name 17, extra 0
  // gives data at 47. The sizes and CRC returned are the central directory's.
  std::uint64_t data_at = header + kLocalHeaderBytes + u16(bytes_, header + 26) + u16(bytes_, header + 28);
  auto data_end = checked_add(data_at, entry->compressed_size);
  if (!data_end || *data_end > directory_.offset) return AppError::InvalidImport;
  return OpenedZipEntry{entry->method, entry->crc32, entry->uncompressed_size,
                        bytes_.subspan(data_at, entry->compressed_size)};
}

namespace {

// Inflates raw deflate data (negative window bits, no zlib header) in 64 KiB chunks. It never asks
// for more than stop_after - out.size() bytes, so out never passes stop_after. The End guard runs
// inflateEnd on every return.
Status inflate_bounded(std::span<const std::uint8_t> input, std::string& out, std::size_t stop_after) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return AppError::InvalidImport;
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&stream};
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::uint8_t> chunk(kChunk);
  for (;;) {
    std::size_t room = std::min(kChunk, stop_after - out.size());
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(room);
    int code = inflate(&stream, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(chunk.data()), room - stream.avail_out);
    if (code == Z_STREAM_END) return {};
    if (code != Z_OK) return AppError::InvalidImport;
    // Returning once out is full means room is never zero when the loop starts again.
    if (out.size() >= stop_after) return {};
    // All input consumed, with output space left and no stream end, means the stream was cut
    // short.
    if (stream.avail_in == 0 && stream.avail_out != 0) return AppError::InvalidImport;
  }
}

}  // namespace

Result<std::string> read_bounded_zip_file(const OpenedZipEntry& entry, std::uint64_t declared_size,
                                          std::size_t limit) {
  // declared_size only sizes the reservation; the output length is never compared with it, only
  // with limit.
  if (declared_size > limit) return AppError::InvalidImport;
  // The package is at most 256 MiB, so a stream fits zlib's 32-bit input count.
  if (entry.data.size() > std::numeric_limits<uInt>::max()) return AppError::InvalidImport;
  std::string out;
  out.reserve(static_cast<std::size_t>(declared_size));
  // Reading one byte past the limit tells "exactly limit" from "more". Example: a 3 MiB stored
  // entry with a 1 MiB limit takes 1 MiB + 1 bytes and fails the check below.
  std::size_t stop_after = limit + 1;
  if (entry.method == kStored) {
    std::size_t take = std::min(entry.data.size(), stop_after);
    out.assign(reinterpret_cast<const char*>(entry.data.data()), take);
  } else {
    YARNO_TRY(inflate_bounded(entry.data, out, stop_after));
  }
  if (out.size() > limit) return AppError::InvalidImport;
  // The CRC covers the bytes produced and must equal the central directory's value; out is at most
  // limit bytes here, so its size fits zlib's count.
  auto crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
  if (crc != entry.crc32) return AppError::InvalidImport;
  return out;
}

}  // namespace yarno::integrations::anki
