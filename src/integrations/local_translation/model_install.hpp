#pragma once
// Installs the default Japanese-English model: downloads the build's pinned archive while
// hashing it, unpacks exactly the five model files into a staging folder beside the model
// folder, tests them, and puts the staging folder in place of the old model. Every failure
// keeps the old model and removes what was downloaded or unpacked. Blocking file and
// network work: call from the blocking pool.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/result.hpp"
#include "http/client.hpp"

namespace yarno::integrations::local_translation {

inline constexpr std::uint64_t kMaxModelArchiveBytes = 100'663'296;   // 96 MiB
inline constexpr std::uint64_t kMaxModelUnpackedBytes = 134'217'728;  // 128 MiB
inline constexpr std::size_t kModelDownloadChunkBytes = 65'536;
inline constexpr unsigned kMaxModelRedirects = 5;

// Where the default model comes from: the pinned archive and the hosts the download may be
// redirected to. Empty archive values mean this build has no pinned model.
struct ModelSource {
  std::string archive_url;
  std::string archive_sha256;  // 64 lower-case hexadecimal characters
  std::string hub_host;
  std::string cdn_host;
  // Its subdomains are trusted, not the domain itself.
  std::string cdn_domain;
};

struct ModelInstallOptions {
  ModelSource source;
  // Connecting, and a transfer that moves no byte, give up after this long; the download as
  // a whole may take as long as the line needs.
  std::chrono::milliseconds connect_timeout{300'000};
  std::chrono::milliseconds stall_timeout{300'000};
  // Test seams: one more trusted CA and host routes to 127.0.0.1 for the download client,
  // and the rename that swaps the folders.
  std::optional<std::filesystem::path> extra_ca_file;
  std::vector<http::LocalRoute> local_routes;
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

// The redirect rule of the model download: at most five redirects, each to https on port
// 443 without credentials, at the hub's host, its CDN host or a subdomain of its CDN domain.
// Errors: "too many model download redirects", "untrusted model download redirect".
Result<void, std::string> check_model_redirect(const ModelSource& source, std::string_view target,
                                               const std::vector<std::string>& visited);
http::RedirectPolicy model_redirect_policy(ModelSource source);

// The fixed names beside the model folder M: "ja-en.download", "ja-en.installing" and the old
// model's place during the swap, "ja-en.previous".
struct ModelInstallPaths {
  std::filesystem::path model;
  std::filesystem::path download;
  std::filesystem::path staging;
  std::filesystem::path previous;
};
std::optional<ModelInstallPaths> model_install_paths(const std::filesystem::path& model_dir);

// Downloads the archive into `destination` (created or truncated, flushed to disk), checking
// the status, the length (declared and received) and the digest. Errors: "local translation
// model download failed" (network, status, length, digest) and "local translation model
// install failed" (the file). The file is deleted on failure.
Result<void> download_model_archive(const ModelInstallOptions& options, const std::filesystem::path& destination);

// Unpacks the five model files of the gzip tar `archive` into the empty folder `staging`,
// flattening folders. Refuses (error "local translation model install failed") any other
// member, absolute or climbing paths, links, devices, declared sizes past 128 MiB in sum and a
// missing name. What was written stays for the caller to delete.
Result<void> unpack_model_archive(const std::filesystem::path& archive, const std::filesystem::path& staging);

// The whole installation into `model_dir`, without the check whether a model is present.
Result<void> install_model(const std::filesystem::path& model_dir, const ModelInstallOptions& options);

}  // namespace yarno::integrations::local_translation
