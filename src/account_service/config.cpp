/*
 * Builds a ServiceConfig from defaults, an optional JSON file, YARNO_ACCOUNT_* environment
 * variables and the command line, and separately checks the result. Every named setting goes
 * through one table of Setting entries, each pairing a name with a Setter that parses the text
 * value and writes one field. The file and the environment both reach that table through set, so a
 * setting reads the same from either source. load_config reads the arguments first but applies
 * them last: file, then environment, then --listen, then the data-folder and loopback-origin
 * defaults. validate_config reports only the first rule that fails.
 */
#include "account_service/config.hpp"

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/json.hpp"

namespace yarno::account_service {

namespace {

using Error = std::string;
using Setter = std::function<Result<void, Error>(ServiceConfig&, const std::string&)>;

// A file of exactly 64 KiB is accepted; apply_file reads one byte more than this to tell a larger
// file apart.
constexpr std::size_t kMaxConfigFileBytes = 64 * 1024;

// Accepts only a plain decimal number that fills the whole text. from_chars rejects leading spaces
// and "+", and for unsigned T also "-". The end check rejects trailing text such as "10ms". A
// value too large for T fails as out of range instead of wrapping: "70000" as std::uint16_t fails,
// while "8080" passes.
template <class T>
Result<T, Error> parse_number(const std::string& text, T min, T max) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return fail("expected a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  }
  return value;
}

// Copies the value as given; an empty value stays empty, which validate_config treats as not
// given.
Setter text(std::string ServiceConfig::*field) {
  return [field](ServiceConfig& c, const std::string& v) -> Result<void, Error> {
    c.*field = v;
    return {};
  };
}

// An empty value clears the path to nullopt, so a later source such as the environment can switch
// off a TLS file or the update folder that the JSON file set.
Setter path(std::optional<std::filesystem::path> ServiceConfig::*field) {
  return [field](ServiceConfig& c, const std::string& v) -> Result<void, Error> {
    if (v.empty()) {
      c.*field = std::nullopt;
    } else {
      c.*field = std::filesystem::path(v);
    }
    return {};
  };
}

// For fields whose type is the parse type itself, such as the std::uint16_t port.
template <class T>
Setter number(T ServiceConfig::*field, T min, T max) {
  return [field, min, max](ServiceConfig& c, const std::string& v) -> Result<void, Error> {
    YARNO_TRY_ASSIGN(c.*field, parse_number<T>(v, min, max));
    return {};
  };
}

// Parses as std::uint64_t, checks min and max, and only then narrows to the field's own type
// through the reference the getter returns.
template <class Get>
Setter count(Get get, std::uint64_t min, std::uint64_t max) {
  return [get, min, max](ServiceConfig& c, const std::string& v) -> Result<void, Error> {
    YARNO_TRY_ASSIGN(auto n, parse_number<std::uint64_t>(v, min, max));
    get(c) = static_cast<std::remove_reference_t<decltype(get(c))>>(n);
    return {};
  };
}

// The value is whole milliseconds, matching the "_ms" names in the table.
template <class Get>
Setter millis(Get get, std::uint64_t min, std::uint64_t max) {
  return [get, min, max](ServiceConfig& c, const std::string& v) -> Result<void, Error> {
    YARNO_TRY_ASSIGN(auto n, parse_number<std::uint64_t>(v, min, max));
    get(c) = std::chrono::milliseconds(n);
    return {};
  };
}

// The value is whole seconds: session_lifetime_s set to 3600 gives a one-hour session lifetime.
template <class Get>
Setter seconds(Get get, std::uint64_t min, std::uint64_t max) {
  return [get, min, max](ServiceConfig& c, const std::string& v) -> Result<void, Error> {
    YARNO_TRY_ASSIGN(auto n, parse_number<std::uint64_t>(v, min, max));
    get(c) = std::chrono::seconds(n);
    return {};
  };
}

// The name is the JSON key as written and, upper-cased by env_name, the environment variable's
// suffix.
struct Setting {
  std::string_view name;
  Setter set;
};

// Built once, on the first call. These names are the only keys accepted from the file and the only
// variables read from the environment. Each entry writes its own field, so the order of entries
// does not change the result.
const std::vector<Setting>& settings() {
  static const std::vector<Setting> table = {
      {"listen_address", text(&ServiceConfig::listen_address)},
      {"port", number<std::uint16_t>(&ServiceConfig::port, 0, 65535)},
      {"tls_certificate", path(&ServiceConfig::tls_certificate)},
      {"tls_key", path(&ServiceConfig::tls_key)},
      {"public_origin", text(&ServiceConfig::public_origin)},
      {"store", [](ServiceConfig& c, const std::string& v) -> Result<void, Error> {
         // Only these two lowercase spellings are accepted.
         if (v != "sqlite" && v != "postgresql") return fail(Error("expected \"sqlite\" or \"postgresql\""));
         c.store = v;
         return {};
       }},
      {"sqlite_path", [](ServiceConfig& c, const std::string& v) -> Result<void, Error> {
         // An empty value leaves sqlite_path empty, which lets --data fill it in load_config.
         c.sqlite_path = v;
         return {};
       }},
      {"postgres_conninfo", text(&ServiceConfig::postgres_conninfo)},
      {"postgres_connections", count([](ServiceConfig& c) -> auto& { return c.postgres_connections; }, 1, 256)},
      {"max_connections", count([](ServiceConfig& c) -> auto& { return c.max_connections; }, 1, 100000)},
      {"header_limit_bytes", count([](ServiceConfig& c) -> auto& { return c.header_limit_bytes; }, 1024, 65536)},
      {"io_timeout_ms", millis([](ServiceConfig& c) -> auto& { return c.io_timeout; }, 100, 600000)},
      {"idle_timeout_ms", millis([](ServiceConfig& c) -> auto& { return c.idle_timeout; }, 100, 3600000)},
      {"io_threads", count([](ServiceConfig& c) -> auto& { return c.io_threads; }, 1, 64)},
      {"worker_threads", count([](ServiceConfig& c) -> auto& { return c.worker_threads; }, 1, 256)},
      {"max_changes_per_reply", count([](ServiceConfig& c) -> auto& { return c.max_changes_per_reply; }, 1, 500)},
      {"password_operations",
       count([](ServiceConfig& c) -> auto& { return c.password_cost.operations; }, 1, 16)},
      {"password_memory_bytes",
       count([](ServiceConfig& c) -> auto& { return c.password_cost.memory_bytes; }, 8192, std::uint64_t(4) << 30)},
      {"sign_in_per_address",
       count([](ServiceConfig& c) -> auto& { return c.rate_limits.sign_in_per_address; }, 1, 1000000)},
      {"sign_in_per_account",
       count([](ServiceConfig& c) -> auto& { return c.rate_limits.sign_in_per_account; }, 1, 1000000)},
      {"registration_per_address",
       count([](ServiceConfig& c) -> auto& { return c.rate_limits.registration_per_address; }, 1, 1000000)},
      {"rate_limit_window_s", seconds([](ServiceConfig& c) -> auto& { return c.rate_limits.window; }, 1, 86400)},
      {"session_lifetime_s", seconds([](ServiceConfig& c) -> auto& { return c.session_lifetime; }, 60, 10LL * 365 * 86400)},
      {"handoff_lifetime_s", seconds([](ServiceConfig& c) -> auto& { return c.handoff_lifetime; }, 60, 7 * 86400)},
      {"confirmation_lifetime_s",
       seconds([](ServiceConfig& c) -> auto& { return c.confirmation_lifetime; }, 60, 30 * 86400)},
      {"smtp_url", text(&ServiceConfig::smtp_url)},
      {"smtp_user", text(&ServiceConfig::smtp_user)},
      {"smtp_password", text(&ServiceConfig::smtp_password)},
      {"mail_from", text(&ServiceConfig::mail_from)},
      {"anilist_client_id", text(&ServiceConfig::anilist_client_id)},
      {"anilist_client_secret", text(&ServiceConfig::anilist_client_secret)},
      {"anilist_authorize_url", text(&ServiceConfig::anilist_authorize_url)},
      {"anilist_token_url", text(&ServiceConfig::anilist_token_url)},
      {"update_folder", path(&ServiceConfig::update_folder)},
  };
  return table;
}

// Searches the table by exact, case-sensitive name. A setter's error gets the name in front, e.g.
// "setting port: expected a whole number from 0 to 65535". An unknown name is an error, so a
// misspelled key in the JSON file stops the whole load.
Result<void, Error> set(ServiceConfig& config, std::string_view name, const std::string& value) {
  for (const Setting& setting : settings()) {
    if (setting.name != name) continue;
    auto result = setting.set(config, value);
    if (!result.ok()) return fail("setting " + std::string(name) + ": " + result.error());
    return {};
  }
  return fail("unknown setting " + std::string(name));
}

// Upper-cases ASCII letters and keeps digits and underscores as they are: "io_timeout_ms" becomes
// "YARNO_ACCOUNT_IO_TIMEOUT_MS".
std::string env_name(std::string_view setting) {
  std::string out = "YARNO_ACCOUNT_";
  for (char c : setting) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return out;
}

Result<void, Error> apply_file(ServiceConfig& config, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read the configuration file " + file.string());
  // Reads at most one byte past the limit, then shrinks the buffer to what was read. gcount above
  // the limit means the file is too large, without reading all of it.
  std::string bytes(kMaxConfigFileBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kMaxConfigFileBytes) return fail(Error("the configuration file is larger than 64 KiB"));
  auto json = json::parse_strict(bytes);
  // Parsing must succeed and the top level must be an object; an array or a bare value is refused.
  if (!json.ok() || !json->is_object()) return fail(Error("the configuration file is not one JSON object"));
  for (const auto& [key, value] : json->items()) {
    std::string text;
    // Strings pass as they are. Unsigned numbers and booleans pass as their JSON text ("8080",
    // "true"), so a port may be written as 8080 or "8080". Any other JSON value is refused.
    if (value.is_string()) {
      text = value.get<std::string>();
    } else if (value.is_number_unsigned() || value.is_boolean()) {
      text = value.dump();
    } else {
      return fail("setting " + key + ": expected a text or a whole number");
    }
    // Keys are applied in the object's item order, and the first failing key stops the load.
    YARNO_TRY(set(config, key, text));
  }
  return {};
}

Result<std::pair<std::string, std::uint16_t>, Error> split_listen(const std::string& value) {
  auto colon = value.rfind(':');
  if (colon == std::string::npos) return fail(Error("--listen expects ADDRESS:PORT"));
  YARNO_TRY_ASSIGN(auto port, parse_number<std::uint16_t>(value.substr(colon + 1), 0, 65535));
  std::string address = value.substr(0, colon);
  // A size above 2 keeps a bare "[]" as it is instead of turning it into an empty address.
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  return std::pair{address, port};
}

}  // namespace

// A textual check: "::1", or any address beginning "127.". Names such as "localhost" do not count
// as loopback here.
bool is_loopback_address(std::string_view address) {
  return address == "::1" || address.starts_with("127.");
}

Result<ServiceConfig, std::string> load_config(const std::vector<std::string>& args, const EnvironmentReader& env,
                                               const std::filesystem::path& default_data_folder) {
  ServiceConfig config;
  std::optional<std::filesystem::path> file;
  std::optional<std::filesystem::path> data_folder;
  std::optional<std::string> listen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument by advancing i, so the loop skips it. A flag at the end with no
    // value fails.
    auto value = [&]() -> Result<std::string, Error> {
      if (i + 1 >= args.size()) return fail(arg + " needs a value");
      return args[++i];
    };
    // A flag given twice keeps its last value.
    if (arg == "--local") {
      config.local = true;
    } else if (arg == "--config") {
      YARNO_TRY_ASSIGN(file, value());
    } else if (arg == "--data") {
      YARNO_TRY_ASSIGN(data_folder, value());
    } else if (arg == "--listen") {
      YARNO_TRY_ASSIGN(listen, value());
    } else {
      return fail("unknown argument " + arg);
    }
  }
  // Fixed order: file, then environment, so an environment variable overrides the same key in the
  // file.
  if (file) YARNO_TRY(apply_file(config, *file));
  for (const Setting& setting : settings()) {
    // Only names from the table are looked up, so other variables are ignored.
    if (auto value = env(env_name(setting.name))) YARNO_TRY(set(config, setting.name, *value));
  }
  // --listen overrides listen_address and port from both the file and the environment.
  if (listen) {
    YARNO_TRY_ASSIGN(auto parts, split_listen(*listen));
    config.listen_address = parts.first;
    config.port = parts.second;
  }
  // --local forces the sqlite store at <folder>/accounts.sqlite3, overriding any file or
  // environment value. Without --data it needs a non-empty default folder.
  if (config.local) {
    std::filesystem::path folder = data_folder.value_or(default_data_folder);
    if (folder.empty()) return fail(Error("--local needs --data or a home folder"));
    config.store = "sqlite";
    config.sqlite_path = folder / "accounts.sqlite3";
  } else if (data_folder && config.sqlite_path.empty()) {
    config.sqlite_path = *data_folder / "accounts.sqlite3";
  }
  if (config.public_origin.empty() && is_loopback_address(config.listen_address)) {
    std::string host = config.listen_address.find(':') == std::string::npos ? config.listen_address
                                                                             : "[" + config.listen_address + "]";
    config.public_origin = std::string(config.tls_certificate ? "https" : "http") + "://" + host + ":" +
                           std::to_string(config.port);
  }
  return config;
}

// Checks run in this order and the first failure is returned, so an operator sees one problem at a
// time.
Result<void, std::string> validate_config(const ServiceConfig& config) {
  const bool loopback = is_loopback_address(config.listen_address);
  // Both files, or neither.
  if (config.tls_certificate.has_value() != config.tls_key.has_value()) {
    return fail(Error("tls_certificate and tls_key go together"));
  }
  if (!loopback && !config.tls_certificate) {
    return fail(Error("plain HTTP is served on a loopback address only; give tls_certificate and tls_key"));
  }
  if (config.local && !loopback) return fail(Error("--local listens on a loopback address only"));
  // load_config derives the origin on loopback, so in practice this fires for addresses off
  // loopback.
  if (config.public_origin.empty()) return fail(Error("public_origin is needed off loopback"));
  if (config.store == "sqlite" && config.sqlite_path.empty()) return fail(Error("sqlite_path or --data is needed"));
  if (config.store == "postgresql" && config.postgres_conninfo.empty()) {
    return fail(Error("postgres_conninfo is needed for the postgresql store"));
  }
  // Outside local mode a confirmation mail must be sent, so both the relay address and the sender
  // are required.
  if (!config.local && (config.smtp_url.empty() || config.mail_from.empty())) {
    return fail(Error("smtp_url and mail_from are needed to confirm accounts (or run with --local)"));
  }
  if (!config.smtp_url.empty() && !config.smtp_url.starts_with("smtps://") && !config.smtp_url.starts_with("smtp://")) {
    return fail(Error("smtp_url must start with smtps:// or smtp://"));
  }
  return {};
}

}  // namespace yarno::account_service
