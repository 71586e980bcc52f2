#pragma once
// Subtitle sessions: each pairing or replacement of an episode's SRT file stores a new session
// with the file's cues, makes it the episode's current session (with the file's path and
// SHA-256 fingerprint), records it in the episode's subtitle history and prunes the older
// sessions nothing depends on any more. Cues of a session never change once written.

#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "database/episode_word_ranking.hpp"
#include "line_analysis/breakdown.hpp"

namespace yarno::database {

inline constexpr std::size_t kMaxSubtitlePathBytes = 4096;
inline constexpr std::size_t kMaxSessionCues = 10'000;

enum class SubtitleWrite { FirstPairing, Replacement };

// Parses and rank-checks the file before the lock ("invalid subtitle file"), then in one
// transaction writes the session, its cues, the episode's subtitle columns and the history
// row, and prunes older sessions. A path that is empty or over 4096 bytes is "subtitle file
// does not match", an episode id that is no UUID "invalid import"; a first pairing of an
// episode that has subtitles, or a replacement of one that has none, is "invalid import".
// Blocking: call from the pool.
Status write_episode_subtitles(Database& database, std::string_view episode_uid, std::string_view subtitle_path,
                               std::string_view content, UtcTime now, SubtitleWrite kind);

// The session's cues by start time, then storage order, at most 10,000; an unknown session
// gives none. A session id that is no UUID is "invalid import".
Result<std::vector<SubtitleCuePresentation>> subtitle_cues(Database& database, std::string_view session_uid);

// Inside the caller's transaction: the episode's history sessions other than `kept_session`
// that are no episode's current session lose their cues unless a scene or card media refers
// to them, and then their history and session rows unless a card intent refers to them.
Status prune_obsolete_episode_subtitle_sessions(Connection& connection, std::string_view episode_uid,
                                                std::string_view kept_session);

// The line analysed with the cue token, each content word given the learner's study state
// and source; known and review words are no longer offered as cards. `study_id` must be a
// UUID ("invalid import") and serves nothing else. The analysis runs before the lock.
Result<line_analysis::SubtitleLineBreakdown> subtitle_line_breakdown(Database& database, std::string_view line,
                                                                     std::string_view cue_token,
                                                                     std::string_view study_id, UtcTime now);

}  // namespace yarno::database
