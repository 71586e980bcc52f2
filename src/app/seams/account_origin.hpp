#pragma once

#include <string_view>

namespace yarno::app::seams {

// True only for "https://<account host>/": the https scheme, exactly that host, no port, no
// user name or password, the path "/" and no query or fragment. A loopback account host
// ("127.0.0.1" or "::1") is instead reached as "http://<host>:<port>/", any port.
bool valid_account_api_origin(std::string_view origin, std::string_view account_host);

}  // namespace yarno::app::seams
