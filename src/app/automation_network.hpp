#pragma once
// Automated end-to-end runs point the AniList client at a local fake: only when automation is
// allowed (YARNO_ALLOW_AUTOMATION=1), YARNO_AUTOMATION_CA_FILE names one more trusted CA (PEM)
// and YARNO_AUTOMATION_HOST_ROUTES lists "host:port=local_port" routes to 127.0.0.1, separated
// by commas. URLs, Host headers and certificate host checks stay those of the real service.

#include <optional>
#include <string_view>

#include "app/state.hpp"
#include "http/client.hpp"

namespace yarno::app {

// The client options of those two settings over `base`, or nothing when neither is set or a
// route is malformed.
std::optional<http::ClientOptions> automation_client_options(const char* ca_file, const char* routes,
                                                             http::ClientOptions base);

// Rebuilds the state's AniList client with those options when they are set; otherwise leaves
// it as it is. Called before the commands are built.
void apply_automation_network(State& state, const char* ca_file, const char* routes);

}  // namespace yarno::app
