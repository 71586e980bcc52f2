#pragma once
// The update service as setup builds it from the build-time settings: the endpoint on the
// account origin, the trusted download host, the public key and, in the test build only,
// a test CA and host routes.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.hpp"
#include "http/client.hpp"
#include "updater/service.hpp"

namespace yarno::app {

// The origin plus "desktop/update/linux/<arch>/<version>", with one slash between.
std::string update_endpoint(std::string_view origin, std::string_view arch, std::string_view version);

std::shared_ptr<updater::UpdateService> make_update_service(const AppConfig& config,
                                                            std::optional<std::filesystem::path> test_ca_file,
                                                            std::vector<http::LocalRoute> test_routes);

}  // namespace yarno::app
