/*
 * Assembles the statistics page from one connection. Each table is read by its own helper: event
 * answer totals, study-time segments, WaniKani catalogue bands, own cards and the newest sync
 * time. Columns are checked strictly, and a NULL aggregate counts as zero. Segments are read once,
 * newest first and capped at kMaxStatisticsSegments. The four period windows are then summed from
 * that list in memory, so every window, all time included, sees the same capped set. The first
 * failing step fails the whole result.
 */
#include "database/statistics.hpp"

#include "database/instant.hpp"
#include "database/row_readers.hpp"

namespace yarno::database {

namespace {

// Answers given, all time. Each row reads the one property its type needs, so its JSON text
// is parsed at most once: the demo flag only for "answer_checked" rows. The rating texts the
// card store writes are matched whole first, which reads them exactly without a parse; any
// other text goes through the JSON reader. Reviews are most of the events, so a plain scan
// (`+event_type` keeps the type index out) reads them faster than index look-ups: about 60
// against 95 ms for 100,000 answers.
constexpr const char* kAnswerTotals =
    "SELECT count(*), coalesce(sum(CASE event_type "
    "WHEN 'native_review' THEN CASE properties_json "
    "WHEN '{\"rating\":\"good\"}' THEN 1 WHEN '{\"rating\":\"hard\"}' THEN 1 WHEN '{\"rating\":\"easy\"}' THEN 1 "
    "WHEN '{\"rating\":\"again\"}' THEN 0 "
    "ELSE coalesce(json_extract(properties_json,'$.rating')<>'again',0) END "
    "ELSE coalesce(json_extract(properties_json,'$.correct')=1,0) END),0) "
    "FROM activity_events WHERE +event_type IN ('answer_checked','native_review','wanikani_review_submitted') "
    "AND language_code='ja' "
    "AND (event_type<>'answer_checked' OR coalesce(json_extract(properties_json,'$.demo'),0)<>1)";

// Segments of the current study-time account (none matching none), newest first.
constexpr const char* kSegmentFilter =
    "s.deleted_at IS NULL AND s.language_code='ja' "
    "AND s.sync_account_id IS (SELECT account_id FROM current_study_time_account WHERE id=1) "
    "ORDER BY s.last_active_at DESC LIMIT ?1";

// Reserving the combined size keeps the append from reallocating.
std::string joined(std::string_view head, std::string_view tail) {
  std::string sql;
  sql.reserve(head.size() + tail.size());
  sql.append(head).append(tail);
  return sql;
}

// sum() over no matching rows gives NULL, which counts as 0. Values below 0 or above 4294967295
// fail with code 20 instead of wrapping.
Result<std::uint32_t> count_column(const Statement& row, int index) {
  YARNO_TRY_ASSIGN(std::optional<std::int64_t> value, row.column_optional_int(index));
  if (!value) return std::uint32_t{0};
  if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max())
    return AppError::database(20 /* SQLITE_MISMATCH */, "count out of range");
  return static_cast<std::uint32_t>(*value);
}

// A stored time column as an instant; a text that is not RFC 3339 is "invalid import".
Result<UtcTime> instant_column(const Statement& row, int index) {
  // parse_instant reports a bad text by throwing an AppError, which is caught and returned as a
  // value.
  YARNO_TRY_ASSIGN(std::string text, row.column_text(index));
  try {
    return parse_instant(text);
  } catch (const AppError& error) {
    return error;
  }
}

// The stored text must equal an activity's text exactly, case included. For example, "yarnoCards"
// gives YarnoCards, and "YarnoCards" fails with code 20.
Result<StudyTimeActivity> activity_column(const Statement& row, int index) {
  YARNO_TRY_ASSIGN(std::string text, row.column_text(index));
  for (StudyTimeActivity activity :
       {StudyTimeActivity::Wanikani, StudyTimeActivity::YarnoCards, StudyTimeActivity::Immersion}) {
    if (text == study_time_activity_text(activity)) return activity;
  }
  return AppError::database(20 /* SQLITE_MISMATCH */, "unknown study activity");
}

// kSegmentFilter ends in LIMIT ?1, so the cap is bound as the first parameter. Its account test
// uses IS, so with no current account only segments without an account match.
Result<std::vector<StudyTimeSegment>> plain_segments(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(joined(
      "SELECT s.activity,s.started_at,s.last_active_at FROM study_time_segments s WHERE ", kSegmentFilter)));
  YARNO_TRY(query.bind(1, kMaxStatisticsSegments));
  std::vector<StudyTimeSegment> segments;
  for (;;) {
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) return segments;
    StudyTimeSegment segment;
    YARNO_TRY_ASSIGN(segment.activity, activity_column(query, 0));
    YARNO_TRY_ASSIGN(segment.started_at, instant_column(query, 1));
    YARNO_TRY_ASSIGN(segment.last_active_at, instant_column(query, 2));
    segments.push_back(segment);
  }
}

// The inner join drops immersion segments with no anime context row. The cap applies to joined
// rows, so it counts only segments that have context.
Result<std::vector<AnimeStudyTimeSegment>> anime_segments(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(joined(
      "SELECT c.series_title,c.episode_title,c.season_number,c.episode_number,c.episode_kind,"
      "s.started_at,s.last_active_at FROM study_time_segments s "
      "JOIN study_time_segment_anime_context c ON c.segment_uid=s.uid WHERE s.activity='immersion' AND ",
      kSegmentFilter)));
  YARNO_TRY(query.bind(1, kMaxStatisticsSegments));
  std::vector<AnimeStudyTimeSegment> segments;
  for (;;) {
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) return segments;
    AnimeStudyTimeSegment segment;
    YARNO_TRY_ASSIGN(segment.series_title, query.column_text(0));
    YARNO_TRY_ASSIGN(segment.episode_title, query.column_text(1));
    // The season number is read by column_u32 from the row readers header.
    YARNO_TRY_ASSIGN(segment.season_number, column_u32(query, 2));
    YARNO_TRY_ASSIGN(segment.episode_number, query.column_text(3));
    YARNO_TRY_ASSIGN(segment.episode_kind, query.column_text(4));
    YARNO_TRY_ASSIGN(segment.started_at, instant_column(query, 5));
    YARNO_TRY_ASSIGN(segment.last_active_at, instant_column(query, 6));
    segments.push_back(std::move(segment));
  }
}

// Aggregates always return exactly one row, so step_row cannot run out of rows here. Column 0 is
// the review count and column 1 the correct count.
Status answer_totals(Connection& connection, StatisticsPresentation& out) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(kAnswerTotals));
  YARNO_TRY(query.step_row());
  YARNO_TRY_ASSIGN(out.reviews, count_column(query, 0));
  YARNO_TRY_ASSIGN(out.correct, count_column(query, 1));
  return {};
}

// max() over an empty catalogue still returns a row, and its NULL becomes an empty optional. Times
// compare as text.
Result<std::optional<std::string>> last_catalog_sync(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement query,
                   connection.prepare("SELECT max(synced_at) FROM wanikani_subject_catalog WHERE language_code='ja'"));
  YARNO_TRY(query.step_row());
  return query.column_optional_text(0);
}

// Spans over these arrays pick which subject_type values each call counts.
constexpr std::string_view kKanjiTypes[] = {"kanji"};
constexpr std::string_view kVocabularyTypes[] = {"vocabulary", "kana_vocabulary"};

}  // namespace

Result<StatisticsSubjectCounts> subject_counts(Connection& connection, std::span<const std::string_view> types) {
  // One placeholder per type, then the language after them.
  std::string placeholders;
  // For two types this builds "?1,?2", and the language becomes ?3 below.
  for (std::size_t i = 1; i <= types.size(); ++i) placeholders += (i > 1 ? ",?" : "?") + std::to_string(i);
  // A comparison in SQL yields 0 or 1, so each sum counts its matching rows. A stage-0 subject
  // counts only in the total.
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT sum(srs_stage>=5),sum(srs_stage BETWEEN 1 AND 4),sum(srs_stage=9),count(*) "
      "FROM wanikani_subject_catalog WHERE subject_type IN (" + placeholders + ") AND language_code=?" +
      std::to_string(types.size() + 1)));
  int index = 0;
  for (std::string_view type : types) YARNO_TRY(query.bind(++index, type));
  // The language is bound after the type placeholders to match the last number in the SQL.
  YARNO_TRY(query.bind(++index, "ja"));
  YARNO_TRY(query.step_row());
  StatisticsSubjectCounts counts;
  YARNO_TRY_ASSIGN(counts.known, count_column(query, 0));
  YARNO_TRY_ASSIGN(counts.in_progress, count_column(query, 1));
  YARNO_TRY_ASSIGN(counts.burned, count_column(query, 2));
  YARNO_TRY_ASSIGN(counts.total, count_column(query, 3));
  return counts;
}

// sum() over the compared phase counts review-phase cards. With no active cards it is NULL, and
// count_column turns it into 0.
Result<NativeCardCounts> native_card_counts(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT count(*),sum(learning_phase='review') FROM native_cards WHERE language_code='ja' AND archived_at IS NULL"));
  YARNO_TRY(query.step_row());
  NativeCardCounts counts;
  YARNO_TRY_ASSIGN(counts.total, count_column(query, 0));
  YARNO_TRY_ASSIGN(counts.known, count_column(query, 1));
  return counts;
}

Result<StatisticsPresentation> statistics(Database& database, UtcTime now) {
  // The segment lists are read before the loop, so each window is computed from memory without
  // further queries.
  return database.with_connection([now](Connection& connection) -> Result<StatisticsPresentation> {
    StatisticsPresentation out;
    YARNO_TRY(answer_totals(connection, out));
    YARNO_TRY_ASSIGN(std::vector<StudyTimeSegment> plain, plain_segments(connection));
    YARNO_TRY_ASSIGN(std::vector<AnimeStudyTimeSegment> anime, anime_segments(connection));
    for (std::size_t i = 0; i < out.windows.size(); ++i) {
      StatisticsWindow& window = out.windows[i];
      // Window i takes the period at the same index of kStatisticsPeriods. Its range runs from
      // period_start to now.
      window.period = kStatisticsPeriods[i];
      const UtcTime start = period_start(window.period, now);
      window.wanikani_seconds = total_seconds(plain, StudyTimeActivity::Wanikani, start, now);
      window.yarno_cards_seconds = total_seconds(plain, StudyTimeActivity::YarnoCards, start, now);
      window.immersion_seconds = total_seconds(plain, StudyTimeActivity::Immersion, start, now);
      window.anime_episodes = anime_study_time_for_window(anime, start, now);
    }
    YARNO_TRY_ASSIGN(out.kanji, subject_counts(connection, kKanjiTypes));
    YARNO_TRY_ASSIGN(out.vocabulary, subject_counts(connection, kVocabularyTypes));
    YARNO_TRY_ASSIGN(NativeCardCounts cards, native_card_counts(connection));
    out.own_cards_total = cards.total;
    out.own_cards_known = cards.known;
    YARNO_TRY_ASSIGN(out.synced_at, last_catalog_sync(connection));
    return out;
  });
}

}  // namespace yarno::database
