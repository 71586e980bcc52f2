/*
 * Talks to the AniList GraphQL endpoint. create builds the http::Client with a 10 second total
 * timeout and no redirects. exchange sends a POST whose body holds the document and key-sorted
 * variables, sorts transport and status outcomes into an AniListRequestError kind carrying the
 * rate-limit headers, and returns the parsed JSON object. check_errors maps GraphQL error lists,
 * and the public query methods validate their inputs, build variables, run a document through
 * graphql and convert the typed answer, returning it with the rate limit; to_app_error reduces an
 * error kind to an AppError.
 */
#include "integrations/anilist/client.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "core/text.hpp"
#include "integrations/anilist/documents.hpp"

namespace yarno::integrations::anilist {

namespace {

// 2147483647 is the largest signed 32-bit value; anilist_id refuses ids above it.
constexpr std::uint64_t kMaxAniListId = 2147483647;

// rate_limit defaults to empty for failures that happen before any HTTP answer.
AniListRequestError failure(AniListRequestErrorKind kind, const AniListRateLimit& rate_limit = {}) {
  return {kind, rate_limit};
}

// Compares names case-insensitively in ASCII and returns the first match; later duplicates are
// ignored.
std::optional<std::string_view> first_header(const std::vector<http::Header>& headers, std::string_view name) {
  for (const auto& header : headers)
    if (text::ascii_iequal(header.name, name)) return header.value;
  return std::nullopt;
}

// An unsigned decimal with an optional leading "+", of visible ASCII only; nothing else.
template <class T>
std::optional<T> unsigned_header_value(std::optional<std::string_view> value) {
  // Tab and printable ASCII pass the first scan, but only digits survive the parse, so "+30" gives
  // 30 while " 30", "30 " or "-1" give none; a value too large for T fails through from_chars'
  // error.
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (!(c == '\t' || (c >= 32 && c <= 126))) return std::nullopt;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  T parsed = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return parsed;
}

// Changes only A to Z; every other byte, including those of 128 or more, stays as it is.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A copy with every object's keys in ascending byte order.
Json sorted_keys(const Json& value) {
  // Arrays keep their order with each item sorted recursively, objects are rebuilt by inserting
  // keys in ascending byte order, and other values are returned as copies.
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(sorted_keys(item));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  Json out = Json::object();
  for (const auto& key : keys) out[key] = sorted_keys(value.at(key));
  return out;
}

}  // namespace

AppError to_app_error(const AniListRequestError& error) {
  switch (error.kind) {
    case AniListRequestErrorKind::InvalidToken: return AppError::InvalidToken;
    case AniListRequestErrorKind::Unauthorized: return AppError::AniListAuthorizationFailed;
    case AniListRequestErrorKind::RateLimited: return AppError::AniListRateLimited;
    case AniListRequestErrorKind::Unavailable: return AppError::AniListUnavailable;
    // InvalidData falls out of the switch to the generic ProviderUnavailable.
    case AniListRequestErrorKind::InvalidData: break;
  }
  return AppError::ProviderUnavailable;
}

Json AniListUser::to_json() const {
  Json out = Json::object();
  out["id"] = id;
  out["name"] = name;
  return out;
}

Status validate_access_token(std::string_view token) {
  if (token.size() < 32 || token.size() > 4096) return AppError::InvalidToken;
  // Visible ASCII only: besides non-ASCII and white space, control bytes (NUL, DEL, ...)
  // are refused, since a percent-decoded token may carry them and they would break the
  // header.
  for (unsigned char c : token)
    if (c < 0x21 || c > 0x7E) return AppError::InvalidToken;
  return {};
}

Result<std::uint64_t, AniListRequestError> anilist_id(const anime::ProviderMediaId& id) {
  const std::string& text = id.text();
  std::uint64_t value = 0;
  // The round trip through to_string rejects any text that is not the plain decimal form: "007"
  // parses to 7 but "7" differs, "0" fails the lower bound, and values above 2147483647 fail too.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxAniListId ||
      std::to_string(value) != text)
    return fail(AniListRequestError::invalid_data());
  return value;
}

std::optional<std::uint32_t> header_u32(const std::vector<http::Header>& headers, std::string_view name) {
  return unsigned_header_value<std::uint32_t>(first_header(headers, name));
}

AniListRateLimit rate_limit_from_headers(const std::vector<http::Header>& headers) {
  AniListRateLimit limit;
  limit.limit = header_u32(headers, "x-ratelimit-limit");
  limit.remaining = header_u32(headers, "x-ratelimit-remaining");
  // Retry-After is read only in its seconds form; a date form fails the digit test and yields
  // none.
  limit.retry_after_seconds = unsigned_header_value<std::uint64_t>(first_header(headers, "retry-after"));
  return limit;
}

std::string graphql_body(std::string_view document, const Json& variables) {
  Json body = Json::object();
  body["query"] = std::string(document);
  body["variables"] = sorted_keys(variables);
  return json::write(body);
}

Result<AniListClient> AniListClient::create(http::ClientOptions options) {
  // These two settings override whatever the caller passed in options.
  options.total_timeout = std::chrono::seconds(10);
  options.max_redirects = 0;
  auto http = http::make_client(std::move(options));
  if (!http.ok()) return AppError::AniListUnavailable;
  return AniListClient(std::move(http).value(), std::string(kAniListGraphQlEndpoint));
}

Result<AniListClient::Answer, AniListRequestError> AniListClient::exchange(std::optional<std::string_view> token,
                                                                          std::string_view document,
                                                                          const Json& variables) const {
  // An invalid token fails before any request is built; with no token the request goes out without
  // Authorization.
  if (token && !validate_access_token(*token).ok()) return fail(failure(AniListRequestErrorKind::InvalidToken));
  http::Request request;
  request.method = "POST";
  request.url = endpoint_;
  request.headers.push_back({"Accept", "application/json"});
  request.headers.push_back({"Content-Type", "application/json"});
  if (token) request.headers.push_back({"Authorization", "Bearer " + std::string(*token)});
  request.body = graphql_body(document, variables);
  request.max_body_bytes = kMaxAnswerBytes;

  auto sent = http_->send(request);
  if (!sent.ok()) return fail(failure(AniListRequestErrorKind::Unavailable));
  http::Response& response = sent.value();
  // Headers are read before any status check, so Unauthorized, RateLimited and status-based
  // Unavailable errors all carry them; a failed send has none.
  AniListRateLimit rate_limit = rate_limit_from_headers(response.headers);
  if (response.status == 401 || response.status == 403)
    return fail(failure(AniListRequestErrorKind::Unauthorized, rate_limit));
  if (response.status == 429) return fail(failure(AniListRequestErrorKind::RateLimited, rate_limit));
  if (response.status < 200 || response.status > 299)
    return fail(failure(AniListRequestErrorKind::Unavailable, rate_limit));
  // A body cut off for length is InvalidData, not Unavailable; this check precedes the
  // missing-body check.
  if (response.body_loss == http::Response::BodyLoss::TooLong)
    return fail(failure(AniListRequestErrorKind::InvalidData, rate_limit));
  if (!response.body) return fail(failure(AniListRequestErrorKind::Unavailable, rate_limit));
  auto parsed = json::parse_strict(*response.body);
  if (!parsed.ok() || !parsed->is_object()) return fail(failure(AniListRequestErrorKind::InvalidData, rate_limit));
  return Answer{std::move(parsed).value(), rate_limit};
}

Result<void, AniListRequestError> AniListClient::check_errors(const std::vector<schema::GraphQlError>& errors,
                                                              const AniListRateLimit& rate_limit) {
  // An empty list passes; otherwise the call fails even when no message names authorization.
  if (errors.empty()) return {};
  for (const auto& error : errors) {
    std::string message = lower_ascii(error.message);
    // Matching is on the lower-cased message, so "Invalid Token" or "UNAUTHORIZED request" counts;
    // the first such error wins, and a list without one is InvalidData.
    if (message.find("unauthorized") != std::string::npos || message.find("invalid token") != std::string::npos)
      return fail(failure(AniListRequestErrorKind::Unauthorized, rate_limit));
  }
  return fail(failure(AniListRequestErrorKind::InvalidData, rate_limit));
}

AniListResult<AniListUser> AniListClient::viewer_for_progress_sync(std::string_view token) const {
  if (!validate_access_token(token).ok()) return fail(failure(AniListRequestErrorKind::InvalidToken));
  YARNO_TRY_ASSIGN(auto answer, graphql<schema::ViewerData>(token, documents::kViewer, Json::object()));
  auto& viewer = answer.value.viewer;
  // The viewer must have a non-zero id and a name of at most 100 bytes; a name that trims to empty
  // is refused next.
  if (!viewer || !viewer->id || *viewer->id == 0 || !viewer->name || viewer->name->size() > 100)
    return fail(AniListRequestError::invalid_data());
  if (text::trim(*viewer->name).empty()) return fail(AniListRequestError::invalid_data());
  return anime::ProviderResponse<AniListUser>{AniListUser{*viewer->id, std::move(*viewer->name)}, answer.rate_limit};
}

AniListResult<anime::MediaDetails> AniListClient::media_details_by_id(const anime::ProviderMediaId& id) const {
  // An id that is not a valid AniList id fails as InvalidData before any request.
  YARNO_TRY_ASSIGN(std::uint64_t media_id, anilist_id(id));
  Json variables = Json::object();
  variables["id"] = media_id;
  YARNO_TRY_ASSIGN(auto answer, graphql<schema::MediaDetailsData>(std::nullopt, documents::kAnimeDetails, variables));
  if (!answer.value.media) return fail(AniListRequestError::invalid_data());
  YARNO_TRY_ASSIGN(anime::MediaDetails details,
                   schema::media_details_from_node(std::move(*answer.value.media), true, media_id));
  return anime::ProviderResponse<anime::MediaDetails>{std::move(details), answer.rate_limit};
}

AniListResult<schema::CharacterPage> AniListClient::characters_by_media_id(const anime::ProviderMediaId& id,
                                                                           std::uint32_t page,
                                                                           std::uint32_t per_page) const {
  YARNO_TRY_ASSIGN(std::uint64_t media_id, anilist_id(id));
  Json variables = Json::object();
  variables["id"] = media_id;
  // page and per_page are sent as given; character_page also receives media_id and page.
  variables["page"] = page;
  variables["perPage"] = per_page;
  YARNO_TRY_ASSIGN(auto answer, graphql<schema::CharactersData>(std::nullopt, documents::kAnimeCharacters, variables));
  YARNO_TRY_ASSIGN(schema::CharacterPage result, schema::character_page(std::move(answer.value), media_id, page));
  return anime::ProviderResponse<schema::CharacterPage>{std::move(result), answer.rate_limit};
}

AniListResult<std::vector<anime::MediaCandidate>> AniListClient::search_media_candidates(
    const anime::MediaSearchQuery& query) const {
  Json variables = Json::object();
  // The search text goes out as query.text() with the fixed page size kSearchPageSize.
  variables["perPage"] = kSearchPageSize;
  variables["search"] = query.text();
  YARNO_TRY_ASSIGN(auto answer, graphql<schema::SearchData>(std::nullopt, documents::kAnimeSearch, variables));
  YARNO_TRY_ASSIGN(auto candidates, schema::search_media(std::move(answer.value)));
  return anime::ProviderResponse<std::vector<anime::MediaCandidate>>{std::move(candidates), answer.rate_limit};
}

}  // namespace yarno::integrations::anilist
