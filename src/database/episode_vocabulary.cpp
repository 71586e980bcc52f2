/*
 * Assembles the episode word page from a frequency ranking. character_alias_map builds a
 * normalised alias lookup and drops aliases that different characters share.
 * episode_word_presentations joins each ranked word with its state and flags from the word-state
 * index, plus any matching character. episode_vocabulary_page totals the counts over every word
 * before cutting one page out at the offset. Counts clamp at the 32-bit maximum instead of
 * wrapping.
 */
#include "database/episode_vocabulary.hpp"

#include <limits>
#include <set>

#include "database/anime_text.hpp"

namespace yarno::database {

namespace {

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // Clamps instead of wrapping: with a at kMax - 1 and b at 5 the result is kMax.
  return a > kMax - b ? kMax : a + b;
}

std::uint32_t count_of(std::size_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

}  // namespace

CharacterAliasMap character_alias_map(const std::vector<CharacterAliasRow>& rows) {
  CharacterAliasMap map;
  std::set<std::string> ambiguous;
  for (const auto& row : rows) {
    std::string alias = normalized_anime_alias(row.alias);
    if (alias.empty()) continue;
    auto [slot, inserted] = map.try_emplace(alias, EpisodeWordCharacterPresentation{row.character_uid, row.display_name});
    // The same character listed twice under one alias keeps the first entry; only a different uid
    // marks the alias ambiguous.
    if (!inserted && slot->second.character_id != row.character_uid) ambiguous.insert(std::move(alias));
  }
  // Erasing after the loop matters: erasing inside it would let a later row with the same alias
  // insert it again.
  for (const auto& alias : ambiguous) map.erase(alias);
  return map;
}

Result<std::vector<EpisodeWordPresentation>> episode_word_presentations(const std::vector<RankedEpisodeWord>& ranked,
                                                                        const EpisodeWordStateIndex& index,
                                                                        const CharacterAliasMap& characters,
                                                                        UtcTime now) {
  std::vector<EpisodeWordPresentation> words;
  words.reserve(ranked.size());
  for (const auto& entry : ranked) {
    YARNO_TRY_ASSIGN(auto state, index.presentation(entry.normalized, now));
    EpisodeWordPresentation word;
    word.raw = entry.raw;
    word.normalized = entry.normalized;
    word.occurrences = entry.occurrences;
    word.state = state.state;
    word.source = state.source;
    word.known_via_wanikani = index.has_wanikani(entry.normalized);
    word.has_native_fsrs = index.has_native_card(entry.normalized);
    word.pending_intent_id = index.pending_intent(entry.normalized);
    if (!characters.empty()) {
      // The normalised form is tried first, then the raw surface; both pass through alias
      // normalisation before the lookup.
      auto found = characters.find(normalized_anime_alias(entry.normalized));
      if (found == characters.end()) found = characters.find(normalized_anime_alias(entry.raw));
      if (found != characters.end()) word.character = found->second;
    }
    words.push_back(std::move(word));
  }
  return words;
}

EpisodeVocabularyPresentation episode_vocabulary_page(std::vector<EpisodeWordPresentation> words,
                                                      std::uint32_t offset) {
  EpisodeVocabularyPresentation page;
  for (const auto& word : words) {
    page.total_occurrences = saturating_add(page.total_occurrences, word.occurrences);
    page.wanikani_words += word.known_via_wanikani ? 1 : 0;
    page.native_fsrs_words += word.has_native_fsrs ? 1 : 0;
    // A word that names a character is not untracked, even without a card or a WaniKani link.
    page.untracked_words += !word.character && !word.known_via_wanikani && !word.has_native_fsrs ? 1 : 0;
  }
  page.unique_words = count_of(words.size());
  page.word_total = page.unique_words;
  page.word_offset = offset;
  // An offset at or past the end leaves frequent_words empty, while the counts still cover every
  // word.
  if (offset < words.size()) {
    auto first = words.begin() + offset;
    // With 30 words and offset 24 only 6 remain, so the page ends at words.end(); offset 0 takes
    // words 0 to 11.
    auto last = words.size() - offset > kEpisodeWordPageSize ? first + kEpisodeWordPageSize : words.end();
    page.frequent_words.assign(std::make_move_iterator(first), std::make_move_iterator(last));
  }
  return page;
}

}  // namespace yarno::database
