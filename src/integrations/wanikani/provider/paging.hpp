#pragma once
// The rules of one WaniKani download, without any I/O: the start URLs of its collections,
// the checks every next-page URL passes before it is followed, the limits of a page, a
// collection and the whole sync, and the capture of the study-materials cursor. Every
// refusal is "provider unavailable"; the item and budget refusals also write a diagnostic
// line.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/diagnostics.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::integrations::wanikani::provider {

inline constexpr std::string_view kWaniKaniRevision = "20170710";

inline constexpr std::uint64_t kMaxSyncRequests = 220;
inline constexpr std::chrono::seconds kSyncTimeBudget{60};
inline constexpr std::uint64_t kMaxSyncBytes = 134'217'728;
inline constexpr std::uint64_t kMaxSyncItems = 120'000;
inline constexpr std::size_t kMaxCollectionPages = 60;
inline constexpr std::size_t kMaxPageBytes = 4'194'304;
inline constexpr std::size_t kMaxPageItems = 1'000;
inline constexpr std::size_t kMaxCollectionItems = 30'000;
inline constexpr std::size_t kMaxDueAssignments = 10'000;
inline constexpr std::size_t kSubjectIdsPerRequest = 500;
inline constexpr std::size_t kMaxCursorBytes = 64;

using MonotonicTime = std::chrono::steady_clock::time_point;

// The counters of one sync, shared by all its requests and seen by no other sync.
struct SyncBudget {
  std::uint64_t requests = 0;
  std::uint64_t bytes = 0;  // page body bytes read so far (saturating)
  std::uint64_t items = 0;  // resources in the pages read so far (saturating)
  MonotonicTime started{};
};

// Counts one more request and refuses it when it would be the 221st of the sync, or when more
// than 60 s have passed since the sync started (at exactly 60 s a request may still start).
Status start_request(SyncBudget& budget, MonotonicTime now);

// Refuses a page of more than 1,000 resources, or one that takes its collection past 30,000
// (`collected` resources before it), with a "collection" line.
Status check_page_items(std::size_t page_items, std::size_t collected, const DiagnosticSink& sink);

// Adds a page's body bytes and resources to the budget; refuses a sync past 128 MiB or
// 120,000 resources, with a "sync_budget" line.
Status count_page(SyncBudget& budget, std::uint64_t bytes, std::uint64_t items, const DiagnosticSink& sink);

// Refuses more than 10,000 due assignments, with an "assignments" line. The catalogue is
// already bounded by the collection limit.
Status validate_assignment_counts(std::size_t due, std::size_t catalog, const DiagnosticSink& sink);

// The study-materials cursor seen so far: the latest collection update time of any page, in
// the text of the first page that reported that instant.
struct CapturedCursor {
  UtcTime time;
  std::string text;
};

// With `capture` on, reads the page's own `data_updated_at`: absent or null changes nothing;
// anything but an RFC 3339 text of at most 64 bytes is refused; a later instant than the
// slot's replaces it (compared as instants, so offsets do not matter).
Status capture_collection_updated_at(std::optional<CapturedCursor>& slot, const Json& page, bool capture);

// The next-page rule: the URL parses, is https on exactly `api_host` at port 443 without a
// user name or password, has a path under "/v2/", and its text was not requested before in
// this collection (`requested`, which it joins).
Status check_page_url(std::string_view url, std::string_view api_host, std::set<std::string>& requested);

// One query value as application/x-www-form-urlencoded: ASCII letters, digits and "*-._"
// stay, a blank becomes "+", every other byte "%XX" (upper-case hexadecimal).
std::string form_encode(std::string_view value);

// The start URLs of the collections, on `api_host`.
std::string due_assignments_url(std::string_view api_host);
std::string catalog_assignments_url(std::string_view api_host);
std::string subjects_url(std::string_view api_host, const std::vector<std::uint64_t>& ids);
std::string study_materials_url(std::string_view api_host, const std::optional<std::string>& cursor);

// A page body read strictly as JSON whose member `data` is an array; anything else is
// refused (without a diagnostic line).
Result<Json> read_page_document(std::string_view body);

// The member at /pages/next_url when it is a string; anything else ends the collection.
std::optional<std::string> next_page_url(const Json& document);

// The ids cut into consecutive groups of at most 500, in the order given.
std::vector<std::vector<std::uint64_t>> subject_id_groups(const std::vector<std::uint64_t>& ids);

}  // namespace yarno::integrations::wanikani::provider
