#include "updater/updater.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "updater/extract.hpp"
#include "updater/minisign.hpp"

namespace yarno::updater {

namespace {

using Outcome = Result<void, std::string>;

constexpr std::string_view kStagingPrefix = ".yarno-update-";

std::optional<std::uint64_t> content_length(const http::Response& head) {
  auto text = head.header("content-length");
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// A new private folder beside the bundle (same file system, so the swap is one rename).
Result<std::filesystem::path, std::string> make_staging(const std::filesystem::path& bundle) {
  std::string pattern = (bundle.parent_path() / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(std::string("staging folder cannot be created"));
  ::chmod(pattern.c_str(), 0700);
  return std::filesystem::path(pattern);
}

class RealUpdater final : public Updater {
 public:
  RealUpdater(UpdaterConfig config, MinisignKey key, std::shared_ptr<http::Client> manifest_client,
              std::shared_ptr<http::Client> download_client, Version running)
      : config_(std::move(config)), key_(key), manifest_client_(std::move(manifest_client)),
        download_client_(std::move(download_client)), running_(std::move(running)) {}

  Result<CheckAnswer, std::string> check() override {
    sweep_staging_folders(config_.bundle);
    http::Request request;
    request.url = config_.endpoint;
    request.headers.push_back({"Accept", "application/json"});
    request.max_body_bytes = kMaxManifestBytes;
    auto response = manifest_client_->send(request);
    if (!response.ok()) return fail("update request failed: " + response.error().detail);
    if (response->status == 204) return CheckAnswer(NoNewerRelease{});
    if (response->status != 200 || !response->body) return fail(std::string("update answer unusable"));
    return read_manifest(*response->body, "linux-" + config_.arch, running_);
  }

  Result<std::unique_ptr<StagedArchive>, std::string> download(const Release& release,
                                                               const ChunkCallback& on_chunk) override {
    YARNO_TRY_ASSIGN(MinisignSignature signature, read_minisign_signature(release.signature));
    YARNO_TRY_ASSIGN(std::filesystem::path folder, make_staging(config_.bundle));
    auto staged = std::make_unique<StagedArchive>(folder);
    int fd = ::open(staged->archive().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(std::string("archive file cannot be created"));
    PrehashState hash;
    bool write_failed = false;
    bool bad_status = false;
    http::Request request;
    request.url = release.url;
    request.headers.push_back({"Accept", "application/octet-stream"});
    request.max_body_bytes = static_cast<std::size_t>(config_.max_archive_bytes);
    auto response = download_client_->stream(request, [&](std::string_view chunk, const http::Response& head) {
      if (head.status < 200 || head.status > 299) {
        bad_status = true;
        return false;
      }
      hash.update(chunk);
      for (std::size_t done = 0; done < chunk.size();) {
        ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
        if (n < 0) {
          if (errno == EINTR) continue;
          write_failed = true;
          return false;
        }
        done += static_cast<std::size_t>(n);
      }
      if (on_chunk) on_chunk(chunk.size(), content_length(head));
      return true;
    });
    bool closed = ::close(fd) == 0;
    if (!response.ok()) return fail("download failed: " + response.error().detail);
    if (response->status < 200 || response->status > 299 || bad_status) return fail(std::string("download status"));
    if (write_failed || !closed) return fail(std::string("archive file cannot be written"));
    if (!response->body) return fail(std::string("download broke off or was too long"));
    YARNO_TRY(verify_minisign(key_, signature, hash.finish(),
                              expected_trusted_comment(release.version, config_.arch)));
    return staged;
  }

  Outcome install(StagedArchive& archive) override {
    YARNO_TRY(extract_release(archive.archive(), archive.folder()));
    std::filesystem::path fresh = archive.folder() / std::string(kBundleName);
    // The old tree lands in the staging folder, which goes with the archive.
    return exchange_paths(fresh, config_.bundle);
  }

 private:
  UpdaterConfig config_;
  MinisignKey key_;
  std::shared_ptr<http::Client> manifest_client_;
  std::shared_ptr<http::Client> download_client_;
  Version running_;
};

}  // namespace

StagedArchive::~StagedArchive() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

Result<std::shared_ptr<Updater>, std::string> make_updater(UpdaterConfig config) {
  if (config.public_key.empty()) return fail(std::string("no updater public key configured"));
  if (config.endpoint.empty()) return fail(std::string("no update endpoint configured"));
  YARNO_TRY_ASSIGN(MinisignKey key, read_minisign_key(config.public_key));
  auto running = parse_version(config.current_version);
  if (!running) return fail(std::string("running version is not a semantic version"));

  http::ClientOptions manifest;
  manifest.total_timeout = config.manifest_timeout;
  manifest.max_redirects = 0;
  manifest.https_only = true;
  manifest.extra_ca_file = config.test_ca_file;
  manifest.local_routes = config.test_routes;
  auto manifest_client = http::make_client(manifest);
  if (!manifest_client.ok()) return fail("client: " + manifest_client.error().detail);

  http::ClientOptions download = manifest;
  // A large archive on a slow line may take long; a stalled one stops.
  download.total_timeout = std::chrono::hours(6);
  download.stall_timeout = config.stall_timeout;
  auto download_client = http::make_client(download);
  if (!download_client.ok()) return fail("client: " + download_client.error().detail);

  return std::shared_ptr<Updater>(std::make_shared<RealUpdater>(std::move(config), key, std::move(manifest_client).value(),
                                                                std::move(download_client).value(), *running));
}

void sweep_staging_folders(const std::filesystem::path& bundle) {
  std::error_code error;
  std::filesystem::directory_iterator it(bundle.parent_path(), error);
  if (error) return;
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(kStagingPrefix) || name.size() != kStagingPrefix.size() + 6) continue;
    if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
    std::filesystem::remove_all(entry.path(), error);
  }
}

Outcome exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return fail(std::string("the file system refused the exchange"));
  return {};
}

}  // namespace yarno::updater
