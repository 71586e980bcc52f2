/*
 * Stores an episode's SRT file as a new subtitle session and reads sessions back.
 * write_episode_subtitles checks the path, then parses and ranks the cues outside the transaction.
 * Inside it, insert_session checks the episode row's subtitle state, writes the session and its
 * cues, points the episode at the new session and adds a history row. It then calls
 * prune_obsolete_episode_subtitle_sessions, which reads its candidates through prune_candidates
 * before deleting anything. subtitle_cues reads one session's cues back, and
 * subtitle_line_breakdown marks each content word of an analysed line with its study state.
 */
#include "database/subtitle_sessions.hpp"

#include <algorithm>

#include "core/sha256.hpp"
#include "core/uuid.hpp"
#include "database/anime_text.hpp"
#include "database/row_readers.hpp"
#include "database/word_states.hpp"
#include "line_analysis/analysis.hpp"

namespace yarno::database {

namespace {

// The episode row a write starts from: first pairings need one without subtitles,
// replacements one with them.
constexpr const char* kFirstPairingEpisodeSql =
    "SELECT display_title FROM immersion_episodes WHERE uid=?1 AND language_code=?2 AND session_uid IS NULL";
constexpr const char* kReplacementEpisodeSql =
    "SELECT display_title FROM immersion_episodes WHERE uid=?1 AND language_code=?2 AND session_uid IS NOT NULL";

// History sessions of episode ?1 other than ?2 that no episode uses now, with what protects them.
constexpr const char* kPruneCandidatesSql =
    "SELECT h.session_uid,"
    "EXISTS(SELECT 1 FROM immersion_card_intents i WHERE i.session_uid=h.session_uid),"
    "EXISTS(SELECT 1 FROM immersion_scenes s WHERE s.session_uid=h.session_uid),"
    "EXISTS(SELECT 1 FROM native_card_media_attachments m WHERE m.source_session_uid=h.session_uid) "
    "FROM immersion_episode_subtitle_sessions h WHERE h.episode_uid=?1 AND h.session_uid<>?2 "
    "AND NOT EXISTS(SELECT 1 FROM immersion_episodes e WHERE e.session_uid=h.session_uid)";

// One row of kPruneCandidatesSql: the session uid and its three EXISTS columns, read as integers
// and kept as true for any non-zero value.
struct PruneCandidate {
  std::string session_uid;
  bool has_intent = false;
  bool has_scene = false;
  bool has_media = false;
};

// Steps the query to its end and returns every row, or an empty vector when the episode has no
// other unused history session; a step or column error returns at once with no partial list.
Result<std::vector<PruneCandidate>> prune_candidates(Connection& connection, std::string_view episode_uid,
                                                     std::string_view kept_session) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(kPruneCandidatesSql));
  YARNO_TRY(query.bind_all(episode_uid, kept_session));
  std::vector<PruneCandidate> candidates;
  for (;;) {
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) return candidates;
    PruneCandidate candidate;
    YARNO_TRY_ASSIGN(candidate.session_uid, query.column_text(0));
    YARNO_TRY_ASSIGN(std::int64_t intent, query.column_int(1));
    YARNO_TRY_ASSIGN(std::int64_t scene, query.column_int(2));
    YARNO_TRY_ASSIGN(std::int64_t media, query.column_int(3));
    candidate.has_intent = intent != 0;
    candidate.has_scene = scene != 0;
    candidate.has_media = media != 0;
    candidates.push_back(std::move(candidate));
  }
}

// Runs inside write_episode_subtitles's transaction. The episode row must exist in the study
// language and match `kind`: a first pairing finds it only while session_uid is NULL, a
// replacement only while it is set. When nothing matches, InvalidImport returns before anything is
// written. The new session takes the episode's display title.
Status insert_session(Connection& connection, std::string_view episode_uid, std::string_view subtitle_path,
                      std::string_view content, const std::vector<SubtitleCuePresentation>& cues,
                      const std::string& time, SubtitleWrite kind) {
  const std::string_view language = default_study_language_code();
  std::string title;
  {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(kind == SubtitleWrite::FirstPairing ? kFirstPairingEpisodeSql
                                                                                              : kReplacementEpisodeSql));
    YARNO_TRY(query.bind_all(episode_uid, language));
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) return AppError::InvalidImport;
    YARNO_TRY_ASSIGN(title, query.column_text(0));
  }
  const std::string session_uid = new_uid_v7();
  YARNO_TRY(connection.execute("INSERT INTO subtitle_sessions(uid,title,started_at,language_code) VALUES(?1,?2,?3,?4)",
                               session_uid, title, time, language));
  {
    YARNO_TRY_ASSIGN(Statement insert,
                     connection.prepare("INSERT INTO subtitle_cues(session_uid,start_ms,end_ms,text) VALUES(?1,?2,?3,?4)"));
    // One prepared insert serves every cue, reset before each bind and run; an empty cue list
    // leaves the session with no cues.
    for (const auto& cue : cues) {
      YARNO_TRY(insert.reset());
      YARNO_TRY(insert.bind_all(session_uid, static_cast<std::int64_t>(cue.start_ms),
                                static_cast<std::int64_t>(cue.end_ms), cue.text));
      YARNO_TRY(insert.run());
    }
  }
  // The episode now points at the new session and at the SHA-256 of this exact content;
  // overlay_terms_json is emptied to '[]' on every write, first pairing or replacement.
  YARNO_TRY(connection.execute(
      "UPDATE immersion_episodes SET subtitle_path=?2,subtitle_sha256=?3,session_uid=?4,overlay_terms_json='[]',"
      "updated_at=?5 WHERE uid=?1 AND language_code=?6",
      episode_uid, subtitle_path, sha256_hex(content), session_uid, time, language));
  YARNO_TRY(connection.execute("INSERT INTO immersion_episode_subtitle_sessions(episode_uid,session_uid) VALUES(?1,?2)",
                               episode_uid, session_uid));
  // Pruning keeps the new session, so on a replacement the session the episode pointed at a moment
  // ago is no longer current and becomes a candidate.
  return prune_obsolete_episode_subtitle_sessions(connection, episode_uid, session_uid);
}

}  // namespace

Status write_episode_subtitles(Database& database, std::string_view episode_uid, std::string_view subtitle_path,
                               std::string_view content, UtcTime now, SubtitleWrite kind) {
  // Checked before the episode id and before parsing, so an empty path with a malformed id reports
  // SubtitleMismatch.
  if (subtitle_path.empty() || subtitle_path.size() > kMaxSubtitlePathBytes) return AppError::SubtitleMismatch;
  YARNO_TRY(require_uuid(episode_uid));
  auto cues = integrations::mpv::parse_srt(content);
  if (!cues.ok()) return AppError::InvalidSubtitleFile;
  // A file whose words cannot be ranked could never show its vocabulary: refuse it whole.
  if (!rank_episode_words(*cues).ok()) return AppError::InvalidSubtitleFile;
  // Formatted once, so the session's started_at and the episode's updated_at carry the same text.
  const std::string time = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Status {
    return insert_session(connection, episode_uid, subtitle_path, content, *cues, time, kind);
  });
}

// The join keeps only sessions in the default study language, so a session of another language
// reads as empty, like an unknown one.
Result<std::vector<SubtitleCuePresentation>> subtitle_cues(Database& database, std::string_view session_uid) {
  YARNO_TRY(require_uuid(session_uid));
  return database.with_connection([&](Connection& connection) -> Result<std::vector<SubtitleCuePresentation>> {
    YARNO_TRY_ASSIGN(Statement query,
                     connection.prepare("SELECT c.start_ms,c.end_ms,c.text FROM subtitle_cues c "
                                        "JOIN subtitle_sessions s ON s.uid=c.session_uid "
                                        "WHERE c.session_uid=?1 AND s.language_code=?2 ORDER BY c.start_ms,c.id LIMIT ?3"));
    YARNO_TRY(query.bind_all(session_uid, default_study_language_code(), static_cast<std::int64_t>(kMaxSessionCues)));
    std::vector<SubtitleCuePresentation> cues;
    for (;;) {
      YARNO_TRY_ASSIGN(bool found, query.step());
      if (!found) return cues;
      SubtitleCuePresentation cue;
      YARNO_TRY_ASSIGN(std::int64_t start, query.column_int(0));
      YARNO_TRY_ASSIGN(std::int64_t end, query.column_int(1));
      YARNO_TRY_ASSIGN(cue.text, query.column_text(2));
      // Stored values are signed; a negative start or end is clamped to 0 before it becomes an
      // unsigned presentation field.
      cue.start_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(start, 0));
      cue.end_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(end, 0));
      cues.push_back(std::move(cue));
    }
  });
}

Status prune_obsolete_episode_subtitle_sessions(Connection& connection, std::string_view episode_uid,
                                                std::string_view kept_session) {
  // Everything is read before the first delete.
  YARNO_TRY_ASSIGN(auto candidates, prune_candidates(connection, episode_uid, kept_session));
  for (const auto& candidate : candidates) {
    // Worked cases: a candidate with a scene or media row is left whole; one with only an intent
    // loses its cues and then stops; one with no flag loses its cues, history row and session row.
    if (candidate.has_scene || candidate.has_media) continue;
    // Cues and history rows refer to the session row, so they go first.
    YARNO_TRY(connection.execute("DELETE FROM subtitle_cues WHERE session_uid=?1", candidate.session_uid));
    if (candidate.has_intent) continue;
    YARNO_TRY(connection.execute("DELETE FROM immersion_episode_subtitle_sessions WHERE episode_uid=?1 AND session_uid=?2",
                                 episode_uid, candidate.session_uid));
    YARNO_TRY(connection.execute("DELETE FROM subtitle_sessions WHERE uid=?1", candidate.session_uid));
  }
  return {};
}

// The analysis runs without a connection; only the study-state lookups share one. Each content
// token is looked up by its lemma when it has one, otherwise by its surface form; other tokens
// keep what the analysis gave them.
Result<line_analysis::SubtitleLineBreakdown> subtitle_line_breakdown(Database& database, std::string_view line,
                                                                     std::string_view cue_token,
                                                                     std::string_view study_id, UtcTime now) {
  YARNO_TRY(require_uuid(study_id));
  YARNO_TRY_ASSIGN(auto breakdown, line_analysis::analyze_line(line, cue_token));
  YARNO_TRY(database.with_connection([&](Connection& connection) -> Status {
    for (auto& token : breakdown.tokens) {
      if (!is_content_token(token)) continue;
      YARNO_TRY_ASSIGN(auto state, word_state(connection, token.lemma ? *token.lemma : token.surface, now));
      token.study_state = state.state;
      token.source = state.source;
      // Unknown words keep the cardable value the analysis set; any other state turns it off.
      if (state.state != SubtitleStudyState::Unknown) token.cardable = false;
    }
    return {};
  }));
  return breakdown;
}

}  // namespace yarno::database
