/*
 * Turns pending study-time operations into the sync request JSON and reads the service's answer
 * back into StudyTimeSyncResponse. The request side maps each operation to an object with its
 * operation id and segment. The answer side looks keys up with member, text_of and i64_of, builds
 * remote segments with remote_segment, and refuses the whole answer on the first bad item.
 */
#include "integrations/account/study_time_sync.hpp"

#include "core/json.hpp"

namespace yarno::integrations::account {

namespace {

constexpr std::size_t kMaxAcknowledgements = 100;
constexpr std::size_t kMaxChanges = 500;

Json segment_json(const domain::StudyTimeSyncSegment& segment) {
  Json out = Json::object();
  out["activity"] = segment.activity;
  out["baseRevision"] = segment.base_revision;
  // An absent deletion mark is written as JSON null rather than left out, so the key is always
  // present.
  out["deletedAt"] = segment.deleted_at ? Json(*segment.deleted_at) : Json(nullptr);
  out["languageCode"] = segment.language_code;
  out["lastActiveAt"] = segment.last_active_at;
  out["startedAt"] = segment.started_at;
  out["uid"] = segment.uid;
  return out;
}

// A present key must be there; an absent one is unreadable.
const Json* member(const Json& object, const char* key) {
  // Returns a pointer into object, valid only while object lives; nullptr when the key is absent.
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_of(const Json& object, const char* key) {
  const Json* value = member(object, key);
  // A key present with a non-string value reads the same as an absent one.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::int64_t> i64_of(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  auto number = json::as_i64(*value);
  // Any value json::as_i64 refuses yields none, like an absent key.
  if (!number.ok()) return std::nullopt;
  return *number;
}

std::optional<domain::RemoteStudyTimeSegment> remote_segment(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  domain::RemoteStudyTimeSegment segment;
  auto uid = text_of(value, "uid");
  auto activity = text_of(value, "activity");
  auto started = text_of(value, "startedAt");
  auto last_active = text_of(value, "lastActiveAt");
  auto revision = i64_of(value, "revision");
  auto cursor = i64_of(value, "cursor");
  // uid, activity, startedAt, lastActiveAt, revision and cursor are required; a missing or
  // mistyped one rejects the segment.
  if (!uid || !activity || !started || !last_active || !revision || !cursor) return std::nullopt;
  // languageCode may be absent, which leaves the default, but when present it must be a string.
  if (const Json* language = member(value, "languageCode")) {
    if (!language->is_string()) return std::nullopt;
    segment.language_code = language->get<std::string>();
  }
  // deletedAt that is absent or null leaves no deletion mark; any other non-string value rejects
  // the segment.
  if (const Json* deleted = member(value, "deletedAt"); deleted != nullptr && !deleted->is_null()) {
    if (!deleted->is_string()) return std::nullopt;
    segment.deleted_at = deleted->get<std::string>();
  }
  segment.uid = std::move(*uid);
  segment.activity = std::move(*activity);
  segment.started_at = std::move(*started);
  segment.last_active_at = std::move(*last_active);
  segment.revision = *revision;
  segment.cursor = *cursor;
  return segment;
}

}  // namespace

std::string study_time_sync_request_body(const domain::PendingStudyTimeSync& pending) {
  Json operations = Json::array();
  for (const domain::StudyTimeSyncOperation& operation : pending.operations) {
    Json item = Json::object();
    item["operationId"] = operation.operation_id;
    item["segment"] = segment_json(operation.segment);
    operations.push_back(std::move(item));
  }
  Json body = Json::object();
  body["cursor"] = pending.cursor;
  body["operations"] = std::move(operations);
  // Version 1 is written on every request, whatever pending holds.
  body["version"] = 1;
  return json::write(body);
}

std::optional<StudyTimeSyncResponse> parse_study_time_sync_response(std::string_view body) {
  // The length test runs before parsing, so an oversized answer is never parsed.
  if (body.size() > kSyncAnswerLimit) return std::nullopt;
  auto parsed = json::parse_strict(body);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  const Json& root = *parsed;
  const Json* version = member(root, "version");
  const Json* has_more = member(root, "hasMore");
  const Json* acknowledgements = member(root, "acknowledgements");
  const Json* changes = member(root, "changes");
  auto cursor = i64_of(root, "cursor");
  // All five top-level keys are required, and cursor must also convert to a signed 64-bit integer.
  if (version == nullptr || has_more == nullptr || acknowledgements == nullptr || changes == nullptr || !cursor) {
    return std::nullopt;
  }
  auto version_number = json::as_u32(*version);
  // The 255 ceiling keeps the later uint8 cast exact; only version 1 is then accepted.
  if (!version_number.ok() || *version_number > 255 || !has_more->is_boolean() || !acknowledgements->is_array() ||
      !changes->is_array()) {
    return std::nullopt;
  }
  // At most 100 acknowledgements and 500 changes; 101 acknowledgements refuse the whole answer.
  if (*version_number != 1 || acknowledgements->size() > kMaxAcknowledgements || changes->size() > kMaxChanges) {
    return std::nullopt;
  }
  StudyTimeSyncResponse response;
  response.version = static_cast<std::uint8_t>(*version_number);
  response.cursor = *cursor;
  response.has_more = has_more->get<bool>();
  for (const Json& item : *acknowledgements) {
    if (!item.is_object()) return std::nullopt;
    auto operation = text_of(item, "operationId");
    const Json* segment_value = member(item, "segment");
    // Each acknowledgement needs a string operationId and a segment that remote_segment can read.
    if (!operation || segment_value == nullptr) return std::nullopt;
    auto segment = remote_segment(*segment_value);
    if (!segment) return std::nullopt;
    response.acknowledgements.emplace_back(std::move(*operation), std::move(*segment));
  }
  for (const Json& item : *changes) {
    auto segment = remote_segment(item);
    if (!segment) return std::nullopt;
    response.changes.push_back(std::move(*segment));
  }
  return response;
}

}  // namespace yarno::integrations::account
