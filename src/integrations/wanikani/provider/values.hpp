#pragma once
// The value rules every WaniKani resource parser shares: kind names of refused values, the
// diagnostic line of a refusal, unsigned integers, bounded texts, time texts and subject
// types. Every refusal is "provider unavailable".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::integrations::wanikani::provider {

inline constexpr std::string_view kRejectionPrefix = "Yarno WaniKani sync rejected provider data: ";

// "missing" (nullptr), "null", "bool", "number", "string", "array" or "object".
std::string_view kind_name(const Json* value);

// The member `key` of an object, or nullptr when it is absent (or `object` is not an object).
const Json* member(const Json& object, std::string_view key);

// Writes "Yarno WaniKani sync rejected provider data: {stream}: {detail}".
void log_provider_rejection(const DiagnosticSink& sink, std::string_view stream, std::string_view detail);

// Passes `result` on; a "provider unavailable" failure first writes "{context} field={field}".
template <class T>
Result<T> log_field(Result<T> result, const DiagnosticSink& sink, std::string_view stream,
                    std::string_view context, std::string_view field) {
  if (!result.ok() && result.error() == AppError::ProviderUnavailable)
    log_provider_rejection(sink, stream, std::string(context) + " field=" + std::string(field));
  return result;
}

// A JSON number held as a non-negative integer of at most 64 bits, written without a
// fraction or an exponent.
std::optional<std::uint64_t> unsigned_integer(const Json* value);

// A JSON string of 1 to `max_chars` scalar values without control characters (below U+0020
// or U+007F..U+009F), kept exactly as received.
Result<std::string> bounded(const Json* value, std::size_t max_chars);
// An array of at most 32 bounded texts of 64 characters; empty is allowed, absent is not.
Result<std::vector<std::string>> bounded_strings(const Json* value);

// A JSON string of at most 64 bytes that reads as RFC 3339 with any offset, given back in
// the one UTC form that stored times use, so that it compares as text with them.
Result<std::string> bounded_date(const Json* value);
// None for an absent or null value; otherwise as bounded_date.
Result<std::optional<std::string>> optional_date(const Json* value);

// "radical", "kanji", "vocabulary" or "kana_vocabulary".
bool is_subject_type(std::string_view text);

// Refuses a resource on one stream: writes the line and gives "provider unavailable". The
// readers below are the checks every resource parser starts with.
struct Refusal {
  const DiagnosticSink& sink;
  std::string_view stream;

  AppError operator()(const std::string& detail) const;

  // `id` of the resource: "resource id field kind={kind}".
  Result<std::uint64_t> resource_id(const Json& resource) const;
  // `data` of the resource, an object: "{context} data field kind={kind}".
  Result<const Json*> data_object(const Json& resource, std::string_view context) const;
  // An unsigned integer member: "{context} field={field} kind={kind}".
  Result<std::uint64_t> unsigned_member(const Json& data, std::string_view context, std::string_view field) const;
  // `subject_type`, a subject type: "{context} field=subject_type kind={kind}".
  Result<std::string> subject_type_member(const Json& data, std::string_view context) const;
};

}  // namespace yarno::integrations::wanikani::provider
