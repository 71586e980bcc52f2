#pragma once
// A learning-time observation as a browser extension reports it: a span of time spent learning
// on a supported video site.

#include <cstdint>
#include <string>

namespace yarno::domain {

struct LearningTimeObservation {
  std::uint8_t version = 0;
  std::string site;        // the site's origin, "https://" and the host
  std::string started_at;  // RFC 3339, any offset, as received
  std::string ended_at;
  std::uint32_t active_seconds = 0;
};

}  // namespace yarno::domain
