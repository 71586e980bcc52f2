#pragma once
// The configuration preflight: the fixed overrides every isolated run passes, the five
// JSON-RPC request lines sent to the CLI's application server, when its answers are complete,
// and the field-by-field check that its effective configuration is exactly the locked one.
// Pure: the service runs the server (service.cpp).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace yarno::integrations::codex_cli {

// The provider backend base URL, a build-time setting ending in "/backend-api/".
extern const char* const kDefaultBackendBaseUrl;

// "-c" before each of the 30 assignments, then "--disable" before each of the 95 features.
std::vector<std::string> fixed_config_arguments(std::string_view backend_base_url);

// The five request lines, 383 bytes.
std::string_view preflight_request_lines();

// True once responses with the ids 2, 3 and 4 are among the complete JSON lines.
bool preflight_is_answered(std::string_view output);

// The responses by id; nothing when a line is not JSON or an id repeats.
std::optional<std::map<std::int64_t, Json>> preflight_responses(std::string_view output);

bool validate_preflight(const std::map<std::int64_t, Json>& responses, std::string_view backend_base_url);
bool feature_catalog_is_complete(const Json& result);
bool features_are_all_disabled(const Json& data);

}  // namespace yarno::integrations::codex_cli
