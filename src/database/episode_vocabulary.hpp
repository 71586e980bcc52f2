#pragma once
// The episode word page: the ranked words of an episode with each word's study state, its
// links to native cards and WaniKani, the series character it names and any pending card
// intent, with the page's counts. Pure assembly over a ranking, a loaded word-state index and
// the episode's character alias map.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "database/episode_word_ranking.hpp"
#include "database/word_states.hpp"

namespace yarno::database {

inline constexpr std::uint32_t kEpisodeWordPageSize = 12;
inline constexpr std::uint32_t kMaxEpisodeWordOffset = 10'000;

struct EpisodeWordCharacterPresentation {
  std::string character_id;
  std::string display_name;
  friend bool operator==(const EpisodeWordCharacterPresentation&, const EpisodeWordCharacterPresentation&) = default;
};

struct EpisodeWordPresentation {
  std::string raw;
  std::string normalized;
  std::uint32_t occurrences = 0;
  std::optional<std::string> dictionary_meaning;  // filled for the words of the page only
  std::optional<EpisodeWordCharacterPresentation> character;
  SubtitleStudyState state = SubtitleStudyState::Unknown;
  std::optional<SubtitleTokenSource> source;
  bool known_via_wanikani = false;
  bool has_native_fsrs = false;
  std::optional<std::string> pending_intent_id;
  friend bool operator==(const EpisodeWordPresentation&, const EpisodeWordPresentation&) = default;
};

struct EpisodeVocabularyPresentation {
  std::uint32_t total_occurrences = 0;
  std::uint32_t unique_words = 0;
  std::uint32_t wanikani_words = 0;
  std::uint32_t native_fsrs_words = 0;
  std::uint32_t untracked_words = 0;  // no character, no WaniKani assignment, no native card
  std::uint32_t word_offset = 0;
  std::uint32_t word_limit = kEpisodeWordPageSize;
  std::uint32_t word_total = 0;
  std::vector<EpisodeWordPresentation> frequent_words;
  friend bool operator==(const EpisodeVocabularyPresentation&, const EpisodeVocabularyPresentation&) = default;
};

// One character name or alias of the episode's series, as stored.
struct CharacterAliasRow {
  std::string character_uid;
  std::string display_name;
  std::string alias;
};

// Normalised alias to character. Aliases that normalise to nothing are skipped; an alias two
// characters share names neither.
using CharacterAliasMap = std::unordered_map<std::string, EpisodeWordCharacterPresentation>;
CharacterAliasMap character_alias_map(const std::vector<CharacterAliasRow>& rows);

// Every ranked word with its state, flags, pending intent and character, in ranking order.
// The first state that cannot be judged (a stored time that is no RFC 3339) fails the list.
Result<std::vector<EpisodeWordPresentation>> episode_word_presentations(const std::vector<RankedEpisodeWord>& ranked,
                                                                        const EpisodeWordStateIndex& index,
                                                                        const CharacterAliasMap& characters,
                                                                        UtcTime now);

// The counts over all words and the page of at most 12 words from `offset` (empty at or
// past the end). Meanings are left for the caller.
EpisodeVocabularyPresentation episode_vocabulary_page(std::vector<EpisodeWordPresentation> words,
                                                      std::uint32_t offset);

}  // namespace yarno::database
