/*
 * Builds the update service from AppConfig and the optional test CA and routes. Everything fixed
 * goes into one base UpdaterConfig, and the environment's make_updater copies that base for each
 * bundle path it is given.
 */
#include "app/update_setup.hpp"

namespace yarno::app {

std::string update_endpoint(std::string_view origin, std::string_view arch, std::string_view version) {
  std::string out(origin);
  // Adds a slash only when one is missing: origin "o" or "o/" with arch "a" and version "v" both
  // give "o/desktop/update/linux/a/v".
  if (out.empty() || out.back() != '/') out += '/';
  return out + "desktop/update/linux/" + std::string(arch) + "/" + std::string(version);
}

std::shared_ptr<updater::UpdateService> make_update_service(const AppConfig& config,
                                                            std::optional<std::filesystem::path> test_ca_file,
                                                            std::vector<http::LocalRoute> test_routes) {
  updater::UpdateEnvironment environment;
  environment.current_version = std::string(config.version);
  environment.trusted_host = std::string(config.update_download_host);
  updater::UpdaterConfig base;
  base.endpoint = update_endpoint(config.account_api_origin, config.update_arch, config.version);
  base.public_key = std::string(config.updater_public_key);
  base.trusted_host = environment.trusted_host;
  base.arch = std::string(config.update_arch);
  base.current_version = environment.current_version;
  base.test_ca_file = std::move(test_ca_file);
  base.test_routes = std::move(test_routes);
  // The lambda holds its own copy of base. Each call copies it again and sets the bundle, so base
  // stays unchanged between calls.
  environment.make_updater = [base](const std::filesystem::path& bundle) {
    updater::UpdaterConfig config = base;
    config.bundle = bundle;
    return updater::make_updater(std::move(config));
  };
  return std::make_shared<updater::UpdateService>(std::move(environment));
}

}  // namespace yarno::app
