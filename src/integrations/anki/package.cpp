/*
 * Turns the bytes of an Anki package into previewed cards and serves its media files. The preview
 * path opens the zip and reads the first collection entry found under either name. It writes that
 * entry to a private temporary file so SQLite can open it, then passes the connection and the
 * optional mapping to parse_collection. The media path parses the "media" entry's JSON into a
 * manifest, from the name notes use to the zip entry name. AnkiMediaArchive::bytes later looks
 * names up in that manifest and reads each entry under its own size limit.
 */
#include "integrations/anki/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "core/json.hpp"
#include "core/text.hpp"
#include "database/sqlite.hpp"
#include "integrations/anki/card_text.hpp"
#include "integrations/anki/collection.hpp"
#include "integrations/anki/json_members.hpp"

namespace yarno::integrations::anki {

namespace {

// A uniquely named file, readable and writable by its owner only, removed when the owner
// lets go of it.
class PrivateTempFile {
 public:
  // mkostemp replaces the six X's in place, so the pattern is copied into a writable
  // NUL-terminated buffer. The object is built before fchmod so that a failing fchmod still closes
  // and removes the file through the destructor.
  static Result<PrivateTempFile> create(const std::filesystem::path& folder) {
    std::string pattern = (folder / "yarno-anki-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return AppError::InvalidImport;
    PrivateTempFile file(std::filesystem::path(name.data()), fd);
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return AppError::InvalidImport;
    return file;
  }
  // The moved-from object is left with fd -1 and owns_ false, so only the new owner closes and
  // removes the file; this is what lets the Result carry the file out of create.
  PrivateTempFile(PrivateTempFile&& other) noexcept
      : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), owns_(std::exchange(other.owns_, false)) {}
  PrivateTempFile(const PrivateTempFile&) = delete;
  PrivateTempFile& operator=(const PrivateTempFile&) = delete;
  PrivateTempFile& operator=(PrivateTempFile&&) = delete;
  // Closes first, then removes the path only when this object owns it; a removal error is dropped
  // because a destructor cannot report it.
  ~PrivateTempFile() {
    close_file();
    if (owns_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }

  const std::filesystem::path& path() const { return path_; }

  // Writes all bytes and closes the file.
  Status write_all(std::string_view bytes) {
    // Loops because write may accept fewer bytes than asked. An EINTR retry repeats the same
    // bytes, and a zero or negative count fails instead of spinning.
    while (!bytes.empty()) {
      ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return AppError::InvalidImport;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Closing here makes a close error count as a failed write; later close_file calls see -1 and
    // return 0.
    if (close_file() != 0) return AppError::InvalidImport;
    return {};
  }

 private:
  PrivateTempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd), owns_(true) {}
  int close_file() { return fd_ < 0 ? 0 : ::close(std::exchange(fd_, -1)); }
  std::filesystem::path path_;
  int fd_ = -1;
  bool owns_ = false;
};

// The first of the names that opens.
Result<OpenedZipEntry> open_first(const ZipArchive& archive, std::initializer_list<std::string_view> names) {
  // Any failure to open a name, not only a missing name, moves on to the next. When none opens,
  // the result is "invalid import" rather than the last error.
  for (auto name : names)
    if (auto entry = archive.open(name); entry.ok()) return entry;
  return AppError::InvalidImport;
}

// The entry's bytes when its declared size is within the limit (and, when asked, not zero).
Result<std::string> read_sized_entry(const OpenedZipEntry& entry, std::size_t limit, bool require_bytes) {
  // The declared size is checked before reading anything. require_bytes refuses empty entries: it
  // is true for the media map and media files, false for the collection.
  if (entry.declared_size > limit || (require_bytes && entry.declared_size == 0)) return AppError::InvalidImport;
  return read_bounded_zip_file(entry, entry.declared_size, limit);
}

// Accepts only valid UTF-8 holding a strict JSON object whose member values are all strings and
// valid media names. Each member maps value (the name notes use) to key (the zip entry).
Result<AnkiMediaManifest> parse_media_manifest(std::string_view text) {
  if (!text::is_valid_utf8(text)) return AppError::InvalidImport;
  auto parsed = json::parse_strict(text);
  if (!parsed.ok()) return AppError::InvalidImport;
  YARNO_TRY_ASSIGN(JsonMembers members, members_in_byte_order(*parsed));
  AnkiMediaManifest manifest;
  for (const auto& [entry_name, value] : members) {
    if (!value->is_string()) return AppError::InvalidImport;
    const auto& media_name = value->get_ref<const std::string&>();
    if (!valid_media_name(media_name)) return AppError::InvalidImport;
    // When two members name the same media file, the one later in byte order wins, because
    // assignment overwrites.
    manifest[media_name] = entry_name;
  }
  return manifest;
}

}  // namespace

Result<AnkiPackageContents> preview_anki_apkg_with_mapping(PackageBytes bytes,
                                                           const std::optional<AnkiPackageMapping>& mapping,
                                                           const std::filesystem::path& temp_folder) {
  YARNO_TRY_ASSIGN(ZipArchive archive, open_apkg_zip_archive(bytes));
  // Newer packages also carry "collection.anki21b"; it is never read.
  YARNO_TRY_ASSIGN(OpenedZipEntry entry, open_first(archive, {"collection.anki21", "collection.anki2"}));
  YARNO_TRY_ASSIGN(std::string collection, read_sized_entry(entry, kMaxCollectionBytes, false));

  // The temporary file is created only after the collection has been read, so a bad zip leaves no
  // file behind.
  YARNO_TRY_ASSIGN(PrivateTempFile file, PrivateTempFile::create(temp_folder));
  YARNO_TRY(file.write_all(collection));
  // Drops the in-memory copy of up to kMaxCollectionBytes before SQLite opens the file.
  collection = std::string();
  auto connection = database::Connection::open_untrusted(file.path());
  if (!connection.ok()) return AppError::InvalidImport;
  auto contents = parse_collection(**connection, mapping);
  connection->reset();  // closed before the file is removed
  return contents;
}

// Uses the system temporary folder; if it cannot be found, the import fails as invalid.
Result<AnkiPackageContents> preview_anki_apkg_with_mapping(PackageBytes bytes,
                                                           const std::optional<AnkiPackageMapping>& mapping) {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  if (error) return AppError::InvalidImport;
  return preview_anki_apkg_with_mapping(bytes, mapping, folder);
}

// The "media" entry must exist and hold at least one byte.
Result<AnkiMediaArchive> anki_media_archive(PackageBytes bytes) {
  YARNO_TRY_ASSIGN(ZipArchive archive, open_apkg_zip_archive(bytes));
  YARNO_TRY_ASSIGN(OpenedZipEntry entry, archive.open("media"));
  YARNO_TRY_ASSIGN(std::string text, read_sized_entry(entry, kMaxMediaManifestBytes, true));
  YARNO_TRY_ASSIGN(AnkiMediaManifest manifest, parse_media_manifest(text));
  return AnkiMediaArchive(std::move(archive), std::move(manifest));
}

Result<std::string> AnkiMediaArchive::bytes(std::string_view media_name) const {
  // The name is checked and an empty manifest refused before any lookup. The entry found is read
  // with require_bytes set, so an empty media file fails.
  if (!valid_media_name(media_name) || manifest_.empty()) return AppError::InvalidImport;
  auto found = manifest_.find(media_name);
  if (found == manifest_.end()) return AppError::InvalidImport;
  YARNO_TRY_ASSIGN(OpenedZipEntry entry, archive_.open(found->second));
  return read_sized_entry(entry, kMaxMediaFileBytes, true);
}

}  // namespace yarno::integrations::anki
