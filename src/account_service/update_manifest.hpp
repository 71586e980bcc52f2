#pragma once
// The update manifests: the operator places one signed release description per platform,
// "<target>-<arch>.json", in the update folder. The service answers it byte for byte when its
// "version" is newer than the asking app's, and 204 No Content otherwise.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace yarno::account_service {

struct ManifestAnswer {
  int status = 204;
  std::string body;  // the manifest as placed, for 200
};

// For the path after "/desktop/update/": "<target>/<arch>/<current version>". Nothing for a
// path that does not name a platform and a version (404).
std::optional<ManifestAnswer> update_manifest(const std::optional<std::filesystem::path>& folder,
                                              std::string_view rest);

}  // namespace yarno::account_service
