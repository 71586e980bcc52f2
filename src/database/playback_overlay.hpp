#pragma once
// The styled cues of the learning overlay: every stored cue of the session, the first ones
// analysed into words coloured by the learner's study state. Fixed budgets bound the work:
// only the first 800 cues, 6,000 tokens and 2,000 distinct words are styled; from the first
// cue that does not fit, every later cue comes back with its text and times only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "database/episode_word_ranking.hpp"
#include "database/word_states.hpp"
#include "integrations/mpv/overlay.hpp"

namespace yarno::database {

inline constexpr std::size_t kMaxStyledOverlayCues = 800;
inline constexpr std::size_t kMaxOverlayTokens = 6'000;
inline constexpr std::size_t kMaxOverlayWords = 2'000;

// One token of a styled cue before the states are known; `word` is what its state is looked
// up by (lemma or surface, exactly as analysed), absent for particles and auxiliaries.
struct PlaybackOverlayDraft {
  integrations::mpv::SubtitleOverlayToken token;
  std::optional<std::string> word;
};

struct PlaybackOverlayPlan {
  std::vector<SubtitleCuePresentation> cues;
  std::vector<std::vector<PlaybackOverlayDraft>> drafts;  // one list per cue, empty when unstyled
  std::vector<std::string> words;                         // the distinct words of all drafts
};

// Analyses the cues within the budgets. A line the analysis refuses stays unstyled without
// ending the styling of later lines. Pure.
PlaybackOverlayPlan plan_playback_overlay(std::vector<SubtitleCuePresentation> cues);

// The plan's cues with each word's state from the index; the first state that cannot be
// judged fails the whole list.
Result<std::vector<integrations::mpv::StyledSubtitleCue>> styled_playback_cues(PlaybackOverlayPlan plan,
                                                                              const EpisodeWordStateIndex& index,
                                                                              UtcTime now);

// Reads the session's cues, plans the overlay without the lock, loads the word states in one
// short lock and answers the styled cues. Blocking: call from the pool right before launch.
Result<std::vector<integrations::mpv::StyledSubtitleCue>> subtitle_cues_for_playback(Database& database,
                                                                                    std::string_view session_uid,
                                                                                    UtcTime now);

}  // namespace yarno::database
