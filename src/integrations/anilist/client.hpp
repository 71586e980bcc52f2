#pragma once
// The one AniList client. It posts fixed GraphQL documents to AniList, reads each answer
// under a byte cap and checks it, and reports a failure as one of five kinds. Every call is
// blocking: run it on the blocking pool. Copies share the HTTP client.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "http/client.hpp"
#include "integrations/anilist/request_error.hpp"
#include "integrations/anilist/schema/characters.hpp"
#include "integrations/anilist/schema/envelope.hpp"
#include "integrations/anilist/schema/media.hpp"
#include "integrations/anime/media_search_query.hpp"
#include "integrations/anime/provider_media_id.hpp"
#include "integrations/anime/provider_snapshot.hpp"

namespace yarno::integrations::anilist {

inline constexpr std::string_view kAniListGraphQlEndpoint = "https://graphql.anilist.co";
inline constexpr std::size_t kMaxAnswerBytes = 65536;
inline constexpr std::uint32_t kSearchPageSize = 20;

struct AniListUser {
  std::uint64_t id = 0;
  std::string name;
  // {"id": ..., "name": ...}
  Json to_json() const;
  friend bool operator==(const AniListUser&, const AniListUser&) = default;
};

// Nothing, or InvalidToken: 32 to 4096 bytes, each a visible ASCII character (0x21..0x7E).
Status validate_access_token(std::string_view token);
// The AniList id a provider media id names: 1 to 10 digits without a leading zero, at most
// 2147483647; anything else is InvalidData without rate-limit values.
Result<std::uint64_t, AniListRequestError> anilist_id(const anime::ProviderMediaId& id);

// The first value of the header as an unsigned 32-bit decimal (a leading "+" allowed).
std::optional<std::uint32_t> header_u32(const std::vector<http::Header>& headers, std::string_view name);
AniListRateLimit rate_limit_from_headers(const std::vector<http::Header>& headers);

// The request body: compact, object keys in ascending byte order at every level.
std::string graphql_body(std::string_view document, const Json& variables);

class AniListClient {
 public:
  // The real client: 10 s in total per request, no redirects, over `base` (the test build's CA
  // and routes). Fails with AniListUnavailable when the HTTP client cannot be built.
  static Result<AniListClient> create(http::ClientOptions base = {});
  AniListClient(std::shared_ptr<http::Client> http, std::string endpoint)
      : http_(std::move(http)), endpoint_(std::move(endpoint)) {}

  // One request and answer: posts the document, reads the answer and decodes its `data`
  // as T. A token is checked first and sent as a bearer header.
  template <class T>
  AniListResult<T> graphql(std::optional<std::string_view> token, std::string_view document,
                           const Json& variables) const {
    YARNO_TRY_ASSIGN(Answer answer, exchange(token, document, variables));
    auto decoded = schema::GraphQlResponse<T>::decode(answer.json);
    if (!decoded.ok()) return fail(AniListRequestError{AniListRequestErrorKind::InvalidData, answer.rate_limit});
    YARNO_TRY(check_errors(decoded->errors, answer.rate_limit));
    if (!decoded->data) return fail(AniListRequestError{AniListRequestErrorKind::InvalidData, answer.rate_limit});
    return anime::ProviderResponse<T>{std::move(*decoded->data), answer.rate_limit};
  }

  // The signed-in user the token belongs to.
  AniListResult<AniListUser> viewer_for_progress_sync(std::string_view token) const;
  // Public data: none of these sends a token.
  AniListResult<anime::MediaDetails> media_details_by_id(const anime::ProviderMediaId& id) const;
  AniListResult<schema::CharacterPage> characters_by_media_id(const anime::ProviderMediaId& id, std::uint32_t page,
                                                              std::uint32_t per_page) const;
  AniListResult<std::vector<anime::MediaCandidate>> search_media_candidates(
      const anime::MediaSearchQuery& query) const;

  const std::string& endpoint() const { return endpoint_; }

 private:
  struct Answer {
    Json json;
    AniListRateLimit rate_limit;
  };
  Result<Answer, AniListRequestError> exchange(std::optional<std::string_view> token, std::string_view document,
                                               const Json& variables) const;
  static Result<void, AniListRequestError> check_errors(const std::vector<schema::GraphQlError>& errors,
                                                        const AniListRateLimit& rate_limit);

  std::shared_ptr<http::Client> http_;
  std::string endpoint_;
};

}  // namespace yarno::integrations::anilist
