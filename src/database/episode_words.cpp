/*
 * Serves a subtitle session's ranked word list, queues one word as a pending card intent, and
 * looks up one ranked word. Every entry point ranks words afresh from `subtitle_cues` through
 * `rank_episode_words`, outside any `with_connection` block, and opens a connection only for the
 * state and alias reads or for the writes. `queue_episode_word` resolves the episode's session
 * under the lock, analyses its cues without it, then checks the session again inside the
 * transaction before inserting. Only the first step needs the lock, so the slow ranking never
 * blocks other database users.
 */
#include "database/episode_words.hpp"

#include <algorithm>

#include "core/json.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "database/anime_text.hpp"
#include "database/row_readers.hpp"
#include "database/subtitle_sessions.hpp"
#include "line_analysis/suggestions.hpp"

namespace yarno::database {

namespace {

// Counted in Unicode scalars by `text::scalar_count`, not in bytes, so a word of 128 kana passes
// although it is several times longer in UTF-8.
constexpr std::size_t kMaxQueuedWordChars = 128;

// Every name and alias of the characters of the series the session's episode is linked to.
constexpr const char* kCharacterAliasSql =
    "WITH chars AS (SELECT c.uid,c.display_name FROM immersion_episodes e "
    "JOIN anime_episode_media_links ml ON ml.immersion_episode_uid=e.uid "
    "JOIN anime_episodes ae ON ae.uid=ml.anime_episode_uid AND ae.language_code=e.language_code "
    "JOIN anime_characters c ON c.series_uid=ae.series_uid AND c.language_code=e.language_code "
    "WHERE e.session_uid=?1 AND e.language_code=?2) "
    "SELECT uid,display_name,display_name FROM chars "
    "UNION ALL SELECT chars.uid,chars.display_name,a.alias FROM chars "
    "JOIN anime_character_aliases a ON a.character_uid=chars.uid";

// Returns no row when the episode is unknown, belongs to another language or has no session yet;
// `current_session` turns each of these into an empty optional.
constexpr const char* kCurrentSessionSql =
    "SELECT session_uid FROM immersion_episodes WHERE uid=?1 AND language_code=?2 AND session_uid IS NOT NULL";

// A pending intent, or a created one whose card is still active, blocks a second one.
constexpr const char* kLiveIntentSql =
    "SELECT i.uid FROM immersion_card_intents i LEFT JOIN native_cards c ON c.uid=i.created_card_uid "
    "WHERE i.session_uid=?1 AND i.expression=?2 AND i.language_code=?3 AND (i.status='pending' "
    "OR (i.status='created' AND c.uid IS NOT NULL AND c.archived_at IS NULL)) "
    "ORDER BY julianday(i.created_at), i.created_at LIMIT 1";

// Not blank after trimming, at most 128 characters as given, valid UTF-8, no control character.
Status validate_word(std::string_view word) {
  // Any failed check gives `InvalidImport`. Length is measured before trimming, so 127 letters
  // with a space on each side (129 scalars) is rejected although its trimmed form would fit.
  if (!text::is_valid_utf8(word) || text::has_control(word) || text::scalar_count(word) > kMaxQueuedWordChars ||
      text::trim(word).empty())
    return AppError::InvalidImport;
  return {};
}

// Collects rows until `step` reports no more, and returns the first column or step error as is.
// The query yields one row per character with its display name doubled as the alias, plus one row
// per stored alias. The caller supplies a connection it already holds.
Result<std::vector<CharacterAliasRow>> character_alias_rows(Connection& connection, std::string_view session_uid) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(kCharacterAliasSql));
  YARNO_TRY(query.bind_all(session_uid, default_study_language_code()));
  std::vector<CharacterAliasRow> rows;
  for (;;) {
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) return rows;
    CharacterAliasRow row;
    YARNO_TRY_ASSIGN(row.character_uid, query.column_text(0));
    YARNO_TRY_ASSIGN(row.display_name, query.column_text(1));
    YARNO_TRY_ASSIGN(row.alias, query.column_text(2));
    rows.push_back(std::move(row));
  }
}

// Used twice by `queue_episode_word`: once to find the session, and once inside the transaction to
// detect a session that changed in between.
Result<std::optional<std::string>> current_session(Connection& connection, std::string_view episode_uid) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(kCurrentSessionSql));
  YARNO_TRY(query.bind_all(episode_uid, default_study_language_code()));
  YARNO_TRY_ASSIGN(bool found, query.step());
  if (!found) return std::optional<std::string>{};
  YARNO_TRY_ASSIGN(std::string session, query.column_text(0));
  return std::optional<std::string>(std::move(session));
}

// `subtitle_cues` takes the database itself rather than a connection, so callers must not wrap
// this in `with_connection`.
Result<std::vector<RankedEpisodeWord>> ranked_session_words(Database& database, std::string_view session_uid) {
  YARNO_TRY_ASSIGN(auto cues, subtitle_cues(database, session_uid));
  return rank_episode_words(cues);
}

}  // namespace

Result<EpisodeVocabularyPresentation> episode_words(Database& database, std::string_view session_uid, UtcTime now,
                                                    std::uint32_t word_offset) {
  // The offset is checked before any database or ranking work, so a bad page request costs
  // nothing.
  if (word_offset > kMaxEpisodeWordOffset) return AppError::InvalidImport;
  YARNO_TRY_ASSIGN(auto ranked, ranked_session_words(database, session_uid));
  std::vector<std::string> normalized;
  normalized.reserve(ranked.size());
  // The state index is loaded for exactly the ranked normalised forms, in ranking order.
  for (const auto& word : ranked) normalized.push_back(word.normalized);
  // The word states and the character aliases are read within one `with_connection` call, and the
  // presentations are built there from both.
  YARNO_TRY_ASSIGN(auto words, database.with_connection([&](Connection& connection)
                                                            -> Result<std::vector<EpisodeWordPresentation>> {
    YARNO_TRY_ASSIGN(auto index, EpisodeWordStateIndex::load(connection, session_uid, normalized));
    YARNO_TRY_ASSIGN(auto rows, character_alias_rows(connection, session_uid));
    return episode_word_presentations(ranked, index, character_alias_map(rows), now);
  }));
  // Dictionary look-ups run after the lock is released, for the page's words only.
  EpisodeVocabularyPresentation page = episode_vocabulary_page(std::move(words), word_offset);
  // Each page word's normalised form is the dictionary key; words outside `frequent_words` get no
  // hint.
  for (auto& word : page.frequent_words) word.dictionary_meaning = line_analysis::dictionary_meaning_hint(word.normalized);
  return page;
}

// Three phases: an id and word check with no lock, the session under a short lock, then cue
// analysis with no lock and a transaction that re-checks before writing.
Status queue_episode_word(Database& database, std::string_view episode_uid, std::string_view word, UtcTime now) {
  YARNO_TRY(require_uuid(episode_uid));
  YARNO_TRY(validate_word(word));
  // Only surrounding whitespace is removed, so `"  word "` is stored and compared as `"word"`.
  // Nothing else is normalised, so the word must already equal a ranked normalised form.
  const std::string expression = text::trimmed(word);

  YARNO_TRY_ASSIGN(auto session, database.with_connection([&](Connection& connection) {
    return current_session(connection, episode_uid);
  }));
  // Covers an unknown episode and one whose subtitles were never imported into a session.
  if (!session) return AppError::InvalidImport;

  YARNO_TRY_ASSIGN(auto cues, subtitle_cues(database, *session));
  YARNO_TRY_ASSIGN(auto ranked, rank_episode_words(cues));
  // Rejects any word that is not exactly one of the ranked normalised forms of this session's
  // cues.
  if (std::none_of(ranked.begin(), ranked.end(),
                   [&](const RankedEpisodeWord& entry) { return entry.normalized == expression; }))
    return AppError::InvalidImport;
  // Points into `cues`, which outlives the transaction lambda that reads its times and text.
  const SubtitleCuePresentation* source = nullptr;
  for (const auto& cue : cues) {
    // Over-long cues are skipped as context even if they hold the word; the first remaining cue in
    // `cues` order that contains it wins.
    if (text::scalar_count(cue.text) > kMaxRankedCueChars) continue;
    YARNO_TRY_ASSIGN(bool contains, cue_contains_normalized_word(cue.text, expression));
    if (contains) {
      source = &cue;
      break;
    }
  }
  // Reached when the word appears only in cues over the length limit.
  if (source == nullptr) return AppError::InvalidImport;

  // One timestamp is shared by the intent and its activity event.
  const std::string time = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Status {
    // The subtitles may have been replaced while the cues were analysed without the lock.
    YARNO_TRY_ASSIGN(auto again, current_session(connection, episode_uid));
    // Optionals compare by value, so a session that was removed, or replaced by a new one, fails
    // here and nothing is written.
    if (again != session) return AppError::InvalidImport;
    {
      // The block ends the statement's life before the inserts run on the same connection.
      YARNO_TRY_ASSIGN(Statement live, connection.prepare(kLiveIntentSql));
      YARNO_TRY(live.bind_all(*session, expression, default_study_language_code()));
      YARNO_TRY_ASSIGN(bool exists, live.step());
      // An existing live intent returns success without writing, so queuing the same word twice
      // has no further effect.
      if (exists) return {};
    }
    const std::string intent_uid = new_uid_v7();
    YARNO_TRY_ASSIGN(int inserted,
                     connection.execute("INSERT OR IGNORE INTO immersion_card_intents(uid,session_uid,cue_start_ms,"
                                        "cue_end_ms,expression,context,status,created_at,language_code) "
                                        "VALUES(?1,?2,?3,?4,?5,?6,'pending',?7,?8)",
                                        intent_uid, *session, static_cast<std::int64_t>(source->start_ms),
                                        static_cast<std::int64_t>(source->end_ms), expression, source->text, time,
                                        default_study_language_code()));
    // `INSERT OR IGNORE` reports zero rows on a constraint conflict. The call then succeeds
    // without an activity event, so events match stored intents one to one.
    if (inserted != 1) return {};
    // The event carries only the new intent's id; the word and context stay in the intent row.
    Json properties = Json::object();
    properties["intentId"] = intent_uid;
    YARNO_TRY(connection.execute("INSERT INTO activity_events(uid,event_type,occurred_at,properties_json,language_code) "
                                 "VALUES(?1,?2,?3,?4,?5)",
                                 new_uid_v7(), kImmersionCardMarkedEvent, time, json::write(properties),
                                 default_study_language_code()));
    return {};
  });
}

Result<std::optional<EpisodeWordOccurrence>> episode_word_occurrence(Database& database, std::string_view session_uid,
                                                                     std::string_view word) {
  // Only the word's form is validated here; the session id goes straight to `subtitle_cues`.
  YARNO_TRY(validate_word(word));
  YARNO_TRY_ASSIGN(auto ranked, ranked_session_words(database, session_uid));
  // Compares the word untrimmed, unlike `queue_episode_word`, which trims first. A word with
  // surrounding spaces passes validation but matches no ranked form.
  for (auto& entry : ranked)
    if (entry.normalized == word)
      return std::optional<EpisodeWordOccurrence>(EpisodeWordOccurrence{std::move(entry.raw), entry.occurrences});
  return std::optional<EpisodeWordOccurrence>{};
}

}  // namespace yarno::database
