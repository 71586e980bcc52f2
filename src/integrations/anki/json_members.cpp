/*
 * Lists an object's members as name and pointer pairs sorted by name, so every reader visits
 * members in one fixed byte order whatever order the JSON library iterates in.
 */
#include "integrations/anki/json_members.hpp"

#include <algorithm>

namespace yarno::integrations::anki {

Result<JsonMembers> members_in_byte_order(const Json& object) {
  if (!object.is_object()) return AppError::InvalidImport;
  JsonMembers members;
  members.reserve(object.size());
  for (const auto& [key, value] : object.items()) members.emplace_back(key, &value);
  // std::string compares its chars as unsigned bytes.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return members;
}

}  // namespace yarno::integrations::anki
