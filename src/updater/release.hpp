#pragma once
// The release description the update endpoint answers, read strictly and bounded before it is
// trusted, and the pure rules the check applies to it: version order, the trusted download
// address and the shown lengths. No I/O here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"

namespace yarno::updater {

// The largest release description read.
inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;
// The longest Base64 texts accepted for a minisign public key and a signature file.
inline constexpr std::size_t kMaxPublicKeyText = 1024;
inline constexpr std::size_t kMaxSignatureText = 4096;

// A semantic version (major.minor.patch with an optional pre-release; build data ignored).
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string prerelease;  // empty: a release
};
// Nothing when the text is not a semantic version.
std::optional<Version> parse_version(std::string_view text);
// Negative, zero or positive as `a` orders before, equal to or after `b` (semver precedence).
int compare_versions(const Version& a, const Version& b);

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

struct NoNewerRelease {};
using CheckAnswer = std::variant<NoNewerRelease, Release>;

// Reads a 200 answer's body for `platform` ("linux-x86_64"): strict JSON of at most
// kMaxManifestBytes, `version` a semantic version, `url` and `signature` at the top level or
// under `platforms[platform]`. A version not greater than `running` is no newer release.
// Fails (with a diagnostic sentence) on anything else.
Result<CheckAnswer, std::string> read_manifest(std::string_view body, std::string_view platform,
                                               const Version& running);

// The first `max_scalars` characters of the text; none when absent, empty or only white space.
std::optional<std::string> bounded(const std::optional<std::string>& text, std::size_t max_scalars);

// True only for an absolute https address without user information or a non-default port
// whose host is exactly `trusted_host` (hosts compare after lower-casing).
bool artifact_url_is_trusted(std::string_view url, std::string_view trusted_host);

// The trusted comment a release's signature must carry: "yarno <version> linux <arch>".
std::string expected_trusted_comment(std::string_view version, std::string_view arch);

}  // namespace yarno::updater
