#pragma once
// Lenient field readers for AniList answers: every key is optional, a missing key and a
// JSON null are both absent, unknown keys are skipped, and a present value of the wrong
// kind fails the whole answer. Repeated keys never get here: the strict parser refuses them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::integrations::anilist::schema {

template <class T>
using Decoded = Result<T, std::string>;

// The value of `key`, or nullptr when it is missing or null; fails when `object` is not an
// object.
Decoded<const Json*> field(const Json& object, std::string_view key);

template <class T, class Read>
Decoded<std::optional<T>> optional_field(const Json& object, std::string_view key, Read read) {
  auto value = field(object, key);
  if (!value.ok()) return fail(std::move(value).error());
  if (*value == nullptr) return std::optional<T>{};
  Decoded<T> item = read(**value);
  if (!item.ok()) return fail(std::string(key) + ": " + std::move(item).error());
  return std::optional<T>(std::move(item).value());
}

// A list whose entries may be null.
template <class T, class Read>
Decoded<std::vector<std::optional<T>>> nullable_list(const Json& value, Read read) {
  if (!value.is_array()) return fail(std::string("invalid type: expected a list"));
  std::vector<std::optional<T>> out;
  out.reserve(value.size());
  for (const auto& entry : value) {
    if (entry.is_null()) {
      out.emplace_back();
      continue;
    }
    Decoded<T> item = read(entry);
    if (!item.ok()) return fail(std::move(item).error());
    out.emplace_back(std::move(item).value());
  }
  return out;
}

}  // namespace yarno::integrations::anilist::schema

// Reads one optional field into `target`, or returns the decode failure.
#define YARNO_FIELD(target, object, key, type, read)                                 \
  do {                                                                               \
    auto yarno_field_ = ::yarno::integrations::anilist::schema::optional_field<type>( \
        object, key, read);                                                          \
    if (!yarno_field_.ok()) return ::yarno::fail(std::move(yarno_field_).error());   \
    target = std::move(yarno_field_).value();                                        \
  } while (false)
