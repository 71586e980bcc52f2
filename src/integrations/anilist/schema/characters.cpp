/*
 * Decodes one page of an anime's characters from AniList's JSON and turns it into character
 * metadata. The decode methods only check JSON kinds and leave every field optional.
 * character_page then checks the result against the media id and page asked for, and
 * character_from_edge checks each edge, so any unusable edge or field refuses the whole page with
 * InvalidData. Aliases come from the native name and the alternative names, with repeats dropped.
 */
#include "integrations/anilist/schema/characters.hpp"

#include "core/text.hpp"

namespace yarno::integrations::anilist::schema {

namespace {

AniListRequestError invalid() { return AniListRequestError::invalid_data(); }

// Each entry goes through json::as_string with no null check, so the first entry that is not text
// fails the whole list with that reader's error.
Decoded<std::vector<std::string>> strict_text_list(const Json& value) {
  if (!value.is_array()) return fail(std::string("invalid type: expected a list"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& entry : value) {
    auto text = json::as_string(entry);
    if (!text.ok()) return fail(std::move(text).error());
    out.push_back(std::move(text).value());
  }
  return out;
}

Checked<anime::CharacterMetadata> character_from_edge(std::optional<CharacterEdgeNode>& edge) {
  // The id must lie in 1 to 2147483647; a null edge, a missing node or an id outside that range
  // refuses the page.
  if (!edge || !edge->node || !edge->node->id || *edge->node->id < 1 || *edge->node->id > 2147483647)
    return fail(invalid());
  if (!edge->node->name) return fail(invalid());
  CharacterNameNode& name = *edge->node->name;
  // The display name is the full name, or the native name when full is absent. For example, with
  // full absent and native "X", the name shown is "X", and "X" is then dropped as an alias because
  // it equals the name.
  const std::optional<std::string>& display = name.full ? name.full : name.native;
  if (!display) return fail(invalid());
  auto display_name = anime::validate_required_text(*display);
  if (!display_name.ok()) return fail(invalid());
  // The count is checked before any alias is validated, so more than 32 candidates (native plus
  // alternatives) fails even if most would be dropped as repeats.
  std::size_t candidates = (name.native ? 1 : 0) + name.alternative.size();
  if (candidates > kMaxAliasCandidates) return fail(invalid());

  anime::CharacterMetadata character;
  character.name = std::move(display_name).value();
  // Answers false for a candidate equal to the display name exactly or matching a kept alias
  // ignoring ASCII case, and true when it is kept; invalid text fails the page.
  auto add_alias = [&character](const std::string& candidate) -> Checked<bool> {
    auto alias = anime::validate_required_text(candidate);
    if (!alias.ok()) return fail(invalid());
    if (*alias == character.name) return false;
    for (const auto& kept : character.alternative_names)
      if (text::ascii_iequal(kept, *alias)) return false;
    character.alternative_names.push_back(std::move(alias).value());
    return true;
  };
  if (name.native) YARNO_TRY(add_alias(*name.native));
  for (const auto& alternative : name.alternative) YARNO_TRY(add_alias(alternative));
  character.role = anime::character_role_from_provider(edge->role.value_or(""));
  character.provider_character_id = std::to_string(*edge->node->id);
  return character;
}

}  // namespace

Decoded<CharacterNameNode> CharacterNameNode::decode(const Json& value) {
  CharacterNameNode node;
  YARNO_FIELD(node.full, value, "full", std::string, json::as_string);
  YARNO_FIELD(node.native, value, "native", std::string, json::as_string);
  auto it = value.find("alternative");
  if (it != value.end()) {
    if (it->is_null()) return fail(std::string("alternative: null"));
    auto list = strict_text_list(*it);
    if (!list.ok()) return fail("alternative: " + std::move(list).error());
    node.alternative = std::move(list).value();
  }
  return node;
}

Decoded<CharacterNode> CharacterNode::decode(const Json& value) {
  CharacterNode node;
  YARNO_FIELD(node.id, value, "id", std::uint64_t, json::as_u64);
  YARNO_FIELD(node.name, value, "name", CharacterNameNode, CharacterNameNode::decode);
  return node;
}

Decoded<CharacterEdgeNode> CharacterEdgeNode::decode(const Json& value) {
  CharacterEdgeNode edge;
  YARNO_FIELD(edge.role, value, "role", std::string, json::as_string);
  YARNO_FIELD(edge.node, value, "node", CharacterNode, CharacterNode::decode);
  return edge;
}

Decoded<PageInfoNode> PageInfoNode::decode(const Json& value) {
  PageInfoNode info;
  YARNO_FIELD(info.current_page, value, "currentPage", std::uint32_t, json::as_u32);
  YARNO_FIELD(info.has_next_page, value, "hasNextPage", bool, json::as_bool);
  return info;
}

Decoded<CharacterConnectionNode> CharacterConnectionNode::decode(const Json& value) {
  CharacterConnectionNode connection;
  using Edges = std::vector<std::optional<CharacterEdgeNode>>;
  YARNO_FIELD(connection.page_info, value, "pageInfo", PageInfoNode, PageInfoNode::decode);
  YARNO_FIELD(connection.edges, value, "edges", Edges,
              [](const Json& list) { return nullable_list<CharacterEdgeNode>(list, CharacterEdgeNode::decode); });
  return connection;
}

Decoded<CharacterMediaNode> CharacterMediaNode::decode(const Json& value) {
  CharacterMediaNode media;
  YARNO_FIELD(media.id, value, "id", std::uint64_t, json::as_u64);
  YARNO_FIELD(media.is_adult, value, "isAdult", bool, json::as_bool);
  YARNO_FIELD(media.characters, value, "characters", CharacterConnectionNode, CharacterConnectionNode::decode);
  return media;
}

Decoded<CharactersData> CharactersData::decode(const Json& value) {
  CharactersData data;
  YARNO_FIELD(data.media, value, "Media", CharacterMediaNode, CharacterMediaNode::decode);
  return data;
}

Checked<CharacterPage> character_page(CharactersData data, std::uint64_t media_id, std::uint32_t page) {
  if (!data.media) return fail(invalid());
  CharacterMediaNode& media = *data.media;
  // An optional compared with a plain value is unequal when empty, so a missing id refuses the
  // page; likewise is_adult must be present and false.
  if (media.id != media_id) return fail(invalid());
  if (media.is_adult != false) return fail(invalid());
  if (!media.characters || !media.characters->edges) return fail(invalid());
  auto& edges = *media.characters->edges;
  if (edges.size() > kMaxCharacterEdges) return fail(invalid());
  const auto& info = media.characters->page_info;
  // current_page must be present and equal the requested page; asking for page 2 and getting
  // currentPage 1 refuses it.
  if (!info || info->current_page != page) return fail(invalid());
  CharacterPage result;
  result.characters.reserve(edges.size());
  for (auto& edge : edges) {
    YARNO_TRY_ASSIGN(anime::CharacterMetadata character, character_from_edge(edge));
    result.characters.push_back(std::move(character));
  }
  // A missing has_next_page still refuses the page, although this check runs only after every edge
  // has converted.
  if (!info->has_next_page) return fail(invalid());
  result.has_next_page = *info->has_next_page;
  return result;
}

}  // namespace yarno::integrations::anilist::schema
