#pragma once
// The success of a request to an anime provider: the value, with the rate-limit values the
// provider's answer carried.

#include <cstdint>
#include <optional>

namespace yarno::integrations::anime {

// All absent when no answer was received or the answer did not carry them.
struct ProviderRateLimit {
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> remaining;
  std::optional<std::uint64_t> retry_after_seconds;
  friend bool operator==(const ProviderRateLimit&, const ProviderRateLimit&) = default;
};

template <class T>
struct ProviderResponse {
  T value;
  ProviderRateLimit rate_limit;
};

}  // namespace yarno::integrations::anime
