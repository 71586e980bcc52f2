/*
 * Implements Client over libcurl with one fresh easy handle per request. make_client initializes
 * libcurl once per process and checks the optional extra CA file. perform validates the request,
 * configures the handle and runs the transfer, whose header and body callbacks fill a Transfer.
 * Transfer resets its status and headers for each interim or followed-redirect answer. It feeds
 * the declared length and data frames into a BoundedBody, or counts streamed chunks passed to a
 * sink. Afterwards curl's result code and the Transfer's flags decide between an Error, a Response
 * with a body, or one with a BodyLoss reason.
 */
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <limits>
#include <mutex>

#include "core/text.hpp"
#include "http/bounded_body.hpp"
#include "http/client.hpp"

namespace yarno::http {
// The returned view points into headers, so it is valid only while this Response lives.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (text::ascii_iequal(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

namespace {

// The extra CA file is read up to one byte past this size, so a larger file can be detected.
constexpr std::size_t kMaxCaFileBytes = 1024 * 1024;

// The header and route lists must stay alive until curl_easy_perform returns, because libcurl
// keeps pointers to them. Freeing them here ties their lifetime to the handle.
struct CurlHandle {
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_slist* routes = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    curl_slist_free_all(routes);
    if (easy) curl_easy_cleanup(easy);
  }
};

struct CurlUrl {
  CURLU* url = curl_url();
  ~CurlUrl() { curl_url_cleanup(url); }
};

Error error(Error::Kind kind, std::string detail) { return Error{kind, std::move(detail)}; }

// A CR or LF in a method or header would end the request line early and start a new one.
bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Adds every certificate of a PEM text to the handshake's trust store.
bool add_pem_certificates(X509_STORE* store, const std::string& pem) {
  // The BIO reads the string in place, so pem must outlive the loop.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return false;
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    // A null store only counts certificates, which is how make_client checks the file up front.
    if (store) X509_STORE_add_cert(store, cert);
    X509_free(cert);
    ++added;
  }
  ERR_clear_error();  // the loop ends on a "no start line" error
  BIO_free(bio);
  return added > 0;
}

// Runs at each TLS handshake with extra_ca_pem_. A failure aborts the handshake with
// CURLE_SSL_CERTPROBLEM, which kind_of reports as Tls.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* pem) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  return add_pem_certificates(store, *static_cast<const std::string*>(pem)) ? CURLE_OK
                                                                            : CURLE_SSL_CERTPROBLEM;
}

// Only these statuses, with a Location header and following enabled, count as a hop whose headers
// are discarded. Any other answer is final.
bool is_followed_redirect(long status, bool following) {
  return following && (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
}

// What the callbacks of one transfer build.
struct Transfer {
  explicit Transfer(std::size_t limit, bool following, const BodySink* sink = nullptr)
      : body(limit), following(following), sink(sink), limit(limit) {}
  Response response;
  BoundedBody body;
  bool following;
  // Streaming: chunks go to the sink and are only counted here.
  const BodySink* sink;
  // A 64-bit copy of the limit, so the running streamed count is compared without narrowing.
  std::uint64_t limit;
  std::uint64_t streamed = 0;
  bool streamed_too_long = false;
  bool sink_stopped = false;
  bool headers_done = false;  // the final answer's header block has ended
  bool has_location = false;

  // libcurl calls this for every header line of every answer, including status lines and the blank
  // line that ends each block, with its CRLF attached.
  void header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      // A new answer (after a 1xx or a followed redirect): its headers replace the last ones.
      response.headers.clear();
      headers_done = false;
      has_location = false;
      auto space = line.find(' ');
      long status = 0;
      // For "HTTP/1.1 200 OK" the digits after the first space parse to 200, and parsing stops at
      // the next space. An unreadable status stays 0.
      if (space != std::string_view::npos)
        std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
      response.status = status;
      return;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (headers_done) return;  // trailer fields after the body: not part of the answer
    if (line.empty()) {
      end_of_headers();
      return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (text::ascii_iequal(name, "location")) has_location = true;
    response.headers.push_back({std::string(name), std::string(value)});
  }

  // A 1xx answer or a redirect hop leaves headers_done false, so the next status line starts over.
  void end_of_headers() {
    if (response.status < 200) return;  // an interim answer; the real one follows
    if (has_location && is_followed_redirect(response.status, following)) return;
    headers_done = true;
    // "500" declares 500 bytes. A value beyond 64 bits declares the maximum, which passes any
    // limit. A malformed value such as "12a" is ignored, and the body is then bounded only by
    // append.
    if (auto length = response.header("content-length")) {
      std::uint64_t declared = 0;
      auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), declared);
      if (ec == std::errc::result_out_of_range) {
        body.declare_length(std::numeric_limits<std::uint64_t>::max());
      } else if (ec == std::errc() && end == length->data() + length->size()) {
        body.declare_length(declared);
      }
    }
  }
};

// Returning 0 makes libcurl fail the transfer. Because headers_done is already true, perform still
// returns the Response, marked TooLong.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->header_line(std::string_view(data, size * count));
  // A body given up from its declared length stops the transfer before any of it is read.
  return transfer->body.given_up() ? 0 : size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  // Returning less than given stops the transfer; the body is then given up.
  if (transfer->sink) {
    std::size_t length = size * count;
    transfer->streamed += length;
    // The count is checked before the sink sees the chunk. With limit 100 and chunks of 60 and 50,
    // the second chunk reaches 110 and is never delivered.
    if (transfer->streamed > transfer->limit) {
      transfer->streamed_too_long = true;
      return 0;
    }
    if (!(*transfer->sink)(std::string_view(data, length), transfer->response)) {
      transfer->sink_stopped = true;
      return 0;
    }
    return length;
  }
  return transfer->body.append(std::string_view(data, size * count)) ? size * count : 0;
}

// Codes not listed, including the write error raised when a callback stops the transfer, become
// Transport. That kind is only reported when no final answer arrived.
Error::Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return Error::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return Error::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Error::Tls;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return Error::InvalidRequest;
    default:
      return Error::Transport;
  }
}

class CurlClient final : public Client {
 public:
  CurlClient(ClientOptions options, std::string extra_ca_pem)
      : options_(std::move(options)), extra_ca_pem_(std::move(extra_ca_pem)) {}

  // Both entry points share perform. Overriding stream replaces Client's default, which held the
  // whole body first.
  Result<Response, Error> send(const Request& request) override { return perform(request, nullptr); }

  Result<Response, Error> stream(const Request& request, const BodySink& sink) override {
    return perform(request, &sink);
  }

 private:
  Result<Response, Error> perform(const Request& request, const BodySink* sink) {
    YARNO_TRY_ASSIGN(bool loopback_http, check_request(request));
    CurlHandle handle;
    if (!handle.easy) return fail(error(Error::Transport, "curl_easy_init failed"));
    CURL* easy = handle.easy;
    const char* protocols = options_.https_only ? "https" : "http,https";

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // A loopback http URL is allowed only plain http for itself.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, loopback_http ? "http" : protocols);
    // A redirect never leaves the https rule, whatever the first URL was.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // Keeps libcurl from using signals for its timeouts, which matters when requests run on
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    if (options_.stall_timeout) {
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      // Any transfer under 1 byte/s for this many seconds stops. The value is converted from
      // milliseconds and floored, but never below 1: 2500 ms gives 2 s, and 400 ms gives 1 s.
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                       std::max(1L, static_cast<long>(options_.stall_timeout->count() / 1000)));
    }
    if (!options_.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // Level 2 requires the certificate to match the host name.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.max_redirects > 0) {
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options_.max_redirects));
    }
    if (!extra_ca_pem_.empty()) {
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &extra_ca_pem_);
    }
    if (!options_.local_routes.empty()) {
      for (const auto& route : options_.local_routes) {
        std::string entry = route.host + ":" + std::to_string(route.port) + ":127.0.0.1:" +
                            std::to_string(route.local_port);
        handle.routes = curl_slist_append(handle.routes, entry.c_str());
      }
      curl_easy_setopt(easy, CURLOPT_CONNECT_TO, handle.routes);
      // "*" turns off every proxy, so routed requests really go to the local port.
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    }

    for (const auto& h : request.headers) {
      std::string line = h.name + ": " + h.value;
      handle.headers = curl_slist_append(handle.headers, line.c_str());
    }
    if (request.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      // POST always sends a body, an empty one when none is given. kEmpty is static because
      // libcurl keeps the pointer rather than copying the data.
      if (request.body || request.method == "POST") {
        static const char kEmpty[] = "";
        const std::string* body = request.body ? &*request.body : nullptr;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body ? body->data() : kEmpty);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body ? body->size() : 0));
        // No "Expect: 100-continue" round trip.
        handle.headers = curl_slist_append(handle.headers, "Expect:");
      }
    }
    // This is set after the optional "Expect:" entry, so the list is complete.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handle.headers);

    // Following is only true when redirects are enabled, so a 3xx answer is otherwise treated as
    // final. The Transfer's address goes to both callbacks and must outlive curl_easy_perform.
    Transfer transfer(request.max_body_bytes, options_.max_redirects > 0, sink);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, message);
    CURLcode code = curl_easy_perform(easy);
    // A failure before the final header block ended becomes an Error. A failure after it still
    // yields the Response, with its body lost.
    if (code != CURLE_OK && !transfer.headers_done) {
      return fail(error(kind_of(code), message[0] ? message : curl_easy_strerror(code)));
    }
    // The answer arrived; a body that broke off or grew too long is given up.
    if (code != CURLE_OK) transfer.body.give_up();
    // Streamed answers get an empty string body only on success. A declared length over the limit
    // shows up through body.exceeded(), because declare_length runs for streams too.
    if (sink) {
      if (transfer.body.exceeded() || transfer.streamed_too_long) {
        transfer.response.body_loss = Response::BodyLoss::TooLong;
      } else if (code != CURLE_OK || transfer.body.given_up()) {
        transfer.response.body_loss = Response::BodyLoss::BrokenOff;
      } else {
        transfer.response.body = std::string();
      }
      return std::move(transfer.response);
    }
    if (transfer.body.exceeded()) {
      transfer.response.body_loss = Response::BodyLoss::TooLong;
    } else if (transfer.body.given_up()) {
      transfer.response.body_loss = Response::BodyLoss::BrokenOff;
    }
    // take() yields nothing whenever the body was given up, which matches the BodyLoss set above.
    transfer.response.body = std::move(transfer.body).take();
    return std::move(transfer.response);
  }

  // The result tells perform whether this is a plain-http loopback URL, which changes the allowed
  // protocols.
  Result<bool, Error> check_request(const Request& request) const {
    CurlUrl parsed;
    // Without flags, curl_url_set refuses a relative URL or one without a scheme.
    if (!parsed.url || curl_url_set(parsed.url, CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK)
      return fail(error(Error::InvalidRequest, "not an absolute URL"));
    char* scheme = nullptr;
    if (curl_url_get(parsed.url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
      return fail(error(Error::InvalidRequest, "URL without a scheme"));
    std::string scheme_text(scheme);
    curl_free(scheme);
    // Plain http to this machine's loopback interface never leaves it: an https-only client
    // still reaches a local service (the learner's own account service) that way.
    bool loopback_http = false;
    if (scheme_text == "http" && options_.https_only) {
      char* host = nullptr;
      if (curl_url_get(parsed.url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string_view name(host);
        // libcurl reports an IPv6 host with its brackets, hence "[::1]".
        loopback_http = name == "127.0.0.1" || name == "[::1]" || name == "localhost";
        curl_free(host);
      }
    }
    // https always passes, and loopback http passes on an https-only client. Other http passes
    // only when https_only is off. Any other scheme, such as ftp, is refused.
    if (scheme_text != "https" && !loopback_http && (options_.https_only || scheme_text != "http"))
      return fail(error(Error::InvalidRequest, "refused URL scheme " + scheme_text));
    if (request.method.empty() || has_line_break(request.method) ||
        request.method.find(' ') != std::string::npos)
      return fail(error(Error::InvalidRequest, "invalid method"));
    for (const auto& h : request.headers)
      if (h.name.empty() || has_line_break(h.name) || has_line_break(h.value) ||
          h.name.find(':') != std::string::npos)
        return fail(error(Error::InvalidRequest, "invalid header"));
    return loopback_http;
  }

  ClientOptions options_;
  std::string extra_ca_pem_;
};

}  // namespace

Result<std::shared_ptr<Client>, Error> make_client(ClientOptions options) {
  static std::once_flag global_init;
  static CURLcode init_code = CURLE_OK;
  // call_once runs curl_global_init once across threads. A failure is remembered, so every later
  // call fails too.
  std::call_once(global_init, [] { init_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_code != CURLE_OK) return fail(error(Error::Transport, "curl_global_init failed"));

  std::string pem;
  if (options.extra_ca_file) {
    std::ifstream in(*options.extra_ca_file, std::ios::binary);
    if (!in) return fail(error(Error::Tls, "extra CA file cannot be read"));
    pem.resize(kMaxCaFileBytes + 1);
    in.read(pem.data(), static_cast<std::streamsize>(pem.size()));
    // If reading reached kMaxCaFileBytes+1 bytes, the file is too large and is refused below.
    pem.resize(static_cast<std::size_t>(in.gcount()));
    if (pem.size() > kMaxCaFileBytes || !add_pem_certificates(nullptr, pem))
      return fail(error(Error::Tls, "extra CA file holds no usable certificate"));
  }
  // The PEM text is kept and added again at every handshake by add_extra_ca.
  return std::shared_ptr<Client>(std::make_shared<CurlClient>(std::move(options), std::move(pem)));
}

}  // namespace yarno::http
