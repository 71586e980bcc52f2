#pragma once
// How an AniList request fails: one of five kinds, with the rate-limit values of the answer
// that failed (all absent when nothing was received or a check of ours refused the answer).

#include <cstdint>

#include "core/error.hpp"
#include "core/result.hpp"
#include "integrations/anime/provider_response.hpp"

namespace yarno::integrations::anilist {

using AniListRateLimit = anime::ProviderRateLimit;

enum class AniListRequestErrorKind : std::uint8_t {
  InvalidToken,  // the token failed the token rule; nothing was sent
  Unauthorized,  // 401, 403, or a GraphQL error naming an unauthorized or invalid token
  RateLimited,   // 429
  Unavailable,   // no answer, another non-2xx status, or a body that broke off
  InvalidData,   // an answer we cannot use
};

struct AniListRequestError {
  AniListRequestErrorKind kind = AniListRequestErrorKind::InvalidData;
  AniListRateLimit rate_limit;

  // The failure of every check of ours: InvalidData without rate-limit values.
  static AniListRequestError invalid_data() { return {AniListRequestErrorKind::InvalidData, {}}; }
  friend bool operator==(const AniListRequestError&, const AniListRequestError&) = default;
};

// The one table from a kind to the application error a caller reports.
AppError to_app_error(const AniListRequestError& error);

template <class T>
using AniListResult = Result<anime::ProviderResponse<T>, AniListRequestError>;

}  // namespace yarno::integrations::anilist
