/*
 * Unpacks a gzip tar release one entry at a time into a folder that is opened once. Every path is
 * resolved against that folder's descriptor, so no name is looked up from the process's working
 * folder. Each header is checked before anything is written: the filter, the entry count, the name
 * length, the path shape, the link type and duplicates. Folders are made on demand, and file data
 * streams through one buffer against a running byte total. After the last entry the bundle must
 * hold a regular, owner-executable bin/yarno.
 */
#include "updater/extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace yarno::updater {

namespace {

using Outcome = Result<void, std::string>;

// Owns one descriptor, with -1 meaning none, and closes it on every return path. It cannot be
// copied, so the descriptor is closed once.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Frees the reader on every return path. The pointer can be null, which the caller checks right
// after construction.
struct Reader {
  archive* a = archive_read_new();
  ~Reader() { archive_read_free(a); }
};

// The path's components after a leading "./", or nothing when it is absolute, climbs with
// "..", or has empty or "." parts inside.
std::optional<std::vector<std::string>> components(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  // Only one leading "./" is removed, so "././x" leaves a "." part and is refused.
  if (path.starts_with("./")) path.remove_prefix(2);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  // Refuses names that shrink to nothing, such as "./" or "/".
  if (parts.empty()) return std::nullopt;
  return parts;
}

// Opens the folder `parts[0..count)` under `root`, creating missing ones (mode 0755), never
// following a link.
int open_folder(int root, const std::vector<std::string>& parts, std::size_t count) {
  // The loop closes each descriptor it leaves behind, so it starts from a duplicate and never
  // closes the caller's root.
  int at = ::dup(root);
  for (std::size_t i = 0; i < count && at >= 0; ++i) {
    // An existing name is reused. The openat below then refuses it if it is a link or not a
    // folder.
    if (::mkdirat(at, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      ::close(at);
      return -1;
    }
    // If openat fails, at becomes -1, the loop stops and the caller receives -1.
    int next = ::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(at);
    at = next;
  }
  return at;
}

// Keeps only the permission bits, dropping setuid, setgid and sticky, and then clears group and
// other write. For example, 04775 becomes 0755.
mode_t safe_mode(mode_t mode) { return (mode & 0777) & ~static_cast<mode_t>(S_IWGRP | S_IWOTH); }

}  // namespace

Outcome extract_release(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                        const ExtractLimits& limits) {
  // O_NOFOLLOW refuses a destination that is itself a symbolic link.
  Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.fd < 0) return fail(std::string("destination cannot be opened"));
  Reader reader;
  if (!reader.a) return fail(std::string("libarchive unavailable"));
  archive_read_support_filter_gzip(reader.a);
  archive_read_support_format_tar(reader.a);
  archive_read_support_format_gnutar(reader.a);
  if (archive_read_open_filename(reader.a, archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return fail(std::string("archive cannot be read"));
  // Only tar in gzip: a plain tar or another compression is not a release.
  if (archive_filter_count(reader.a) < 2 || archive_filter_code(reader.a, 0) != ARCHIVE_FILTER_GZIP)
    return fail(std::string("archive is not a gzip tar"));

  std::set<std::string> seen;
  std::size_t entries = 0;
  std::uint64_t unpacked = 0;
  std::vector<char> buffer(256 * 1024);
  archive_entry* entry = nullptr;
  while (true) {
    int status = archive_read_next_header(reader.a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return fail(std::string("archive is damaged"));
    // The outermost filter is checked again at every header, not only once after opening.
    if (archive_filter_code(reader.a, 0) != ARCHIVE_FILTER_GZIP) return fail(std::string("archive is not gzip"));
    // The count rises before the comparison, so exactly max_entries entries are allowed.
    if (++entries > limits.max_entries) return fail(std::string("too many entries"));
    const char* raw = archive_entry_pathname(entry);
    if (!raw) return fail(std::string("entry without a name"));
    std::string_view name(raw);
    if (name.size() > limits.max_path_bytes) return fail(std::string("path too long"));
    auto parts = components(name);
    // The first part must be the bundle name, so everything lands under destination/Yarno.app.
    if (!parts || (*parts)[0] != kBundleName) return fail(std::string("path outside the bundle"));
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) return fail(std::string("link entry"));
    std::string key;
    // The key is the normalised path, so "./Yarno.app/bin" and "Yarno.app/bin/" both give
    // "/Yarno.app/bin" and count as a repeat.
    for (const auto& p : *parts) key += "/" + p;
    if (!seen.insert(key).second) return fail(std::string("repeated name"));

    mode_t type = archive_entry_filetype(entry);
    mode_t mode = safe_mode(archive_entry_perm(entry));
    if (type == AE_IFDIR) {
      // All parts are created here, including the folder itself.
      Fd folder(open_folder(root.fd, *parts, parts->size()));
      if (folder.fd < 0) return fail(std::string("folder cannot be created"));
      // Owner access stays, so the rest of the tree can be written and later removed.
      ::fchmod(folder.fd, mode | S_IRWXU);
      continue;
    }
    if (type != AE_IFREG) return fail(std::string("entry is neither a file nor a folder"));
    // A plain file named just Yarno.app is refused.
    if (parts->size() < 2) return fail(std::string("the bundle is not a folder"));
    Fd parent(open_folder(root.fd, *parts, parts->size() - 1));
    if (parent.fd < 0) return fail(std::string("folder cannot be created"));
    // O_EXCL fails on any existing name. Mode 0600 keeps the file writable until the archived mode
    // is applied after the data.
    Fd file(::openat(parent.fd, parts->back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0) return fail(std::string("file cannot be created"));
    while (true) {
      la_ssize_t got = archive_read_data(reader.a, buffer.data(), buffer.size());
      if (got < 0) return fail(std::string("archive is damaged"));
      if (got == 0) break;
      unpacked += static_cast<std::uint64_t>(got);
      // The total is checked before the chunk is written, so no more than the limit ever reaches
      // disk.
      if (unpacked > limits.max_unpacked_bytes) return fail(std::string("too many unpacked bytes"));
      for (la_ssize_t written = 0; written < got;) {
        ssize_t n = ::write(file.fd, buffer.data() + written, static_cast<std::size_t>(got - written));
        if (n < 0) {
          // An interrupted write is retried from the same offset.
          if (errno == EINTR) continue;
          return fail(std::string("file cannot be written"));
        }
        written += n;
      }
    }
    // Applied after writing, so a read-only mode such as 0444 does not block filling the file.
    if (::fchmod(file.fd, mode) != 0) return fail(std::string("file mode cannot be set"));
  }

  struct stat info {};
  std::filesystem::path program = destination / std::string(kBundleName) / "bin" / "yarno";
  // lstat does not follow a link at bin/yarno, so a link there fails the regular-file test.
  if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)
    return fail(std::string("no executable bin/yarno"));
  return {};
}

}  // namespace yarno::updater
