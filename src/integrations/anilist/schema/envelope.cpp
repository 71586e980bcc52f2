/*
 * Decodes the GraphQL envelope's error list and the Viewer answer. Error objects keep only their
 * message, and the viewer decode is the one place here that requires its fields.
 */
#include "integrations/anilist/schema/envelope.hpp"

namespace yarno::integrations::anilist::schema {

Decoded<GraphQlError> GraphQlError::decode(const Json& value) {
  // A non-object entry in errors fails the whole envelope instead of being skipped.
  if (!value.is_object()) return fail(std::string("invalid type: expected an error object"));
  GraphQlError error;
  auto it = value.find("message");
  if (it != value.end()) {
    auto message = json::as_string(*it);
    if (!message.ok()) return fail("message: " + std::move(message).error());
    error.message = std::move(message).value();
  }
  return error;
}

Decoded<std::vector<GraphQlError>> decode_errors(const Json& envelope) {
  std::vector<GraphQlError> errors;
  auto it = envelope.find("errors");
  if (it == envelope.end()) return errors;
  if (!it->is_array()) return fail(std::string("errors: expected a list"));
  errors.reserve(it->size());
  for (const auto& entry : *it) {
    YARNO_TRY_ASSIGN(GraphQlError error, GraphQlError::decode(entry));
    errors.push_back(std::move(error));
  }
  return errors;
}

Decoded<AniListUserNode> AniListUserNode::decode(const Json& value) {
  AniListUserNode user;
  YARNO_FIELD(user.id, value, "id", std::uint64_t, json::as_u64);
  YARNO_FIELD(user.name, value, "name", std::string, json::as_string);
  // This runs after the lenient reads, so a missing or null id or name fails with this message
  // instead of leaving the viewer half filled.
  if (!user.id || !user.name) return fail(std::string("Viewer: missing id or name"));
  return user;
}

Decoded<ViewerData> ViewerData::decode(const Json& value) {
  ViewerData data;
  YARNO_FIELD(data.viewer, value, "Viewer", AniListUserNode, AniListUserNode::decode);
  return data;
}

}  // namespace yarno::integrations::anilist::schema
