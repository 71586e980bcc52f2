/*
 * Reads a learning-time observation from JSON and checks it against the allowed sites before
 * storage. read_learning_time_observation only converts types, while
 * validate_extension_observation requires the site to be exactly an allowed https origin and the
 * active seconds to equal the time between the two RFC 3339 stamps.
 */
#include "integrations/account/learning_time.hpp"

#include <chrono>

#include "core/clock.hpp"
#include "http/url.hpp"

namespace yarno::integrations::account {

namespace {

constexpr std::size_t kMaxSiteBytes = 128;
constexpr std::int64_t kMaxSpanSeconds = 21'600;

}  // namespace

Result<domain::LearningTimeObservation, std::string> read_learning_time_observation(const Json& value) {
  YARNO_TRY_ASSIGN(auto reader,
                   json::RecordReader::open(value, {"version", "site", "startedAt", "endedAt", "activeSeconds"}));
  YARNO_TRY_ASSIGN(std::uint32_t version, reader.u32(0));
  // u32 accepts values far above 255, so those are refused here before the narrowing cast.
  if (version > 255) return fail(std::string("field `version`: expected an unsigned 8-bit number"));
  domain::LearningTimeObservation observation;
  observation.version = static_cast<std::uint8_t>(version);
  YARNO_TRY_ASSIGN(observation.site, reader.string(1));
  YARNO_TRY_ASSIGN(observation.started_at, reader.string(2));
  YARNO_TRY_ASSIGN(observation.ended_at, reader.string(3));
  YARNO_TRY_ASSIGN(observation.active_seconds, reader.u32(4));
  return observation;
}

Status validate_extension_observation(const domain::LearningTimeObservation& observation,
                                      std::span<const std::string_view> allowed_sites) {
  auto url = http::parse_url(observation.site);
  auto started = parse_rfc3339(observation.started_at);
  auto ended = parse_rfc3339(observation.ended_at);
  if (!url || !started || !ended || observation.version != 1 || observation.site.size() > kMaxSiteBytes) {
    return AppError::InvalidImport;
  }
  // The "?#" search catches a bare "?" or "#" that the parser drops from the parts.
  if (url->scheme != "https" || !url->user.empty() || url->password || url->path != "/" || url->query ||
      url->fragment || observation.site.find_first_of("?#") != std::string::npos) {
    return AppError::InvalidImport;
  }
  // Byte for byte the origin's serialization: lower-case host, no default port, no slash.
  std::string origin = "https://" + url->host;
  if (url->port_written && url->port != 443) origin += ":" + std::to_string(url->port);
  if (observation.site != origin) return AppError::InvalidImport;
  bool allowed = false;
  for (std::string_view site : allowed_sites) allowed = allowed || site == origin;
  if (!allowed) return AppError::InvalidImport;
  // duration_cast truncates to whole seconds; 10:00:00Z to 10:25:00Z gives 1500, so active_seconds
  // must be exactly 1500, and an end at or before the start gives a span below 1.
  const auto span = std::chrono::duration_cast<std::chrono::seconds>(*ended - *started).count();
  if (span < 1 || span > kMaxSpanSeconds || span != static_cast<std::int64_t>(observation.active_seconds)) {
    return AppError::InvalidImport;
  }
  return {};
}

}  // namespace yarno::integrations::account
