#pragma once
// Build-time settings: there are no configuration files.

#include <string_view>

#include "app/account_origin_setting.hpp"
#include "updater/updater_settings.hpp"

namespace yarno::app {

struct WindowConfig {
  std::string_view label;
  std::string_view page;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
};

struct AppConfig {
  // Names the data folder and the keychain service.
  std::string_view identifier = "yarno";
  // Set when the project is configured (YARNO_ACCOUNT_API_ORIGIN, YARNO_ACCOUNT_API_HOST).
  std::string_view account_api_origin = YARNO_ACCOUNT_API_ORIGIN;
  std::string_view account_api_host = YARNO_ACCOUNT_API_HOST;
  // The AniList site the sign-in window may show, over https and exactly this host.
  std::string_view anilist_site_host = YARNO_ANILIST_SITE_HOST;
  // The running version and the updater's settings: the endpoint is the account origin plus
  // "desktop/update/linux/<arch>/<version>"; the key is empty unless the build was given one.
  std::string_view version = YARNO_APP_VERSION;
  std::string_view update_arch = YARNO_UPDATE_ARCH;
  std::string_view update_download_host = YARNO_UPDATE_DOWNLOAD_HOST;
  std::string_view updater_public_key = YARNO_UPDATER_PUBLIC_KEY;
  // The WaniKani REST API; every sync request and every next-page URL stays on this host.
  std::string_view wanikani_api_host = "api.wanikani.com";
  // The video sites whose learning time a browser extension may report, as origin texts.
  std::string_view learning_time_sites[2] = {"https://www.youtube.com", "https://www.netflix.com"};
  WindowConfig main_window{"main", "index.html", "Yarno", 1360, 860, 360, 600};
  // The custom scheme the front end is served from, and its one host.
  std::string_view scheme = "yarno";
  std::string_view scheme_host = "app";
  std::string_view content_security_policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: https://s4.anilist.co; font-src 'self'; media-src 'self' blob:; connect-src 'self'; "
      "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'";
};

inline constexpr AppConfig kAppConfig{};

}  // namespace yarno::app
