#pragma once
// The AniList sign-in relay. The app's sign-in window opens "/oauth/anilist/start?state=S";
// the service sends it on to AniList's authorization page with its client id and, as the
// redirect address, that same start page. AniList returns there with a code; the service
// trades the code for an access token with its client secret and sends the window on to
// "/oauth/anilist/callback#access_token=...&state=S", which the app intercepts. The token
// passes through once and is neither stored nor logged.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account_service/config.hpp"
#include "core/result.hpp"

namespace yarno::account_service {

class AniListTokenExchange {
 public:
  virtual ~AniListTokenExchange() = default;
  // Blocking; call it from the worker pool. The access token, or nothing when AniList
  // refused or answered something unreadable.
  virtual std::optional<std::string> exchange(const std::string& code, const std::string& redirect_uri) = 0;
};

// Posts to the configured token address with the client id and secret. `extra_ca_file`
// is a test seam: one more trusted CA beside the system store.
std::unique_ptr<AniListTokenExchange> make_anilist_token_exchange(const ServiceConfig& config,
                                                                  std::string extra_ca_file = {});

// Where the start page sends the window: a full URL for the Location header.
struct RelayRedirect {
  std::string location;
};
struct RelayRefusal {
  int status;
  std::string message;
};

// The start page's answer for its query (the part after "?"). Blocking when it trades a code.
Result<RelayRedirect, RelayRefusal> anilist_start(std::string_view query, const ServiceConfig& config,
                                                  AniListTokenExchange& exchange);

// Reads one query or form value ("+" as a space, percent escapes decoded); nothing when the key
// is missing, given twice or badly escaped.
std::optional<std::string> query_value(std::string_view query, std::string_view key);
std::string url_encode(std::string_view text);

}  // namespace yarno::account_service
