#pragma once
// The records of the study-time sync that the store and the account client share: what is
// sent for one pending operation, and a segment as the account service stores it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace yarno::domain {

// One local segment as sent to the service.
struct StudyTimeSyncSegment {
  std::string uid;
  std::string language_code;
  std::string activity;
  std::string started_at;
  std::string last_active_at;
  std::optional<std::string> deleted_at;
  std::int64_t base_revision = 0;
};

// One pending outbox operation.
struct StudyTimeSyncOperation {
  std::string operation_id;
  StudyTimeSyncSegment segment;
};

// One segment as the service stores it, read from an answer; its meaning is judged only by
// the store's validation.
struct RemoteStudyTimeSegment {
  std::string uid;
  std::string language_code = "ja";
  std::string activity;
  std::string started_at;
  std::string last_active_at;
  std::optional<std::string> deleted_at;
  std::int64_t revision = 0;
  std::int64_t cursor = 0;
};

// (operation id, the segment as the service now stores it), in answer order.
using StudyTimeAcknowledgement = std::pair<std::string, RemoteStudyTimeSegment>;

// The request's input: the account's cursor and at most 100 operations, oldest first.
struct PendingStudyTimeSync {
  std::int64_t cursor = 0;
  std::vector<StudyTimeSyncOperation> operations;
};

}  // namespace yarno::domain
