/*
 * Turns request bodies into the records of records.hpp and those records back into JSON text. Each
 * reader parses strictly, checks the fields in order and stops at the first fault, returning a
 * sentence that names the field. Every UUID it keeps is rewritten to the text Uuid::to_string
 * produces. Writers build a Json object and hand it to json::write.
 */
#include "account_service/records.hpp"

#include <algorithm>

#include "core/uuid.hpp"

namespace yarno::account_service {

namespace {

using Error = std::string;

// Anything that parses but is not an object, such as [] or 5, is refused here, so the readers
// below can look up keys without checking the type.
Result<Json, Error> parse_object(std::string_view body) {
  auto json = json::parse_strict(body);
  if (!json.ok()) return fail(std::move(json).error());
  if (!json->is_object()) return fail(Error("the body is not a JSON object"));
  return std::move(json).value();
}

// Returns nullptr only when the key is absent; a present null value is returned, and callers tell
// the two cases apart.
const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

Result<std::string, Error> required_string(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  // A missing key and a wrong type give the same message, and the value itself is never quoted.
  if (value == nullptr || !value->is_string()) return fail("`" + std::string(key) + "` must be a text");
  return value->get<std::string>();
}

Result<std::int64_t, Error> required_i64(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr) return fail("`" + std::string(key) + "` is missing");
  auto number = json::as_i64(*value);
  if (!number.ok()) return fail("`" + std::string(key) + "` must be a whole number");
  return *number;
}

Result<UtcTime, Error> required_time(const Json& object, std::string_view key) {
  YARNO_TRY_ASSIGN(std::string text, required_string(object, key));
  // Texts longer than 64 bytes are refused without parsing, so an oversize value costs no parse
  // work.
  auto time = text.size() <= 64 ? parse_rfc3339(text) : std::nullopt;
  if (!time) return fail("`" + std::string(key) + "` must be an RFC 3339 date-time");
  return *time;
}

bool is_uuid_text(std::string_view text) { return text.size() <= 64 && Uuid::parse(text).has_value(); }

// "ja", "en", "pt-br": two to sixteen ASCII letters, digits or hyphens, starting with a letter.
bool is_language_code(std::string_view code) {
  // For example "pt-br" passes: five bytes, a letter first, then letters and a hyphen. "e" fails
  // on length, and "-en" fails on its first byte.
  if (code.size() < 2 || code.size() > 16) return false;
  if (!(code[0] >= 'a' && code[0] <= 'z')) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

Result<SegmentInput, Error> read_segment(const Json& value) {
  if (!value.is_object()) return fail(Error("`segment` must be an object"));
  SegmentInput segment;
  YARNO_TRY_ASSIGN(segment.uid, required_string(value, "uid"));
  if (!is_uuid_text(segment.uid)) return fail(Error("`uid` must be a UUID"));
  // Stored as the text Uuid::to_string produces, so the segment key does not depend on how the
  // device spelled the UUID.
  segment.uid = Uuid::parse(segment.uid)->to_string();
  YARNO_TRY_ASSIGN(segment.language_code, required_string(value, "languageCode"));
  if (!is_language_code(segment.language_code)) return fail(Error("`languageCode` is not a language code"));
  YARNO_TRY_ASSIGN(segment.activity, required_string(value, "activity"));
  if (std::find(std::begin(kActivities), std::end(kActivities), segment.activity) == std::end(kActivities)) {
    return fail(Error("`activity` is not a known activity"));
  }
  YARNO_TRY_ASSIGN(segment.started_at, required_time(value, "startedAt"));
  YARNO_TRY_ASSIGN(segment.last_active_at, required_time(value, "lastActiveAt"));
  // Equal times are allowed; only an end before the start is refused.
  if (segment.last_active_at < segment.started_at) return fail(Error("`lastActiveAt` is before `startedAt`"));
  const Json* deleted = member(value, "deletedAt");
  // An absent deletedAt and an explicit null both mean the segment is not deleted.
  if (deleted != nullptr && !deleted->is_null()) {
    YARNO_TRY_ASSIGN(segment.deleted_at, required_time(value, "deletedAt"));
  }
  YARNO_TRY_ASSIGN(segment.base_revision, required_i64(value, "baseRevision"));
  if (segment.base_revision < 0) return fail(Error("`baseRevision` is negative"));
  return segment;
}

Result<SyncOperation, Error> read_operation(const Json& value) {
  if (!value.is_object()) return fail(Error("an operation must be an object"));
  SyncOperation operation;
  YARNO_TRY_ASSIGN(operation.operation_id, required_string(value, "operationId"));
  if (!is_uuid_text(operation.operation_id)) return fail(Error("`operationId` must be a UUID"));
  // Normalised like the segment uid, so one operation sent in two spellings gives one id.
  operation.operation_id = Uuid::parse(operation.operation_id)->to_string();
  const Json* segment = member(value, "segment");
  if (segment == nullptr) return fail(Error("`segment` is missing"));
  YARNO_TRY_ASSIGN(operation.segment, read_segment(*segment));
  return operation;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Result<CredentialsRequest, std::string> read_credentials(std::string_view body) {
  YARNO_TRY_ASSIGN(Json object, parse_object(body));
  CredentialsRequest request;
  YARNO_TRY_ASSIGN(request.email, required_string(object, "email"));
  YARNO_TRY_ASSIGN(request.password, required_string(object, "password"));
  return request;
}

Result<ClaimRequest, std::string> read_claim(std::string_view body) {
  YARNO_TRY_ASSIGN(Json object, parse_object(body));
  ClaimRequest request;
  YARNO_TRY_ASSIGN(request.handoff, required_string(object, "handoff"));
  return request;
}

Result<SyncRequest, std::string> read_sync_request(std::string_view body) {
  YARNO_TRY_ASSIGN(Json object, parse_object(body));
  YARNO_TRY_ASSIGN(std::int64_t version, required_i64(object, "version"));
  // Checked before any other field, so a body of another version gets this message even when its
  // other fields are wrong too.
  if (version != 1) return fail(Error("`version` must be 1"));
  SyncRequest request;
  YARNO_TRY_ASSIGN(request.cursor, required_i64(object, "cursor"));
  if (request.cursor < 0) return fail(Error("`cursor` is negative"));
  const Json* operations = member(object, "operations");
  if (operations == nullptr) return fail(Error("`operations` is missing"));
  // Each element goes through read_operation; a list longer than kMaxSyncOperations is refused
  // with the fixed sentence.
  auto list = json::read_list<SyncOperation>(*operations, kMaxSyncOperations, read_operation,
                                             "more than 100 operations");
  if (!list.ok()) return fail(std::move(list).error());
  request.operations = std::move(list).value();
  return request;
}

std::string write_session(const AccountSession& session) {
  Json out = Json::object();
  out["accountId"] = session.account_id;
  out["email"] = session.email;
  out["token"] = session.token;
  return json::write(out);
}

std::string write_identity(const AccountIdentity& identity) {
  Json out = Json::object();
  out["accountId"] = identity.account_id;
  out["email"] = identity.email;
  return json::write(out);
}

std::string write_registration(const RegistrationReply& reply) {
  Json out = Json::object();
  // A reply without a handoff writes "handoff": null rather than leaving the key out.
  out["handoff"] = optional_text(reply.handoff);
  return json::write(out);
}

// Keys are set in alphabetical order; deletedAt is null for a segment that is not deleted.
Json segment_json(const StoredSegment& segment) {
  Json out = Json::object();
  out["activity"] = segment.activity;
  out["cursor"] = segment.cursor;
  out["deletedAt"] = optional_text(segment.deleted_at);
  out["languageCode"] = segment.language_code;
  out["lastActiveAt"] = segment.last_active_at;
  out["revision"] = segment.revision;
  out["startedAt"] = segment.started_at;
  out["uid"] = segment.uid;
  return out;
}

std::string write_sync_reply(const SyncReply& reply) {
  Json acknowledgements = Json::array();
  for (const auto& ack : reply.acknowledgements) {
    Json item = Json::object();
    item["operationId"] = ack.operation_id;
    item["segment"] = segment_json(ack.segment);
    acknowledgements.push_back(std::move(item));
  }
  Json changes = Json::array();
  for (const auto& change : reply.changes) changes.push_back(segment_json(change));
  Json out = Json::object();
  out["acknowledgements"] = std::move(acknowledgements);
  out["changes"] = std::move(changes);
  out["cursor"] = reply.cursor;
  out["hasMore"] = reply.has_more;
  // The reply carries version 1, the only version read_sync_request accepts.
  out["version"] = 1;
  return json::write(out);
}

}  // namespace yarno::account_service
