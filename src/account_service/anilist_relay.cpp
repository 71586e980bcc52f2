/*
 * Relays AniList's authorization-code sign-in: anilist_start answers requests to the service's
 * /oauth/anilist/start path with a redirect or a refusal. A first visit carrying only a state goes
 * to the authorize URL, with a redirect_uri pointing back at this same path. The return visit
 * carries a code, which is traded for a token through AniListTokenExchange; its curl
 * implementation posts JSON to the token URL. The outcome, a token or an error, goes to the public
 * callback in the URL fragment, with the state echoed back.
 */
#include "account_service/anilist_relay.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "core/json.hpp"

namespace yarno::account_service {

namespace {

// Caps the token endpoint's answer; collect aborts the transfer past it.
constexpr std::size_t kMaxTokenAnswerBytes = 64 * 1024;
constexpr std::size_t kMaxTokenBytes = 8192;
constexpr std::size_t kMaxCodeBytes = 4096;

// A state is exactly 32 lowercase hex digits, so uppercase fails. Because it holds only hex, it is
// appended to URLs without encoding.
bool is_state(std::string_view state) {
  return state.size() == 32 &&
         std::all_of(state.begin(), state.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Accepts only alphanumerics and . - _ ~ + / =, at most 8192 bytes; anything else from the token
// endpoint is rejected.
bool is_token_text(std::string_view token) {
  return !token.empty() && token.size() <= kMaxTokenBytes &&
         std::all_of(token.begin(), token.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
         });
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: '+' becomes a space and %XX becomes one byte, so "a%2Fb+c" gives "a/b c". A '%'
// without two hex digits after it, as in a trailing "%4", fails the whole decode.
std::optional<std::string> url_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// curl write callback. Returning fewer bytes than given makes curl abort the transfer with a write
// error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  std::size_t n = size * count;
  if (body->size() + n > kMaxTokenAnswerBytes) return 0;  // stops the transfer
  body->append(data, n);
  return n;
}

class CurlTokenExchange final : public AniListTokenExchange {
 public:
  CurlTokenExchange(const ServiceConfig& config, std::string extra_ca_file)
      : url_(config.anilist_token_url),
        client_id_(config.anilist_client_id),
        client_secret_(config.anilist_client_secret),
        extra_ca_file_(std::move(extra_ca_file)) {}

  // Answers nullopt on any failure: no curl handle, a transfer error, a non-200 status, a body
  // that is not a JSON object, or an access_token that is missing, not a string or not token text.
  std::optional<std::string> exchange(const std::string& code, const std::string& redirect_uri) override {
    Json request = Json::object();
    request["client_id"] = client_id_;
    request["client_secret"] = client_secret_;
    request["code"] = code;
    request["grant_type"] = "authorization_code";
    request["redirect_uri"] = redirect_uri;
    const std::string body = json::write(request);
    std::string answer;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return std::nullopt;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    // Only https is allowed for the transfer.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // NOSIGNAL stops curl from using signals for its timeout, which matters when several threads
    // call it.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!extra_ca_file_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, extra_ca_file_.c_str());
    CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Headers and handle are released before the result is checked, on every path after init.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || status != 200) return std::nullopt;
    auto json = json::parse_strict(answer);
    if (!json.ok() || !json->is_object()) return std::nullopt;
    auto it = json->find("access_token");
    if (it == json->end() || !it->is_string()) return std::nullopt;
    std::string token = it->get<std::string>();
    if (!is_token_text(token)) return std::nullopt;
    return token;
  }

 private:
  std::string url_, client_id_, client_secret_, extra_ca_file_;
};

std::string callback_location(const ServiceConfig& config, std::string_view fragment) {
  return config.public_origin + "/oauth/anilist/callback#" + std::string(fragment);
}

}  // namespace

// Scans every pair. A key given twice gives nullopt, as does a bad escape in its value, while a
// pair whose name fails to decode is skipped. A key without '=' gives an empty value. Example:
// "code=x%2By&state=1" with key code gives "x+y".
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  std::optional<std::string> found;
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    std::size_t eq = pair.find('=');
    auto name = url_decode(pair.substr(0, eq));
    if (!name || *name != key) continue;
    if (found) return std::nullopt;
    auto value = url_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!value) return std::nullopt;
    found = std::move(value);
  }
  return found;
}

// Keeps unreserved characters and escapes every other byte as uppercase %XX, so a space gives %20
// and '/' gives %2F.
std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::unique_ptr<AniListTokenExchange> make_anilist_token_exchange(const ServiceConfig& config,
                                                                  std::string extra_ca_file) {
  return std::make_unique<CurlTokenExchange>(config, std::move(extra_ca_file));
}

Result<RelayRedirect, RelayRefusal> anilist_start(std::string_view query, const ServiceConfig& config,
                                                  AniListTokenExchange& exchange) {
  // Configuration is checked before the state, so an unconfigured service answers 503 to every
  // request.
  if (config.anilist_client_id.empty() || config.anilist_client_secret.empty()) {
    return fail(RelayRefusal{503, "AniList sign-in is not set up on this service."});
  }
  auto state = query_value(query, "state");
  // A missing, repeated or malformed state is refused outright, since there is no state to send
  // back.
  if (!state || !is_state(*state)) return fail(RelayRefusal{400, "This sign-in link is not valid."});
  // Used both in the authorize redirect and in the exchange, so both name the same path.
  const std::string redirect_uri = config.public_origin + "/oauth/anilist/start";

  if (auto error = query_value(query, "error")) {
    // Any error other than access_denied is reported as server_error, so the callback gets one of
    // two fixed words.
    const std::string kind = *error == "access_denied" ? "access_denied" : "server_error";
    return RelayRedirect{callback_location(config, "error=" + kind + "&state=" + *state)};
  }
  if (auto code = query_value(query, "code")) {
    // An empty or over-long code is reported as server_error without contacting the token
    // endpoint.
    if (code->empty() || code->size() > kMaxCodeBytes) {
      return RelayRedirect{callback_location(config, "error=server_error&state=" + *state)};
    }
    auto token = exchange.exchange(*code, redirect_uri);
    if (!token) return RelayRedirect{callback_location(config, "error=server_error&state=" + *state)};
    // The token goes in the fragment, which browsers do not send in requests to the callback's
    // server.
    return RelayRedirect{callback_location(config, "access_token=" + url_encode(*token) + "&state=" + *state)};
  }
  // No code and no error: the flow is starting, so the browser goes to AniList's authorize page.
  return RelayRedirect{config.anilist_authorize_url + "?client_id=" + url_encode(config.anilist_client_id) +
                       "&redirect_uri=" + url_encode(redirect_uri) + "&response_type=code&state=" + *state};
}

}  // namespace yarno::account_service
