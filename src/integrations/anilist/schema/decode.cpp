/*
 * Looks up one key of a JSON object for the lenient readers, treating a missing key and a null
 * alike as absent.
 */
#include "integrations/anilist/schema/decode.hpp"

namespace yarno::integrations::anilist::schema {

Decoded<const Json*> field(const Json& object, std::string_view key) {
  if (!object.is_object()) return fail(std::string("invalid type: expected an object"));
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return static_cast<const Json*>(nullptr);
  return &*it;
}

}  // namespace yarno::integrations::anilist::schema
