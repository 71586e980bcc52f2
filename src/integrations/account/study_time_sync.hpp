#pragma once
// The study-time sync exchange: the request body built from the pending operations, and the
// service's answer read strictly within its limits. Pure: no I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/study_time_sync.hpp"

namespace yarno::integrations::account {

inline constexpr std::size_t kSyncAnswerLimit = 262'144;

struct StudyTimeSyncResponse {
  std::uint8_t version = 0;
  std::int64_t cursor = 0;
  bool has_more = false;
  std::vector<domain::StudyTimeAcknowledgement> acknowledgements;
  std::vector<domain::RemoteStudyTimeSegment> changes;
};

// {"cursor":…,"operations":[…],"version":1}: compact, every object's keys in alphabetical
// order, a missing deletion mark written as null.
std::string study_time_sync_request_body(const domain::PendingStudyTimeSync& pending);

// The answer, or none when it is longer than 262,144 bytes, unreadable (a missing or repeated
// key, a wrong type), of a version other than 1, or holds more than 100 acknowledgements or
// more than 500 changes. What its cursors and segments mean is the store's to judge.
std::optional<StudyTimeSyncResponse> parse_study_time_sync_response(std::string_view body);

}  // namespace yarno::integrations::account
