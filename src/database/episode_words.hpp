#pragma once
// The episode's words as the learner meets them: the paged word list of a subtitle session,
// queuing a word for a later card, and looking up one ranked word. The ranking is computed
// from the session's cues on every call, outside the database lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "database/episode_vocabulary.hpp"

namespace yarno::database {

inline constexpr std::string_view kImmersionCardMarkedEvent = "immersion_card_marked";

// The word page of a subtitle session (the episode's current one) from `word_offset`, with
// states as of `now` and dictionary meanings for the page's words. An offset over 10,000 or a
// session id that is no UUID is "invalid import"; a session without cues gives an empty page
// with zero counts. Blocking: call from the pool.
Result<EpisodeVocabularyPresentation> episode_words(Database& database, std::string_view session_uid, UtcTime now,
                                                    std::uint32_t word_offset);

// Marks a ranked word of the episode's current session for a later card: a "pending" card
// intent with the first cue (of at most 500 characters) that holds the word, and an
// "immersion_card_marked" activity. Queuing a word that already has a pending intent, or a
// created one whose card is still active, changes nothing. "invalid import" for a malformed
// episode id or word, an episode without subtitles, a word that is not a ranked normalised
// form, and subtitles replaced meanwhile. Blocking: call from the pool.
Status queue_episode_word(Database& database, std::string_view episode_uid, std::string_view word, UtcTime now);

struct EpisodeWordOccurrence {
  std::string raw;
  std::uint32_t occurrences = 0;
  friend bool operator==(const EpisodeWordOccurrence&, const EpisodeWordOccurrence&) = default;
};

// The ranked word whose normalised form is exactly `word`, or none. A malformed word or
// session id is "invalid import". Blocking: call from the pool.
Result<std::optional<EpisodeWordOccurrence>> episode_word_occurrence(Database& database, std::string_view session_uid,
                                                                     std::string_view word);

}  // namespace yarno::database
