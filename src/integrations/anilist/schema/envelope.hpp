#pragma once
// The envelope of every GraphQL answer, and the viewer's record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "integrations/anilist/schema/decode.hpp"

namespace yarno::integrations::anilist::schema {

struct GraphQlError {
  std::string message;  // a missing key is the empty text; null fails the decode
  static Decoded<GraphQlError> decode(const Json& value);
};

// Decodes the `errors` member: missing is empty; null or anything but a list fails.
Decoded<std::vector<GraphQlError>> decode_errors(const Json& envelope);

template <class T>
struct GraphQlResponse {
  std::optional<T> data;
  std::vector<GraphQlError> errors;

  // Keys other than "data" and "errors" are ignored; T's own failure fails the envelope.
  static Decoded<GraphQlResponse> decode(const Json& value) {
    GraphQlResponse response;
    YARNO_FIELD(response.data, value, "data", T, T::decode);
    YARNO_TRY_ASSIGN(response.errors, decode_errors(value));
    return response;
  }
};

// Both members are required when a viewer is given.
struct AniListUserNode {
  std::optional<std::uint64_t> id;
  std::optional<std::string> name;
  static Decoded<AniListUserNode> decode(const Json& value);
};

struct ViewerData {
  std::optional<AniListUserNode> viewer;
  static Decoded<ViewerData> decode(const Json& value);
};

}  // namespace yarno::integrations::anilist::schema
