/*
 * Downloads the model archive, checks its SHA-256 digest, unpacks the five accepted members into a
 * staging folder and swaps that folder in for the installed model. install_model sets the order.
 * It derives sibling paths, downloads to a sibling file and unpacks into a freshly made staging
 * folder. It then requires model_available on that folder before replace_model renames the old
 * model aside and the staging folder into place. RemoveOnExit guards delete the download and the
 * staging folder on every early return, and Fd closes descriptors when they leave scope. Redirects
 * are limited to HTTPS on port 443 to the source's hub host, CDN host or CDN domain.
 */
#include "integrations/local_translation/model_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <set>
#include <vector>

#include "core/sha256.hpp"
#include "core/text.hpp"
#include "http/url.hpp"
#include "integrations/local_translation/local_translation_service.hpp"

namespace yarno::integrations::local_translation {

namespace {

namespace fs = std::filesystem;

// Only these names may appear as files in the archive, and the check after unpacking requires all
// five.
constexpr std::array<std::string_view, 5> kMemberNames = {"config.json", "model.bin", "shared_vocabulary.json",
                                                          "source.spm", "target.spm"};

struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Reports whether close succeeded so callers can treat a failed close as a failed write, and
  // marks fd closed either way so the destructor does not close it again.
  bool close() {
    if (fd < 0) return true;
    bool ok = ::close(fd) == 0;
    fd = -1;
    return ok;
  }
};

// Owns the libarchive read handle; unpack_model_archive checks for a null handle before using it.
struct Reader {
  archive* a = archive_read_new();
  ~Reader() { archive_read_free(a); }
};

// Deletes a file or folder when the scope ends, unless released.
struct RemoveOnExit {
  fs::path path;
  bool armed = true;
  ~RemoveOnExit() {
    if (!armed) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Loops because write may accept fewer bytes than asked, and retries a call interrupted by a
// signal; any other error returns false.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file name of an archive member: its last plain component, or "" when it has none.
// Nothing when a component is neither a plain name nor "." (a root, "..").
std::optional<std::string> member_file_name(std::string_view path) {
  // For example, "model/./config.json" gives "config.json" and "model/" gives "" (a folder).
  // "a/../b" or a path starting with "/" give nothing, so no member can name a place outside the
  // staging folder.
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::string last;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return last;
}

bool accepted_name(std::string_view name) {
  for (auto accepted : kMemberNames)
    if (name == accepted) return true;
  return false;
}

std::error_code default_rename(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

// Puts `staging` in place of `model`: the old model is renamed aside first and renamed back
// when the new one cannot take its place, so a failure never leaves the learner without the
// model they had.
Result<void> replace_model(const ModelInstallPaths& paths, const ModelInstallOptions& options) {
  // options.rename can replace fs::rename; a non-empty error_code from either means the rename
  // failed.
  auto rename = options.rename ? options.rename : default_rename;
  std::error_code error;
  // Clears a copy left by an earlier run so the current model can be renamed onto that path.
  fs::remove_all(paths.previous, error);
  if (error) return AppError::TranslationInstallFailed;
  // symlink_status does not follow links, so even a dangling symlink at the model path counts as
  // present and is moved aside.
  bool had_model = fs::exists(fs::symlink_status(paths.model, error));
  if (had_model && rename(paths.model, paths.previous)) return AppError::TranslationInstallFailed;
  if (rename(paths.staging, paths.model)) {
    // The old model is renamed back before failure is reported, so the learner keeps what they
    // had.
    if (had_model) rename(paths.previous, paths.model);
    return AppError::TranslationInstallFailed;
  }
  // The new model is already in place, so an error while deleting the old copy is ignored.
  fs::remove_all(paths.previous, error);
  return {};
}

}  // namespace

Result<void, std::string> check_model_redirect(const ModelSource& source, std::string_view target,
                                               const std::vector<std::string>& visited) {
  // The redirect is refused once more than kMaxModelRedirects URLs have been visited.
  if (visited.size() > kMaxModelRedirects) return fail(std::string("too many model download redirects"));
  auto url = http::parse_url(target);
  // The host must equal the hub or CDN host, or end in "." plus the CDN domain: with domain
  // example.net, a.example.net passes but example.net and badexample.net fail. An empty setting
  // never matches.
  bool trusted = url && url->scheme == "https" && url->user.empty() && !url->password &&
                 (!url->port_written || url->port == 443) &&
                 ((!source.hub_host.empty() && url->host == source.hub_host) ||
                  (!source.cdn_host.empty() && url->host == source.cdn_host) ||
                  (!source.cdn_domain.empty() && url->host.ends_with("." + source.cdn_domain)));
  if (!trusted) return fail(std::string("untrusted model download redirect"));
  return {};
}

// The source is moved into the lambda so the policy does not depend on the caller's ModelSource
// staying alive.
http::RedirectPolicy model_redirect_policy(ModelSource source) {
  return [source = std::move(source)](std::string_view target, const std::vector<std::string>& visited) {
    return check_model_redirect(source, target, visited);
  };
}

// Keeps the download, staging and previous paths beside the model in the same parent folder, named
// ja-en with the suffixes .download, .installing and .previous, so the final renames stay within
// one folder. A trailing slash is dropped first. A bare relative name such as "ja-en" has no
// parent and yields nullopt.
std::optional<ModelInstallPaths> model_install_paths(const fs::path& model_dir) {
  fs::path model = model_dir;
  while (!model.empty() && !model.has_filename()) model = model.parent_path();  // a trailing slash
  if (!model.has_parent_path() || model.parent_path() == model) return std::nullopt;
  fs::path parent = model.parent_path();
  return ModelInstallPaths{model, parent / "ja-en.download", parent / "ja-en.installing", parent / "ja-en.previous"};
}

Result<void> download_model_archive(const ModelInstallOptions& options, const fs::path& destination) {
  const ModelSource& source = options.source;
  // Without both a URL and an expected digest there is nothing to verify against, so no connection
  // is made.
  if (source.archive_url.empty() || source.archive_sha256.empty()) return AppError::TranslationDownloadFailed;
  http::ClientOptions client_options;
  client_options.connect_timeout = options.connect_timeout;
  client_options.stall_timeout = options.stall_timeout;
  // Only a line that stops moving ends the download, not a slow one; the day is a last bound.
  client_options.total_timeout = std::chrono::hours(24);
  client_options.max_redirects = kMaxModelRedirects;
  client_options.redirect_policy = model_redirect_policy(source);
  client_options.receive_chunk_bytes = kModelDownloadChunkBytes;
  client_options.extra_ca_file = options.extra_ca_file;
  client_options.local_routes = options.local_routes;
  auto client = http::make_client(std::move(client_options));
  if (!client.ok()) return AppError::TranslationDownloadFailed;

  RemoveOnExit cleanup{destination};
  // O_NOFOLLOW refuses a symlink at the destination, and O_TRUNC drops any leftover content; the
  // file is created with mode 0600.
  Fd file(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.fd < 0) return AppError::TranslationInstallFailed;
  Sha256 digest;
  std::uint64_t received = 0;
  bool bad_status = false;
  bool too_long = false;
  bool write_failed = false;
  http::Request request;
  request.url = source.archive_url;
  request.max_body_bytes = static_cast<std::size_t>(kMaxModelArchiveBytes);
  // Each chunk is size-checked, hashed and written as it arrives. Returning false stops the
  // stream, and the flags record why so that a local write failure is reported as an install
  // failure and a bad server as a download failure.
  auto response = (*client)->stream(request, [&](std::string_view chunk, const http::Response& head) {
    if (head.status < 200 || head.status > 299) {
      bad_status = true;
      return false;
    }
    received += chunk.size();
    // The total is counted before writing, so no byte past kMaxModelArchiveBytes reaches the file.
    if (received > kMaxModelArchiveBytes) {
      too_long = true;
      return false;
    }
    digest.update(chunk);
    if (!write_all(file.fd, chunk)) {
      write_failed = true;
      return false;
    }
    return true;
  });
  if (write_failed) return AppError::TranslationInstallFailed;
  if (!response.ok() || bad_status || too_long) return AppError::TranslationDownloadFailed;
  // Besides the callback's checks, the final response must have a 2xx status and a body.
  if (response->status < 200 || response->status > 299 || !response->body) return AppError::TranslationDownloadFailed;
  // The data is flushed and the close checked before the digest is compared, so a file that passes
  // is fully written.
  if (::fdatasync(file.fd) != 0 || !file.close()) return AppError::TranslationInstallFailed;
  if (digest.finish_hex() != source.archive_sha256) return AppError::TranslationDownloadFailed;
  // Disarmed only after the digest matches; a mismatch above leaves the guard armed and deletes
  // the file.
  cleanup.armed = false;
  return {};
}

Result<void> unpack_model_archive(const fs::path& archive_path, const fs::path& staging) {
  // Members are created with openat relative to this descriptor, so they land in the folder opened
  // here.
  Fd folder(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd < 0) return AppError::TranslationInstallFailed;
  Reader reader;
  if (!reader.a) return AppError::TranslationInstallFailed;
  archive_read_support_filter_gzip(reader.a);
  archive_read_support_format_tar(reader.a);
  if (archive_read_open_filename(reader.a, archive_path.c_str(), kModelDownloadChunkBytes) != ARCHIVE_OK)
    return AppError::TranslationInstallFailed;
  // Only tar through gzip: a plain tar is not the pinned archive.
  if (archive_filter_count(reader.a) < 2 || archive_filter_code(reader.a, 0) != ARCHIVE_FILTER_GZIP)
    return AppError::TranslationInstallFailed;

  std::set<std::string> names;
  std::uint64_t declared = 0;
  std::uint64_t unpacked = 0;
  std::vector<char> buffer(kModelDownloadChunkBytes);
  archive_entry* entry = nullptr;
  while (true) {
    int status = archive_read_next_header(reader.a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return AppError::TranslationInstallFailed;
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) return AppError::TranslationInstallFailed;
    auto name = member_file_name(path);
    if (!name) return AppError::TranslationInstallFailed;
    // Folder entries are skipped because members are written flat by their last name;
    // member_file_name has already run, so a folder path containing ".." still fails.
    if (archive_entry_filetype(entry) == AE_IFDIR && archive_entry_hardlink(entry) == nullptr) continue;
    // A hard link reads as a regular file with a link target.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr ||
        archive_entry_symlink(entry) != nullptr)
      return AppError::TranslationInstallFailed;
    // Only the last name counts, so dir/config.json and config.json both write
    // staging/config.json, and a later duplicate truncates the earlier one.
    if (name->empty() || !text::is_valid_utf8(*name) || !accepted_name(*name)) return AppError::TranslationInstallFailed;
    if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0) return AppError::TranslationInstallFailed;
    // A running total of the sizes the headers declare, checked against kMaxModelUnpackedBytes
    // before the member's file is opened.
    declared += static_cast<std::uint64_t>(archive_entry_size(entry));
    if (declared > kMaxModelUnpackedBytes) return AppError::TranslationInstallFailed;

    Fd file(::openat(folder.fd, name->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0) return AppError::TranslationInstallFailed;
    while (true) {
      la_ssize_t got = archive_read_data(reader.a, buffer.data(), buffer.size());
      if (got < 0) return AppError::TranslationInstallFailed;
      if (got == 0) break;
      unpacked += static_cast<std::uint64_t>(got);
      // Because the bytes actually read may never exceed the declared total, which is already
      // bounded, an entry whose data runs longer than its header cannot push past the limit.
      if (unpacked > declared) return AppError::TranslationInstallFailed;
      if (!write_all(file.fd, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
        return AppError::TranslationInstallFailed;
    }
    if (!file.close()) return AppError::TranslationInstallFailed;
    names.insert(*name);
  }
  // The set holds only names from kMemberNames, so a size of five means every member appeared.
  if (names.size() != kMemberNames.size()) return AppError::TranslationInstallFailed;
  return {};
}

Result<void> install_model(const fs::path& model_dir, const ModelInstallOptions& options) {
  auto paths = model_install_paths(model_dir);
  if (!paths) return AppError::TranslationFailed;
  std::error_code error;
  fs::create_directories(paths->download.parent_path(), error);
  if (error) return AppError::TranslationFailed;
  fs::remove(paths->download, error);  // a leftover from a crash; its absence is fine

  YARNO_TRY(download_model_archive(options, paths->download));
  // Deletes the downloaded archive whenever install_model returns, whether it succeeds or not.
  RemoveOnExit download{paths->download};
  {
    // The verified archive must still be readable before the staging folder is touched.
    Fd check(::open(paths->download.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (check.fd < 0) return AppError::TranslationInstallFailed;
  }
  // A staging folder left by an earlier run is cleared, and mkdir then requires a fresh folder
  // with mode 0700.
  fs::remove_all(paths->staging, error);
  if (error) return AppError::TranslationInstallFailed;
  // On success replace_model has already renamed staging into place, so this guard finds nothing
  // at that path to delete.
  RemoveOnExit staging{paths->staging};
  if (::mkdir(paths->staging.c_str(), 0700) != 0) return AppError::TranslationInstallFailed;
  YARNO_TRY(unpack_model_archive(paths->download, paths->staging));
  // The unpacked folder is checked before the swap, so a model that model_available rejects never
  // replaces the installed one.
  if (!model_available(paths->staging)) return AppError::TranslationInstallFailed;
  YARNO_TRY(replace_model(*paths, options));
  return {};
}

}  // namespace yarno::integrations::local_translation
