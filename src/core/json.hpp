#pragma once
// JSON for IPC arguments, peers' answers and stored records.
//
// Reading is strict: a key given twice is refused, nesting is bounded, numbers are range
// checked when a field is read. Writing keeps keys in the order they were added, so a record
// written twice is the same bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace yarno {

using Json = nlohmann::ordered_json;

namespace json {

inline constexpr std::size_t kMaxDepth = 128;

// Parses one JSON text; refuses a repeated key in any object, trailing data and nesting
// deeper than kMaxDepth. The error is a short English sentence for diagnostics.
Result<Json, std::string> parse_strict(std::string_view text);

// Compact, insertion-ordered, UTF-8 as is.
std::string write(const Json& value);

// The shortest decimal text that reads back as the same single-precision value, with ".0"
// on whole numbers ("0.212", "36500.0", "1e-07").
std::string f32_text(float value);
// A JSON number that writes as f32_text(value).
Json f32(float value);

// Readers of single values; the error names what was expected.
Result<std::string, std::string> as_string(const Json& value);
Result<bool, std::string> as_bool(const Json& value);
Result<std::uint32_t, std::string> as_u32(const Json& value);
Result<std::uint64_t, std::string> as_u64(const Json& value);
Result<std::int64_t, std::string> as_i64(const Json& value);
Result<std::int32_t, std::string> as_i32(const Json& value);
// Any JSON number that rounds to a finite f32. (Readers that must keep an out-of-range
// number as infinity for a later check read as_f64 and narrow it themselves.)
Result<float, std::string> as_f32(const Json& value);
Result<double, std::string> as_f64(const Json& value);

// A record given either as an object with camelCase keys (unknown keys ignored) or as an
// array of its values in declaration order. Missing and null both mean none.
class RecordReader {
 public:
  static Result<RecordReader, std::string> open(const Json& value, std::vector<std::string> fields);

  // The field's value, or nullptr when it is missing or null.
  const Json* get(std::size_t index) const;
  const std::string& name(std::size_t index) const { return fields_.at(index); }

  template <class T, class Read>
  Result<T, std::string> required(std::size_t index, Read read) const {
    const Json* value = get(index);
    if (!value) return fail("missing field `" + name(index) + "`");
    auto result = read(*value);
    if (!result.ok()) return fail("field `" + name(index) + "`: " + result.error());
    return std::move(result).value();
  }
  template <class T, class Read>
  Result<std::optional<T>, std::string> optional(std::size_t index, Read read) const {
    const Json* value = get(index);
    if (!value) return std::optional<T>{};
    auto result = read(*value);
    if (!result.ok()) return fail("field `" + name(index) + "`: " + result.error());
    return std::optional<T>(std::move(result).value());
  }

  Result<std::string, std::string> string(std::size_t i) const { return required<std::string>(i, as_string); }
  Result<bool, std::string> boolean(std::size_t i) const { return required<bool>(i, as_bool); }
  Result<std::uint32_t, std::string> u32(std::size_t i) const { return required<std::uint32_t>(i, as_u32); }
  Result<std::int64_t, std::string> i64(std::size_t i) const { return required<std::int64_t>(i, as_i64); }
  Result<float, std::string> f32(std::size_t i) const { return required<float>(i, as_f32); }
  Result<std::optional<std::string>, std::string> opt_string(std::size_t i) const {
    return optional<std::string>(i, as_string);
  }
  Result<std::optional<bool>, std::string> opt_boolean(std::size_t i) const { return optional<bool>(i, as_bool); }
  Result<std::optional<std::uint32_t>, std::string> opt_u32(std::size_t i) const {
    return optional<std::uint32_t>(i, as_u32);
  }
  Result<std::optional<std::int64_t>, std::string> opt_i64(std::size_t i) const {
    return optional<std::int64_t>(i, as_i64);
  }

 private:
  RecordReader(const Json* value, std::vector<std::string> fields) : value_(value), fields_(std::move(fields)) {}
  const Json* value_;
  std::vector<std::string> fields_;
};

// Reads a list of at most `max_items` values with `read`; a longer list fails with
// `too_long` before any item is read, and a value that is not a list with a type error
// that expects "at most {max_items} values".
template <class T, class Read>
Result<std::vector<T>, std::string> read_list(const Json& value, std::size_t max_items, Read read,
                                              std::string too_long = "too many values") {
  if (!value.is_array())
    return fail("invalid type: expected at most " + std::to_string(max_items) + " values");
  if (value.size() > max_items) return fail(std::move(too_long));
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto result = read(item);
    if (!result.ok()) return fail(std::move(result).error());
    out.push_back(std::move(result).value());
  }
  return out;
}

}  // namespace json
}  // namespace yarno
