#pragma once
// The account service origin the app is built for, checked once at start-up.

#include <string_view>

namespace yarno::integrations::account {

// True only for "https://<account host>/": the https scheme, exactly that host, no port other
// than the default 443, no user name or password, the path "/" and no query or fragment. A
// loopback account host ("127.0.0.1", "::1" or "localhost") is instead reached as
// "http://<host>:<port>/", any port: that traffic never leaves the machine.
bool valid_account_api_origin(std::string_view origin, std::string_view account_host);

// True for the host names of this machine's loopback interface.
bool is_loopback_host(std::string_view host);

}  // namespace yarno::integrations::account
