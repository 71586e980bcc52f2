#pragma once
// Reading of JSON lists with an upper bound on their length.
//
// The reader stops at the first element past the bound, so an oversized list costs no more
// than a list at the bound. Shorter lists are read whole; whether they are long enough is the
// caller's check.

#include <cstddef>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::domain::bounded_vec {

inline constexpr const char* kTooManyValues = "too many values";

inline std::string expected_text(std::size_t limit) {
  return "at most " + std::to_string(limit) + " values";
}

// Reads `value` as a list of at most `limit` elements, each with `read_item`. A value that is
// not a list fails with "invalid type: expected at most N values"; the element after the
// bound fails with "too many values"; an element that does not read fails with its reader's
// message.
template <class T, class ReadItem>
Result<std::vector<T>, std::string> read(const Json& value, std::size_t limit, ReadItem read_item) {
  if (!value.is_array()) return fail("invalid type: expected " + expected_text(limit));
  std::vector<T> out;
  out.reserve(value.size() < limit ? value.size() : limit);
  for (const auto& item : value) {
    if (out.size() == limit) return fail(std::string(kTooManyValues));
    auto result = read_item(item);
    if (!result.ok()) return fail(std::move(result).error());
    out.push_back(std::move(result).value());
  }
  return out;
}

}  // namespace yarno::domain::bounded_vec
