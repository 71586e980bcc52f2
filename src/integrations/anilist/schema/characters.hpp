#pragma once
// One page of an anime's characters as AniList answers it, and its check against the media
// and page that were asked for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "integrations/anilist/schema/decode.hpp"
#include "integrations/anilist/schema/media.hpp"
#include "integrations/anime/character_metadata.hpp"

namespace yarno::integrations::anilist::schema {

struct CharacterNameNode {
  std::optional<std::string> full, native;
  // A missing key is an empty list; null, or a null entry, fails the decode.
  std::vector<std::string> alternative;
  static Decoded<CharacterNameNode> decode(const Json& value);
};

struct CharacterNode {
  std::optional<std::uint64_t> id;
  std::optional<CharacterNameNode> name;
  static Decoded<CharacterNode> decode(const Json& value);
};

struct CharacterEdgeNode {
  std::optional<std::string> role;
  std::optional<CharacterNode> node;
  static Decoded<CharacterEdgeNode> decode(const Json& value);
};

struct PageInfoNode {
  std::optional<std::uint32_t> current_page;
  std::optional<bool> has_next_page;
  static Decoded<PageInfoNode> decode(const Json& value);
};

struct CharacterConnectionNode {
  std::optional<PageInfoNode> page_info;
  std::optional<std::vector<std::optional<CharacterEdgeNode>>> edges;
  static Decoded<CharacterConnectionNode> decode(const Json& value);
};

struct CharacterMediaNode {
  std::optional<std::uint64_t> id;
  std::optional<bool> is_adult;
  std::optional<CharacterConnectionNode> characters;
  static Decoded<CharacterMediaNode> decode(const Json& value);
};

struct CharactersData {
  std::optional<CharacterMediaNode> media;
  static Decoded<CharactersData> decode(const Json& value);
};

struct CharacterPage {
  std::vector<anime::CharacterMetadata> characters;
  bool has_next_page = false;
};

inline constexpr std::size_t kMaxCharacterEdges = 25;
inline constexpr std::size_t kMaxAliasCandidates = 32;

// The page's characters in edge order; anything unusable refuses the whole page.
Checked<CharacterPage> character_page(CharactersData data, std::uint64_t media_id, std::uint32_t page);

}  // namespace yarno::integrations::anilist::schema
