/*
 * Implements the I/O-free rules of a WaniKani download. start_request and count_page advance one
 * shared SyncBudget per request and per page, with saturating counters that stick at their maximum
 * instead of wrapping. check_page_url records each followed URL in the caller's set, and
 * capture_collection_updated_at updates the caller's cursor slot. The URL builders and the page
 * readers hold no state.
 */
#include "integrations/wanikani/provider/paging.hpp"

#include <limits>

#include "http/url.hpp"
#include "integrations/wanikani/provider/values.hpp"

namespace yarno::integrations::wanikani::provider {

namespace {

constexpr std::string_view kSubjectTypesQuery = "subject_types=radical,kanji,vocabulary,kana_vocabulary";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Saturation keeps a huge count failing its limit: max−1 plus 5 gives max, not 3.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::string base(std::string_view api_host) { return "https://" + std::string(api_host); }

}  // namespace

Status start_request(SyncBudget& budget, MonotonicTime now) {
  // The count rises before the check, so the 220th request passes and the 221st fails. A refused
  // request stays counted.
  budget.requests = saturating_add(budget.requests, 1);
  if (budget.requests > kMaxSyncRequests) return AppError::ProviderUnavailable;
  if (now - budget.started > kSyncTimeBudget) return AppError::ProviderUnavailable;
  return {};
}

Status check_page_items(std::size_t page_items, std::size_t collected, const DiagnosticSink& sink) {
  // `collected` is the count before this page: 29,500 plus a page of 600 gives 30,100, which is
  // refused even though the page itself is within 1,000.
  const std::size_t total = collected + page_items;
  if (page_items > kMaxPageItems || total > kMaxCollectionItems) {
    log_provider_rejection(sink, "collection",
                           "item limit exceeded page_items=" + std::to_string(page_items) +
                               " accumulated_items=" + std::to_string(total));
    return AppError::ProviderUnavailable;
  }
  return {};
}

Status count_page(SyncBudget& budget, std::uint64_t bytes, std::uint64_t items, const DiagnosticSink& sink) {
  // Both counters grow before the check, so a refused page's bytes and items remain in the budget.
  budget.bytes = saturating_add(budget.bytes, bytes);
  budget.items = saturating_add(budget.items, items);
  if (budget.bytes > kMaxSyncBytes || budget.items > kMaxSyncItems) {
    log_provider_rejection(sink, "sync_budget",
                           "resource budget exceeded bytes=" + std::to_string(budget.bytes) +
                               " items=" + std::to_string(budget.items));
    return AppError::ProviderUnavailable;
  }
  return {};
}

Status validate_assignment_counts(std::size_t due, std::size_t, const DiagnosticSink& sink) {
  if (due > kMaxDueAssignments) {
    log_provider_rejection(sink, "assignments",
                           "due assignment count " + std::to_string(due) + " exceeded limit " +
                               std::to_string(kMaxDueAssignments));
    return AppError::ProviderUnavailable;
  }
  return {};
}

Status capture_collection_updated_at(std::optional<CapturedCursor>& slot, const Json& page, bool capture) {
  if (!capture) return {};
  const Json* value = member(page, "data_updated_at");
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_string()) return AppError::ProviderUnavailable;
  const auto& text = value->get_ref<const std::string&>();
  // The 64-byte limit is checked before parsing, so an oversized value is refused without being
  // parsed.
  if (text.size() > kMaxCursorBytes) return AppError::ProviderUnavailable;
  std::optional<UtcTime> time = parse_rfc3339(text);
  if (!time) return AppError::ProviderUnavailable;
  if (!slot || *time > slot->time) slot = CapturedCursor{*time, text};
  return {};
}

Status check_page_url(std::string_view url, std::string_view api_host, std::set<std::string>& requested) {
  std::optional<http::UrlParts> parts = http::parse_url(url);
  if (!parts || parts->scheme != "https" || parts->host != api_host || !parts->user.empty() || parts->password ||
      parts->port != 443 || !parts->path.starts_with("/v2/")) {
    return AppError::ProviderUnavailable;
  }
  // The exact text is the key: a repeated next_url refuses the collection and stops a page loop.
  // The same page spelled differently is not caught. A URL refused by the checks above is never
  // recorded.
  if (!requested.insert(std::string(url)).second) return AppError::ProviderUnavailable;
  return {};
}

std::string form_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        byte == '*' || byte == '-' || byte == '.' || byte == '_') {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      // The cast to unsigned char keeps both nibbles in 0–15 for bytes ≥ 0x80. For example, ":"
      // (0x3A) becomes "%3A", and a "+" in a time offset becomes "%2B", so it is not read back as
      // a blank.
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
  return out;
}

std::string due_assignments_url(std::string_view api_host) {
  // The due and catalogue collections share the subject-type filter; only the due one adds
  // immediately_available_for_review.
  return base(api_host) + "/v2/assignments?immediately_available_for_review=true&" + std::string(kSubjectTypesQuery);
}

std::string catalog_assignments_url(std::string_view api_host) {
  return base(api_host) + "/v2/assignments?" + std::string(kSubjectTypesQuery);
}

std::string subjects_url(std::string_view api_host, const std::vector<std::uint64_t>& ids) {
  std::string url = base(api_host) + "/v2/subjects?ids=";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) url += ',';
    // Ids go in the given order. An empty list gives an empty ids value.
    url += std::to_string(ids[i]);
  }
  return url + "&types=radical,kanji,vocabulary,kana_vocabulary";
}

std::string study_materials_url(std::string_view api_host, const std::optional<std::string>& cursor) {
  std::string url = base(api_host) + "/v2/study_materials";
  // Without a cursor the whole collection is requested.
  if (cursor) url += "?updated_after=" + form_encode(*cursor);
  return url;
}

Result<Json> read_page_document(std::string_view body) {
  auto parsed = json::parse_strict(body);
  if (!parsed.ok()) return AppError::ProviderUnavailable;
  const Json* data = member(*parsed, "data");
  if (data == nullptr || !data->is_array()) return AppError::ProviderUnavailable;
  // The whole document is returned, so next_page_url and the cursor capture can read its other
  // members.
  return std::move(parsed).value();
}

std::optional<std::string> next_page_url(const Json& document) {
  const Json* pages = member(document, "pages");
  if (pages == nullptr) return std::nullopt;
  const Json* next = member(*pages, "next_url");
  // A null next_url, as on a last page, ends the collection just like a missing one.
  if (next == nullptr || !next->is_string()) return std::nullopt;
  return next->get<std::string>();
}

std::vector<std::vector<std::uint64_t>> subject_id_groups(const std::vector<std::uint64_t>& ids) {
  std::vector<std::vector<std::uint64_t>> groups;
  // For example, 1,200 ids give groups of 500, 500 and 200; no ids give no groups.
  for (std::size_t start = 0; start < ids.size(); start += kSubjectIdsPerRequest) {
    const std::size_t end = std::min(ids.size(), start + kSubjectIdsPerRequest);
    groups.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(start), ids.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return groups;
}

}  // namespace yarno::integrations::wanikani::provider
