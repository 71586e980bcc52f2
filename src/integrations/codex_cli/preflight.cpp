/*
 * Pins the CLI's configuration with command-line overrides, then verifies from its answers to a
 * fixed batch of requests that the effective configuration matches. fixed_config_arguments
 * produces the -c assignments and --disable flags, and preflight_request_lines is the batch
 * written to the CLI. Its line-per-message output is checked for completeness by
 * preflight_is_answered, collected by id by preflight_responses, and judged by validate_preflight.
 * Every check demands exact values, so an absent key, a different type or an extra entry fails the
 * preflight instead of being tolerated.
 */
#include "integrations/codex_cli/preflight.hpp"

#include <array>
#include <limits>
#include <optional>
#include <set>

#ifndef YARNO_CODEX_BACKEND_BASE_URL
// The same base must reach fixed_config_arguments and validate_preflight, because the checked URLs
// are compared exactly with the ones written.
#define YARNO_CODEX_BACKEND_BASE_URL "https://chatgpt.com/backend-api/"
#endif

namespace yarno::integrations::codex_cli {

const char* const kDefaultBackendBaseUrl = YARNO_CODEX_BACKEND_BASE_URL;

namespace {

// The profile name also appears literally in the override assignments and in a JSON pointer in
// configuration_is_locked, so renaming it means changing all three places.
constexpr std::string_view kProfile = "yarno-generation";

// Each name becomes one --disable flag. The count 95 is part of the type, and the reserve in
// fixed_config_arguments is sized for it.
constexpr std::array<std::string_view, 95> kDisabledFeatures = {
    "apply_patch_freeform", "apply_patch_streaming_events", "shell_tool", "unified_exec", "unified_exec_zsh_fork",
    "shell_zsh_fork", "apps", "apps_mcp_path_override", "enable_mcp_apps", "artifact", "auth_elicitation",
    "browser_use", "browser_use_external", "browser_use_full_cdp_access", "chronicle", "code_mode",
    "code_mode_host", "code_mode_only", "codex_git_commit", "collaboration_modes", "computer_use",
    "concurrent_reasoning_summaries", "current_time_reminder", "default_mode_request_user_input",
    "deferred_executor", "elevated_windows_sandbox", "enable_request_compression", "exec_permission_approvals",
    "experimental_windows_sandbox", "external_migration", "fast_mode", "image_generation",
    "image_detail_original", "in_app_browser", "in_app_updates", "item_ids", "js_repl", "js_repl_tools_only",
    "local_thread_store_compression", "memories", "mentions_v2", "tool_suggest", "multi_agent",
    "multi_agent_mode", "multi_agent_v2", "enable_fanout", "goals", "guardian_approval", "hooks",
    "network_proxy", "non_prefixed_mcp_tool_names", "personality", "plugin_hooks", "workspace_dependencies",
    "skill_mcp_dependency_install", "skill_env_var_dependency_prompt", "skill_search", "plugins",
    "plugin_sharing", "prevent_idle_sleep", "realtime_conversation", "remote_compaction_v2", "remote_control",
    "remote_models", "remote_plugin", "request_permissions_tool", "request_rule", "resize_all_images",
    "respect_system_proxy", "responses_websockets", "responses_websockets_v2", "rollout_budget",
    "runtime_metrics", "search_tool", "secret_auth_storage", "shell_snapshot", "sqlite", "standalone_web_search",
    "steer", "terminal_resize_reflow", "terminal_visualization_instructions", "token_budget",
    "tool_call_mcp_elicitation", "tool_search", "tool_search_always_defer_mcp_tools", "tui_app_server",
    "unavailable_dummy_tools", "undo", "use_agent_identity", "use_legacy_landlock", "use_linux_sandbox_bwrap",
    "view_image", "web_search_cached", "web_search_request", "workspace_owner_usage_nudge",
};

// Only the answers to ids 2, 3 and 4 are checked; the answer to the initialize request (id 1) is
// not required, and the initialized line carries no id.
constexpr std::string_view kRequestLines =
    "{\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"yarno\",\"version\":\"0.1.0\"},"
    "\"capabilities\":{\"experimentalApi\":true}}}\n"
    "{\"method\":\"initialized\"}\n"
    "{\"id\":2,\"method\":\"config/read\",\"params\":{\"includeLayers\":true,\"cwd\":\".\"}}\n"
    "{\"id\":3,\"method\":\"configRequirements/read\",\"params\":{}}\n"
    "{\"id\":4,\"method\":\"experimentalFeature/list\",\"params\":{\"cursor\":null,\"limit\":500,\"threadId\":null}}\n";

// A TOML basic string: the URL is a build setting, so quote it properly.
std::string toml_string(std::string_view text) {
  // Only the quote and the backslash are escaped, e.g. a"b becomes "a\"b".
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// An "id" that is an integer within signed 64 bits; a fraction or a larger value is no id.
std::optional<std::int64_t> response_id(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto found = value.find("id");
  if (found == value.end()) return std::nullopt;
  // An id that is a fraction, a string or missing gives nothing, so that message is ignored by the
  // id checks.
  if (found->is_number_integer()) return found->get<std::int64_t>();
  if (found->is_number_unsigned()) {
    auto id = found->get<std::uint64_t>();
    if (id <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(id);
  }
  return std::nullopt;
}

std::optional<Json> parse_line(std::string_view line) {
  // Callers treat a non-JSON line differently: preflight_is_answered ignores it, while
  // preflight_responses rejects the whole output.
  Json value = Json::parse(line.begin(), line.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

template <class Visit>
void for_each_line(std::string_view output, Visit visit) {
  // Output without a final newline still visits its last part, and an empty output visits one
  // empty line.
  for (;;) {
    std::size_t feed = output.find('\n');
    visit(output.substr(0, feed));
    if (feed == std::string_view::npos) return;
    output.remove_prefix(feed + 1);
  }
}

const Json* at(const Json& value, std::string_view pointer) {
  // Returns null both when the pointer is absent and when building or looking it up throws, so
  // callers test a single null case.
  try {
    Json::json_pointer p{std::string(pointer)};
    if (!value.contains(p)) return nullptr;
    return &value.at(p);
  } catch (const std::exception&) {
    return nullptr;
  }
}

const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(std::string(name));
  return found == object.end() ? nullptr : &*found;
}

bool is_text(const Json* value, std::string_view text) { return value && value->is_string() && value->get<std::string>() == text; }
bool is_false(const Json* value) { return value && value->is_boolean() && !value->get<bool>(); }
bool is_null(const Json* value) { return value && value->is_null(); }
bool is_empty_object(const Json* value) { return value && value->is_object() && value->empty(); }
bool is_empty_array(const Json* value) { return value && value->is_array() && value->empty(); }
bool enabled_false(const Json* object) { return object && object->is_object() && is_false(member(*object, "enabled")); }

// permissions must hold only the profile. The profile needs extends, network and workspace_roots
// present as null, glob_scan_max_depth null, and exactly one workspace-root entry "." set to
// "read".
bool profile_is_locked(const Json* permissions) {
  if (!permissions || !permissions->is_object() || permissions->size() != 1) return false;
  const Json* profile = member(*permissions, kProfile);
  if (!profile || !profile->is_object()) return false;
  for (std::string_view name : {"extends", "network", "workspace_roots"}) {
    if (!is_null(member(*profile, name))) return false;
  }
  const Json* filesystem = member(*profile, "filesystem");
  if (!filesystem || !filesystem->is_object() || !is_null(member(*filesystem, "glob_scan_max_depth"))) return false;
  const Json* roots = member(*filesystem, ":workspace_roots");
  return roots && roots->is_object() && roots->size() == 1 && is_text(member(*roots, "."), "read");
}

bool configuration_is_locked(const Json& config, std::string_view base_url) {
  // The second URL is the base with "codex" appended directly, matching what
  // fixed_config_arguments writes.
  const std::string codex_url = std::string(base_url) + "codex";
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"/model_provider", "openai"},
      {"/approval_policy", "never"},
      {"/web_search", "disabled"},
      {"/cli_auth_credentials_store", "file"},
      {"/default_permissions", kProfile},
      {"/chatgpt_base_url", base_url},
      {"/openai_base_url", codex_url},
      {"/permissions/yarno-generation/filesystem/:workspace_roots/.", "read"},
  };
  for (const auto& [pointer, text] : texts) {
    if (!is_text(at(config, pointer), text)) return false;
  }
  for (std::string_view pointer :
       {"/allow_login_shell", "/include_apps_instructions", "/include_collaboration_mode_instructions",
        "/include_environment_context", "/include_permissions_instructions", "/analytics/enabled",
        "/feedback/enabled", "/check_for_update_on_startup"}) {
    if (!is_false(at(config, pointer))) return false;
  }
  const Json* doc_bytes = member(config, "project_doc_max_bytes");
  // Must be an integer exactly 0, so 0.0 or "0" fails.
  if (!doc_bytes || !doc_bytes->is_number_integer() || doc_bytes->get<std::int64_t>() != 0) return false;
  if (!is_empty_array(member(config, "project_doc_fallback_filenames"))) return false;
  // These keys must be present with a null value; being absent fails.
  for (std::string_view name : {"instructions", "developer_instructions", "model_instructions_file", "sqlite_home",
                                "log_dir", "experimental_thread_config_endpoint"}) {
    if (!is_null(member(config, name))) return false;
  }
  const Json* skills = member(config, "skills");
  if (!skills || !skills->is_object() || !is_false(member(*skills, "include_instructions")) ||
      !enabled_false(member(*skills, "bundled"))) {
    return false;
  }
  if (!profile_is_locked(member(config, "permissions"))) return false;
  const Json* otel = member(config, "otel");
  if (!otel || !otel->is_object()) return false;
  for (std::string_view name : {"exporter", "trace_exporter", "metrics_exporter"}) {
    if (!is_text(member(*otel, name), "none")) return false;
  }
  if (!is_false(member(*otel, "log_user_prompt"))) return false;
  const Json* features = member(config, "features");
  if (!features || !features->is_object()) return false;
  // Every listed feature must be false; an empty features object passes.
  for (const auto& [name, value] : features->items()) {
    if (!is_false(&value)) return false;
  }
  for (std::string_view name : {"mcp_servers", "plugins", "marketplaces", "model_providers"}) {
    if (!is_empty_object(member(config, name))) return false;
  }
  const Json* apps = member(config, "apps");
  // apps must contain only _default, with enabled false.
  if (!apps || !apps->is_object() || apps->size() != 1 || !enabled_false(member(*apps, "_default"))) return false;
  if (!is_empty_array(member(config, "notify"))) return false;
  const Json* orchestrator = member(config, "orchestrator");
  return orchestrator && orchestrator->is_object() && enabled_false(member(*orchestrator, "skills")) &&
         enabled_false(member(*orchestrator, "mcp"));
}

bool layers_are_locked(const Json* layers) {
  // Every layer needs a string name.type and an object config, and only the session-flags layer
  // may carry settings. Exactly one such layer is allowed, e.g. one other layer with config {}
  // plus one sessionFlags layer passes, but two sessionFlags layers fail.
  if (!layers || !layers->is_array() || layers->empty()) return false;
  int session_flags = 0;
  for (const Json& layer : *layers) {
    const Json* type = at(layer, "/name/type");
    const Json* config = member(layer, "config");
    if (!type || !type->is_string() || !config || !config->is_object()) return false;
    if (type->get<std::string>() == "sessionFlags") {
      ++session_flags;
    } else if (!config->empty()) {
      return false;
    }
  }
  return session_flags == 1;
}

}  // namespace

std::vector<std::string> fixed_config_arguments(std::string_view backend_base_url) {
  const std::string base = toml_string(backend_base_url);
  const std::string codex = toml_string(std::string(backend_base_url) + "codex");
  const std::string assignments[] = {
      "approval_policy=\"never\"",
      "web_search=\"disabled\"",
      "allow_login_shell=false",
      "tools.web_search=false",
      "apps._default.enabled=false",
      "mcp_servers={}",
      "orchestrator.skills.enabled=false",
      "orchestrator.mcp.enabled=false",
      "tools.experimental_request_user_input.enabled=false",
      "cli_auth_credentials_store=\"file\"",
      "chatgpt_base_url=" + base,
      "openai_base_url=" + codex,
      "model_provider=\"openai\"",
      "notify=[]",
      "otel.exporter=\"none\"",
      "otel.trace_exporter=\"none\"",
      "otel.metrics_exporter=\"none\"",
      "otel.log_user_prompt=false",
      "project_doc_max_bytes=0",
      "skills.include_instructions=false",
      "skills.bundled.enabled=false",
      "include_apps_instructions=false",
      "include_collaboration_mode_instructions=false",
      "include_environment_context=false",
      "include_permissions_instructions=false",
      "default_permissions=\"yarno-generation\"",
      "permissions.yarno-generation.filesystem={\":workspace_roots\"={\".\"=\"read\"}}",
      "analytics.enabled=false",
      "feedback.enabled=false",
      "check_for_update_on_startup=false",
  };
  std::vector<std::string> out;
  // 30 assignments give 60 arguments and 95 features give 190, which is 250 in all.
  out.reserve(250);
  for (const std::string& assignment : assignments) {
    out.emplace_back("-c");
    out.push_back(assignment);
  }
  for (std::string_view feature : kDisabledFeatures) {
    out.emplace_back("--disable");
    out.emplace_back(feature);
  }
  return out;
}

std::string_view preflight_request_lines() { return kRequestLines; }

bool preflight_is_answered(std::string_view output) {
  // Ids are collected in a set, so repeated answers and unparseable lines are tolerated here; only
  // the presence of 2, 3 and 4 matters.
  std::set<std::int64_t> ids;
  for_each_line(output, [&](std::string_view line) {
    if (auto value = parse_line(line)) {
      if (auto id = response_id(*value)) ids.insert(*id);
    }
  });
  return ids.contains(2) && ids.contains(3) && ids.contains(4);
}

std::optional<std::map<std::int64_t, Json>> preflight_responses(std::string_view output) {
  std::map<std::int64_t, Json> responses;
  bool valid = true;
  for_each_line(output, [&](std::string_view line) {
    // Blank lines are skipped, and messages without an id are dropped. A non-JSON line, or a
    // second message with an id already seen, invalidates the whole output.
    if (!valid || line.empty()) return;
    auto value = parse_line(line);
    if (!value) {
      valid = false;
      return;
    }
    if (auto id = response_id(*value)) {
      if (!responses.emplace(*id, std::move(*value)).second) valid = false;
    }
  });
  if (!valid) return std::nullopt;
  return responses;
}

bool feature_catalog_is_complete(const Json& result) {
  if (!result.is_object()) return false;
  bool paging_mark = false;
  // Each paging field present must say there is no further page: a cursor null or empty, a
  // more-flag false. With no such field and no pageInfo the catalogue counts as incomplete, e.g.
  // {"data":[]} fails while adding "nextCursor":null passes.
  for (std::string_view name : {"nextCursor", "next_cursor", "cursor", "next"}) {
    if (const Json* value = member(result, name)) {
      if (!value->is_null() && !(value->is_string() && value->get<std::string>().empty())) return false;
      paging_mark = true;
    }
  }
  for (std::string_view name : {"hasMore", "has_more", "more"}) {
    if (const Json* value = member(result, name)) {
      if (!is_false(value)) return false;
      paging_mark = true;
    }
  }
  // When pageInfo is present, its hasNextPage alone decides, after the earlier fields have passed.
  // A missing or non-boolean hasNextPage fails.
  if (const Json* page_info = member(result, "pageInfo")) {
    const Json* next = member(*page_info, "hasNextPage");
    return next && next->is_boolean() && !next->get<bool>();
  }
  return paging_mark;
}

bool features_are_all_disabled(const Json& data) {
  if (!data.is_array()) return false;
  std::set<std::string> names;
  for (const Json& feature : data) {
    const Json* name = member(feature, "name");
    // Names must be unique strings; one repeated name fails the whole list.
    if (!name || !name->is_string() || !names.insert(name->get<std::string>()).second) return false;
    // Features at stage "removed" are skipped, and every other one needs enabled present and
    // false. An empty list passes.
    if (is_text(member(feature, "stage"), "removed")) continue;
    if (!is_false(member(feature, "enabled"))) return false;
  }
  return true;
}

bool validate_preflight(const std::map<std::int64_t, Json>& responses, std::string_view backend_base_url) {
  auto config_answer = responses.find(2);
  if (config_answer == responses.end()) return false;
  // Checks follow the request ids: the config (2) and its layers, then the requirements (3), then
  // the feature catalogue (4), which must be complete before its data is checked.
  const Json* config = at(config_answer->second, "/result/config");
  if (!config || !configuration_is_locked(*config, backend_base_url)) return false;
  if (!layers_are_locked(at(config_answer->second, "/result/layers"))) return false;
  auto requirements = responses.find(3);
  // The requirements must be present and null; an empty object fails.
  if (requirements == responses.end() || !is_null(at(requirements->second, "/result/requirements"))) return false;
  auto catalogue = responses.find(4);
  if (catalogue == responses.end()) return false;
  const Json* result = member(catalogue->second, "result");
  if (!result || !feature_catalog_is_complete(*result)) return false;
  const Json* data = member(*result, "data");
  return data && data->is_array() && features_are_all_disabled(*data);
}

}  // namespace yarno::integrations::codex_cli
