/*
 * Holds the value checks every WaniKani resource parser shares, each turning a JSON value into a
 * typed value or refusing with ProviderUnavailable. Only the Refusal readers write a diagnostic,
 * through log_provider_rejection. The free helpers refuse silently and leave logging to their
 * caller, usually through log_field.
 */
#include "integrations/wanikani/provider/values.hpp"

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/text.hpp"

namespace yarno::integrations::wanikani::provider {

namespace {
// Checked before parsing, so an over-long string never reaches the time parser.
constexpr std::size_t kMaxTimeBytes = 64;
}

std::string_view kind_name(const Json* value) {
  if (!value) return "missing";
  switch (value->type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    // Every other type, the signed, unsigned and floating number types included, is named number.
    default:
      return "number";
  }
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

void log_provider_rejection(const DiagnosticSink& sink, std::string_view stream, std::string_view detail) {
  // For stream "subject" and detail "id=7 field=meanings", the line is the prefix followed by
  // "subject: id=7 field=meanings".
  std::string line(kRejectionPrefix);
  line += stream;
  line += ": ";
  line += detail;
  sink(line);
}

std::optional<std::uint64_t> unsigned_integer(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Values built in code may hold a non-negative integer as signed.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

Result<std::string> bounded(const Json* value, std::size_t max_chars) {
  if (!value || !value->is_string()) return AppError::ProviderUnavailable;
  const auto& text = value->get_ref<const std::string&>();
  // Counts scalar values, not bytes, so a limit of 128 lets multi-byte text run past 128 bytes. An
  // empty string is refused.
  if (text.empty() || text::has_control(text) || text::scalar_count(text) > max_chars)
    return AppError::ProviderUnavailable;
  return text;
}

Result<std::vector<std::string>> bounded_strings(const Json* value) {
  if (!value || !value->is_array() || value->size() > 32) return AppError::ProviderUnavailable;
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    YARNO_TRY_ASSIGN(auto text, bounded(&item, 64));
    out.push_back(std::move(text));
  }
  return out;
}

Result<std::string> bounded_date(const Json* value) {
  if (!value || !value->is_string()) return AppError::ProviderUnavailable;
  const auto& text = value->get_ref<const std::string&>();
  if (text.size() > kMaxTimeBytes) return AppError::ProviderUnavailable;
  auto time = parse_rfc3339(text);
  if (!time) return AppError::ProviderUnavailable;
  // Given back in the form format_rfc3339 writes, not as received, so one instant written with
  // different offsets yields one text.
  return format_rfc3339(*time);
}

Result<std::optional<std::string>> optional_date(const Json* value) {
  if (!value || value->is_null()) return std::optional<std::string>{};
  YARNO_TRY_ASSIGN(auto text, bounded_date(value));
  return std::optional<std::string>(std::move(text));
}

bool is_subject_type(std::string_view text) {
  return text == "radical" || text == "kanji" || text == "vocabulary" || text == "kana_vocabulary";
}

AppError Refusal::operator()(const std::string& detail) const {
  log_provider_rejection(sink, stream, detail);
  return AppError::ProviderUnavailable;
}

Result<std::uint64_t> Refusal::resource_id(const Json& resource) const {
  const Json* id = member(resource, "id");
  auto value = unsigned_integer(id);
  // The detail has no context, because the id that would form it is what failed.
  if (!value) return (*this)(fmt::format("resource id field kind={}", kind_name(id)));
  return *value;
}

Result<const Json*> Refusal::data_object(const Json& resource, std::string_view context) const {
  const Json* data = member(resource, "data");
  if (!data || !data->is_object()) return (*this)(fmt::format("{} data field kind={}", context, kind_name(data)));
  return data;
}

Result<std::uint64_t> Refusal::unsigned_member(const Json& data, std::string_view context,
                                               std::string_view field) const {
  const Json* value = member(data, field);
  auto number = unsigned_integer(value);
  if (!number) return (*this)(fmt::format("{} field={} kind={}", context, field, kind_name(value)));
  return *number;
}

Result<std::string> Refusal::subject_type_member(const Json& data, std::string_view context) const {
  const Json* value = member(data, "subject_type");
  if (!value || !value->is_string() || !is_subject_type(value->get_ref<const std::string&>()))
    return (*this)(fmt::format("{} field=subject_type kind={}", context, kind_name(value)));
  return value->get<std::string>();
}

}  // namespace yarno::integrations::wanikani::provider
