#pragma once
// The updater component: asks the update endpoint for a newer release, downloads its archive
// into a staging folder beside the installed bundle while hashing it, checks its minisign
// signature, unpacks it safely and swaps it with the installed bundle in one step. It has
// its own HTTP client (https only, no redirects) and consults no account. Blocking: call it
// from the blocking pool.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "http/client.hpp"
#include "updater/release.hpp"

namespace yarno::updater {

inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{256} << 20;

struct UpdaterConfig {
  std::string endpoint;      // the whole address, version and architecture filled in
  std::string public_key;    // Base64 of the minisign public-key file
  std::string trusted_host;  // the one host archives come from
  std::string arch;          // "x86_64" or "aarch64"
  std::string current_version;
  std::filesystem::path bundle;  // the installed "*.app" folder
  std::chrono::milliseconds manifest_timeout{10'000};
  std::chrono::milliseconds stall_timeout{30'000};
  std::uint64_t max_archive_bytes = kMaxArchiveBytes;
  // Only tests and the app's test build set these.
  std::optional<std::filesystem::path> test_ca_file;
  std::vector<http::LocalRoute> test_routes;
};

// A downloaded, verified archive in its own staging folder; the folder goes with it.
class StagedArchive {
 public:
  explicit StagedArchive(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~StagedArchive();
  StagedArchive(const StagedArchive&) = delete;
  StagedArchive& operator=(const StagedArchive&) = delete;
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path archive() const { return folder_ / "release.tar.gz"; }

 private:
  std::filesystem::path folder_;
};

// Per received chunk: its length and the length the server announced (none when it sent
// none or an unreadable one).
using ChunkCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  virtual ~Updater() = default;
  // No newer release (204, or a version not above the running one), a release, or a failure.
  virtual Result<CheckAnswer, std::string> check() = 0;
  // Streams the archive into a new staging folder and verifies its signature after the last
  // chunk. Any request, status, length, transfer or signature fault fails.
  virtual Result<std::unique_ptr<StagedArchive>, std::string> download(const Release& release,
                                                                       const ChunkCallback& on_chunk) = 0;
  // Unpacks the verified archive and swaps it with the installed bundle; the installed tree
  // stays as it was on any failure.
  virtual Result<void, std::string> install(StagedArchive& archive) = 0;
};

// Fails without a public key (the update phase is then unavailable) or without an endpoint.
Result<std::shared_ptr<Updater>, std::string> make_updater(UpdaterConfig config);

// Removes staging folders a crash left beside the bundle. Blocking file work.
void sweep_staging_folders(const std::filesystem::path& bundle);

// Exchanges two paths on one file system in one step (renameat2 RENAME_EXCHANGE); fails
// when the file system cannot.
Result<void, std::string> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace yarno::updater
