/*
 * Decides a word's study state along two paths that share present_word_state, so both keep the
 * same priority of sources. word_state looks up one word with up to three single-row queries and
 * stops at the first source that finds it. EpisodeWordStateIndex::load runs four batched passes
 * over a word list into in-memory maps: native due times, assignments, imported expressions and
 * the session's pending intents. After that, presentation, the has_ checks and pending_intent
 * answer from the maps without the database. Where a source has several rows, the earliest time
 * wins, compared by instant.
 */
#include "database/word_states.hpp"

#include <algorithm>
#include <span>

#include "database/anime_text.hpp"

namespace yarno::database {

namespace {

// The unary "+" keeps the planner off the language indexes, which would scan every card of
// the language, and onto the prompt and reading indexes.
//
// Stored times come from more than one writer (our formatter, WaniKani's own texts), so the
// earliest row is chosen by instant, not by text; a text that is no time sorts first, so the
// rule examines it and refuses it. A radical drawn only as an image has no characters ('')
// and is no word.
constexpr const char* kNativeDueSql =
    "SELECT due_at FROM native_cards WHERE +language_code=?2 AND archived_at IS NULL AND (prompt=?1 OR reading=?1) "
    "ORDER BY julianday(due_at), due_at LIMIT 1";
// The earliest availability by instant decides, with text as the tie-break; when several
// assignments share the characters, the batched pass in load keeps the same row.
constexpr const char* kWaniKaniSql =
    "SELECT available_at,completed_locally_at FROM wanikani_assignments "
    "WHERE language_code=?2 AND source='official' AND characters=?1 AND characters<>'' "
    "ORDER BY julianday(available_at), available_at LIMIT 1";
// EXISTS always yields exactly one row, holding 0 or 1.
constexpr const char* kImportedSql =
    "SELECT EXISTS(SELECT 1 FROM imported_notes WHERE language_code=?2 AND expression=?1)";

Result<bool> at_or_before(const std::string& stored, UtcTime now) {
  auto time = parse_rfc3339(stored);
  // A stored time that does not parse fails the lookup instead of being read as due or not due.
  if (!time) return AppError::UnsupportedDatabaseVersion;
  return *time <= now;
}

// True when stored time `a` comes before `b`: by instant, unreadable texts first, then by text.
bool earlier(const std::string& a, const std::string& b) {
  // Orders all texts totally: an unparsable text sorts before any time, two texts for the same
  // instant fall back to text order, and so do two unparsable texts.
  auto ta = parse_rfc3339(a), tb = parse_rfc3339(b);
  if (ta.has_value() != tb.has_value()) return !ta.has_value();
  if (ta && *ta != *tb) return *ta < *tb;
  return a < b;
}

// "?,?,?" with one placeholder per value.
std::string placeholders(std::size_t count) {
  // Example: a count of 3 gives "?,?,?".
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

// Prepares `sql`, binds the leading values and then the batch (repeated `copies` times), and
// hands every row to `row`.
template <class Row>
Status for_each_row(Connection& connection, const std::string& sql, std::span<const std::string_view> leading,
                    std::span<const std::string> batch, int copies, Row row) {
  // Values are bound by position in order: leading values first, then the batch `copies` times, so
  // the order of "?" in `sql` must follow that layout. For native cards a 400-word batch binds the
  // language and then the words twice, 801 values.
  YARNO_TRY_ASSIGN(Statement statement, connection.prepare(sql));
  int index = 0;
  for (std::string_view value : leading) YARNO_TRY(statement.bind(++index, value));
  for (int copy = 0; copy < copies; ++copy)
    for (const std::string& word : batch) YARNO_TRY(statement.bind(++index, word));
  for (;;) {
    YARNO_TRY_ASSIGN(bool found, statement.step());
    if (!found) return {};
    // An error from the row callback stops the scan and is returned.
    YARNO_TRY(row(statement));
  }
}

template <class Pass>
Status in_batches(const std::vector<std::string>& words, std::size_t size, Pass pass) {
  // Example: 1000 words at size 800 run two passes, of 800 and 200 words. An empty list runs none,
  // so no statement is prepared.
  for (std::size_t start = 0; start < words.size(); start += size) {
    std::span<const std::string> batch(words.data() + start, std::min(size, words.size() - start));
    YARNO_TRY(pass(batch));
  }
  return {};
}

}  // namespace

Result<ImmersionWordPresentation> present_word_state(std::string_view word, const std::optional<std::string>& native_due,
                                                     const std::optional<WaniKaniWordEntry>& wanikani, bool imported,
                                                     UtcTime now) {
  // Starts as unknown with no source; that is the answer when no branch below applies.
  ImmersionWordPresentation out{std::string(word), SubtitleStudyState::Unknown, std::nullopt};
  // A native card decides even when an assignment or an imported note also exists.
  if (native_due) {
    YARNO_TRY_ASSIGN(bool due, at_or_before(*native_due, now));
    out.state = due ? SubtitleStudyState::Review : SubtitleStudyState::Known;
    out.source = SubtitleTokenSource::NativeFsrs;
  } else if (wanikani) {
    bool due = false;
    // A locally completed assignment is known without reading available_at, so an unreadable
    // availability fails only on an open assignment.
    if (!wanikani->completed_locally_at) {
      YARNO_TRY_ASSIGN(due, at_or_before(wanikani->available_at, now));
    }
    out.state = due ? SubtitleStudyState::Review : SubtitleStudyState::Known;
    out.source = SubtitleTokenSource::Wanikani;
  } else if (imported) {
    out.state = SubtitleStudyState::Known;
    out.source = SubtitleTokenSource::LocalImport;
  }
  return out;
}

Result<ImmersionWordPresentation> word_state(Connection& connection, std::string_view word, UtcTime now) {
  const std::string_view language = default_study_language_code();
  {
    // Each lookup lives in its own block, so its statement is destroyed before the next lookup is
    // prepared.
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(kNativeDueSql));
    YARNO_TRY(query.bind_all(word, language));
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (found) {
      YARNO_TRY_ASSIGN(std::string due, query.column_text(0));
      return present_word_state(word, due, std::nullopt, false, now);
    }
  }
  {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(kWaniKaniSql));
    YARNO_TRY(query.bind_all(word, language));
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (found) {
      WaniKaniWordEntry entry;
      YARNO_TRY_ASSIGN(entry.available_at, query.column_text(0));
      // Completion may be NULL; column_optional_text returns it as an empty optional.
      YARNO_TRY_ASSIGN(entry.completed_locally_at, query.column_optional_text(1));
      return present_word_state(word, std::nullopt, entry, false, now);
    }
  }
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(kImportedSql));
  YARNO_TRY(query.bind_all(word, language));
  // The EXISTS query always yields a row, so step_row is expected to find one.
  YARNO_TRY(query.step_row());
  YARNO_TRY_ASSIGN(std::int64_t imported, query.column_int(0));
  return present_word_state(word, std::nullopt, std::nullopt, imported != 0, now);
}

Result<EpisodeWordStateIndex> EpisodeWordStateIndex::load(Connection& connection, std::string_view session_uid,
                                                          const std::vector<std::string>& words) {
  EpisodeWordStateIndex index;
  const std::string_view language = default_study_language_code();
  const std::string_view language_only[] = {language};
  const std::string_view session_and_language[] = {session_uid, language};

  // A card can match a word by prompt, by reading or both, and can match two words of the batch at
  // once. Each word keeps its earliest due time. Example: a word that is the prompt of a card due
  // later and the reading of one due earlier ends with the earlier time.
  YARNO_TRY(in_batches(words, kNativeCardWordBatch, [&](std::span<const std::string> batch) -> Status {
    const std::string list = placeholders(batch.size());
    const std::string sql = "SELECT prompt,reading,due_at FROM native_cards WHERE +language_code=? AND archived_at IS NULL "
                            "AND (prompt IN (" + list + ") OR reading IN (" + list + "))";
    // Only the words of this batch are keys here; a prompt that is a word of another batch is
    // recorded when that batch runs.
    std::unordered_set<std::string_view> wanted(batch.begin(), batch.end());
    return for_each_row(connection, sql, language_only, batch, 2, [&](const Statement& row) -> Status {
      YARNO_TRY_ASSIGN(std::string due, row.column_text(2));
      for (int column : {0, 1}) {
        YARNO_TRY_ASSIGN(std::string word, row.column_text(column));
        if (!wanted.contains(word)) continue;
        auto [slot, inserted] = index.native_due_.try_emplace(std::move(word), due);
        // Replaced only when strictly earlier, so among equal times the first row read stays.
        if (!inserted && earlier(due, slot->second)) slot->second = due;
      }
      return {};
    });
  }));

  // Rows arrive by earliest availability and try_emplace keeps the first per characters, the same
  // row kWaniKaniSql's LIMIT 1 chooses.
  YARNO_TRY(in_batches(words, kWordBatch, [&](std::span<const std::string> batch) -> Status {
    const std::string sql =
        "SELECT characters,available_at,completed_locally_at FROM wanikani_assignments WHERE language_code=? "
        "AND source='official' AND characters<>'' AND characters IN (" + placeholders(batch.size()) +
        ") ORDER BY julianday(available_at), available_at";
    return for_each_row(connection, sql, language_only, batch, 1, [&](const Statement& row) -> Status {
      YARNO_TRY_ASSIGN(std::string characters, row.column_text(0));
      WaniKaniWordEntry entry;
      YARNO_TRY_ASSIGN(entry.available_at, row.column_text(1));
      YARNO_TRY_ASSIGN(entry.completed_locally_at, row.column_optional_text(2));
      index.wanikani_.try_emplace(std::move(characters), std::move(entry));
      return {};
    });
  }));

  // Duplicate imported expressions collapse into one set entry.
  YARNO_TRY(in_batches(words, kWordBatch, [&](std::span<const std::string> batch) -> Status {
    const std::string sql = "SELECT expression FROM imported_notes WHERE language_code=? AND expression IN (" +
                            placeholders(batch.size()) + ")";
    return for_each_row(connection, sql, language_only, batch, 1, [&](const Statement& row) -> Status {
      YARNO_TRY_ASSIGN(std::string expression, row.column_text(0));
      index.imported_.insert(std::move(expression));
      return {};
    });
  }));

  // Rows come oldest first, with created_at then uid as tie-breaks, and try_emplace keeps the
  // first, so each expression maps to its oldest pending intent.
  YARNO_TRY(in_batches(words, kWordBatch, [&](std::span<const std::string> batch) -> Status {
    const std::string sql =
        "SELECT expression,uid FROM immersion_card_intents WHERE session_uid=? AND language_code=? "
        "AND status='pending' AND expression IN (" + placeholders(batch.size()) +
        ") ORDER BY julianday(created_at), created_at, uid";
    return for_each_row(connection, sql, session_and_language, batch, 1, [&](const Statement& row) -> Status {
      YARNO_TRY_ASSIGN(std::string expression, row.column_text(0));
      YARNO_TRY_ASSIGN(std::string uid, row.column_text(1));
      index.pending_intents_.try_emplace(std::move(expression), std::move(uid));
      return {};
    });
  }));
  return index;
}

Result<ImmersionWordPresentation> EpisodeWordStateIndex::presentation(std::string_view word, UtcTime now) const {
  std::optional<std::string> native_due;
  // The maps hold only words from the loaded list; any other word reads as absent from every
  // source.
  if (auto found = native_due_.find(word); found != native_due_.end()) native_due = found->second;
  std::optional<WaniKaniWordEntry> wanikani;
  if (auto found = wanikani_.find(word); found != wanikani_.end()) wanikani = found->second;
  return present_word_state(word, native_due, wanikani, imported_.contains(word), now);
}

std::optional<std::string> EpisodeWordStateIndex::pending_intent(std::string_view word) const {
  auto found = pending_intents_.find(word);
  if (found == pending_intents_.end()) return std::nullopt;
  return found->second;
}

}  // namespace yarno::database
