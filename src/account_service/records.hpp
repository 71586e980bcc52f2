#pragma once
// The account service's request and reply records and their JSON forms. Requests are read
// strictly (a key given twice, a wrong type, a missing key or a value outside its limits is
// refused as a whole); replies are written compactly with their keys in alphabetical order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::account_service {

// Limits the app relies on (its own checks use the same numbers).
inline constexpr std::size_t kMaxEmailBytes = 160;
inline constexpr std::size_t kMinRegistrationEmailBytes = 3;
inline constexpr std::size_t kMinPasswordBytes = 12;
inline constexpr std::size_t kMaxRegistrationPasswordBytes = 72;
inline constexpr std::size_t kMaxSignInPasswordBytes = 128;
inline constexpr std::size_t kMaxHandoffBytes = 128;
inline constexpr std::size_t kMaxSyncOperations = 100;
inline constexpr std::size_t kMaxSyncChanges = 500;

struct CredentialsRequest {
  std::string email;
  std::string password;
};

struct ClaimRequest {
  std::string handoff;
};

// The identity behind a session.
struct AccountIdentity {
  std::int64_t account_id = 0;
  std::string email;
};

struct AccountSession {
  std::int64_t account_id = 0;
  std::string email;
  std::string token;
};

struct RegistrationReply {
  std::optional<std::string> handoff;
};

inline constexpr std::string_view kActivities[] = {"wanikani", "yarnoCards", "immersion"};

// One study-time segment as a device sends it; times are kept as the instants they name.
struct SegmentInput {
  std::string uid;
  std::string language_code;
  std::string activity;
  UtcTime started_at;
  UtcTime last_active_at;
  std::optional<UtcTime> deleted_at;
  std::int64_t base_revision = 0;
};

struct SyncOperation {
  std::string operation_id;
  SegmentInput segment;
};

struct SyncRequest {
  std::int64_t cursor = 0;
  std::vector<SyncOperation> operations;
};

// One segment as the service stores it; texts are the service's RFC 3339 form.
struct StoredSegment {
  std::string uid;
  std::string language_code;
  std::string activity;
  std::string started_at;
  std::string last_active_at;
  std::optional<std::string> deleted_at;
  std::int64_t revision = 0;
  std::int64_t cursor = 0;
};

struct Acknowledgement {
  std::string operation_id;
  StoredSegment segment;
};

struct SyncReply {
  std::int64_t cursor = 0;
  bool has_more = false;
  std::vector<Acknowledgement> acknowledgements;
  std::vector<StoredSegment> changes;
};

// Readers: the error is a short English sentence that names the field, never its value.
Result<CredentialsRequest, std::string> read_credentials(std::string_view body);
Result<ClaimRequest, std::string> read_claim(std::string_view body);
Result<SyncRequest, std::string> read_sync_request(std::string_view body);

std::string write_session(const AccountSession& session);
std::string write_identity(const AccountIdentity& identity);
std::string write_registration(const RegistrationReply& reply);
std::string write_sync_reply(const SyncReply& reply);
Json segment_json(const StoredSegment& segment);

}  // namespace yarno::account_service
