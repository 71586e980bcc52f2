/*
 * Raises native Japanese cards from the learner's WaniKani SRS stages. apply_wanikani_mastery
 * walks the catalog's vocabulary items and turns each stage into a memory through
 * wanikani_stage_memory. It finds the cards whose prompt, reading and answer match the item and
 * logs one observation per card. When the stage beats the highest one recorded, it raises the card
 * with raise_card and records the new highest stage. Every write goes through the caller's
 * connection.
 */
#include "database/wanikani_mastery.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <string>

#include "core/uuid.hpp"
#include "database/fsrs_settings.hpp"
#include "integrations/wanikani/provider/subjects.hpp"

namespace yarno::database {

namespace {

namespace provider = integrations::wanikani::provider;

// One row of kStages: the stability and difficulty a stage implies and its interval in days.
struct StageRow {
  float stability;
  float difficulty;
  std::uint32_t days;
};

// Mapping version 1: what each SRS stage says about the learner's memory of a word.
constexpr std::array<StageRow, 9> kStages{{
    {0.5F, 9.0F, 1},
    {1.0F, 8.5F, 1},
    {2.0F, 8.0F, 2},
    {4.0F, 7.5F, 4},
    {8.0F, 7.0F, 8},
    {15.0F, 6.5F, 15},
    {30.0F, 6.0F, 30},
    {120.0F, 5.5F, 120},
    {365.0F, 5.0F, 365},
}};

// A maximum that ignores NaN: larger(NaN, 2.0F) is 2.0F, and NaN comes back only when both sides
// are NaN; smaller works the same way.
float larger(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

float smaller(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

bool contains(const std::vector<std::string>& normalized, const std::string& value) {
  return std::find(normalized.begin(), normalized.end(), value) != normalized.end();
}

std::vector<std::string> normalized_all(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& text : texts) out.push_back(domain::normalize_answer(text));
  return out;
}

struct Candidate {
  std::string uid;
  std::string reading;
  std::string answer;
  std::optional<std::string> memory_json;
  std::string due_at;
};

// Reuses the caller's prepared query; the reset before binding readies the statement used for the
// previous item.
Result<std::vector<Candidate>> candidates_for(Statement& query, const std::string& prompt) {
  YARNO_TRY(query.reset());
  YARNO_TRY(query.bind_all(prompt));
  std::vector<Candidate> out;
  for (;;) {
    YARNO_TRY_ASSIGN(bool row, query.step());
    if (!row) return out;
    Candidate card;
    YARNO_TRY_ASSIGN(card.uid, query.column_text(0));
    YARNO_TRY_ASSIGN(card.reading, query.column_text(1));
    YARNO_TRY_ASSIGN(card.answer, query.column_text(2));
    YARNO_TRY_ASSIGN(card.memory_json, query.column_optional_text(3));
    YARNO_TRY_ASSIGN(card.due_at, query.column_text(4));
    out.push_back(std::move(card));
  }
}

// A kana vocabulary card matches with an empty reading or one equal to the item's characters;
// other vocabulary needs the normalized reading among the item's normalized readings.
bool reading_matches(const provider::WaniKaniCatalogItem& item, const std::vector<std::string>& readings,
                     const std::string& card_reading) {
  const std::string reading = domain::normalize_answer(card_reading);
  if (item.subject_type == "kana_vocabulary")
    return reading.empty() || reading == domain::normalize_answer(item.characters);
  return contains(readings, reading);
}

// An empty optional means the card has no mastery row yet, which apply_wanikani_mastery treats as
// any stage being higher.
Result<std::optional<std::int64_t>> highest_stage(Connection& connection, const std::string& card_uid) {
  YARNO_TRY_ASSIGN(Statement query,
                   connection.prepare("SELECT highest_srs_stage FROM native_wanikani_mastery WHERE card_uid=?1"));
  YARNO_TRY(query.bind_all(card_uid));
  YARNO_TRY_ASSIGN(bool row, query.step());
  if (!row) return std::optional<std::int64_t>();
  YARNO_TRY_ASSIGN(std::int64_t stage, query.column_int(0));
  return std::optional<std::int64_t>(stage);
}

// Raises one card to the stage: the stronger memory, a due time that only moves forward.
Status raise_card(Connection& connection, const Candidate& card, const domain::NativeMemory& stage_memory,
                  UtcTime now) {
  domain::NativeMemory memory = stage_memory;
  if (card.memory_json) {
    auto stored = domain::parse_native_memory(*card.memory_json);
    // A stored memory or due time that does not parse stops the whole apply with
    // UnsupportedDatabaseVersion.
    if (!stored.ok()) return AppError::UnsupportedDatabaseVersion;
    memory = merge_native_memory(*stored, stage_memory);
  }
  auto due = parse_rfc3339(card.due_at);
  if (!due) return AppError::UnsupportedDatabaseVersion;
  // The due time uses the stage's interval, not the merged one: stage 5 gives 8 days, so the due
  // becomes now + 691,200 seconds unless the stored due is later.
  const UtcTime stage_due = now + std::chrono::seconds(std::int64_t{86'400} * stage_memory.interval_days);
  const UtcTime new_due = std::max(*due, stage_due);
  YARNO_TRY(connection.execute(
      "UPDATE native_cards SET fsrs_state_json=?2,due_at=?3,learning_phase='review',learning_step_index=0 "
      "WHERE uid=?1",
      card.uid, domain::write_native_memory(memory), format_rfc3339(new_due)));
  return {};
}

}  // namespace

// Stage 1 maps to row 0. Stage 5, for example, gives {8.0, 7.0, 8 days}, and with maximum_interval
// 5 the days become 5; stage 0 or a stage above 9 gives nothing.
std::optional<domain::NativeMemory> wanikani_stage_memory(std::uint8_t srs_stage, std::uint32_t maximum_interval) {
  if (srs_stage < 1 || srs_stage > kStages.size()) return std::nullopt;
  const StageRow& row = kStages[srs_stage - 1];
  return domain::NativeMemory{row.stability, row.difficulty, std::min(row.days, maximum_interval)};
}

// Keeps the stronger side of each field: higher stability, lower difficulty, longer interval. A
// card {3, 8, 5} against a stage {8, 7, 8} becomes {8, 7, 8}.
domain::NativeMemory merge_native_memory(const domain::NativeMemory& card, const domain::NativeMemory& stage) {
  return {larger(card.stability, stage.stability), smaller(card.difficulty, stage.difficulty),
          std::max(card.interval_days, stage.interval_days)};
}

// Items that are not vocabulary, or that sit at stage 0, are skipped, but a stage beyond the table
// fails the call with ProviderUnavailable. The candidate query is prepared on the first item that
// needs it and reused for the rest.
Status apply_wanikani_mastery(Connection& connection, const std::vector<provider::WaniKaniCatalogItem>& catalog,
                              UtcTime now) {
  YARNO_TRY_ASSIGN(domain::FsrsParameters parameters, fsrs_parameters_tx(connection));
  const std::string now_text = format_rfc3339(now);
  std::optional<Statement> candidates;
  for (const provider::WaniKaniCatalogItem& item : catalog) {
    if (item.subject_type != "vocabulary" && item.subject_type != "kana_vocabulary") continue;
    if (item.srs_stage == 0) continue;
    auto stage_memory = wanikani_stage_memory(item.srs_stage, parameters.maximum_interval);
    if (!stage_memory) return AppError::ProviderUnavailable;
    if (!candidates) {
      YARNO_TRY_ASSIGN(Statement prepared, connection.prepare(
          "SELECT uid,reading,answer,fsrs_state_json,due_at FROM native_cards "
          "WHERE language_code='ja' AND archived_at IS NULL AND prompt=?1 ORDER BY id"));
      candidates.emplace(std::move(prepared));
    }
    YARNO_TRY_ASSIGN(std::vector<Candidate> cards, candidates_for(*candidates, item.characters));
    if (cards.empty()) continue;

    const std::vector<std::string> readings = normalized_all(item.readings);
    const std::vector<std::string> meanings = normalized_all(item.meanings);
    const std::string stage_json = domain::write_native_memory(*stage_memory);
    const auto stage = static_cast<std::int64_t>(item.srs_stage);
    for (const Candidate& card : cards) {
      if (!reading_matches(item, readings, card.reading)) continue;
      if (!contains(meanings, domain::normalize_answer(card.answer))) continue;

      YARNO_TRY_ASSIGN(std::optional<std::int64_t> highest, highest_stage(connection, card.uid));
      // applied is true for a card with no mastery row or a stage above its recorded highest; an
      // equal or lower stage still logs an observation but changes nothing.
      const bool applied = !highest || stage > *highest;
      // A repeated observation of the same card, assignment and stage is skipped.
      YARNO_TRY(connection.execute(
          "INSERT INTO native_wanikani_mastery_observations(uid,card_uid,subject_id,assignment_id,subject_type,"
          "observed_srs_stage,applied,mapping_version,observed_at,language_code) "
          "VALUES(?1,?2,?3,?4,?5,?6,?7,1,?8,'ja') "
          "ON CONFLICT(card_uid,assignment_id,observed_srs_stage) DO NOTHING",
          new_uid_v7(), card.uid, static_cast<std::int64_t>(item.subject_id),
          static_cast<std::int64_t>(item.assignment_id), item.subject_type, stage, applied, now_text));
      if (!applied) continue;

      YARNO_TRY(raise_card(connection, card, *stage_memory, now));
      // One mastery row per card: each new highest stage overwrites the subject, assignment and
      // stage memory with those of the item that raised it.
      YARNO_TRY(connection.execute(
          "INSERT INTO native_wanikani_mastery(card_uid,subject_id,assignment_id,subject_type,highest_srs_stage,"
          "mapping_version,provider_memory_json,synced_at,language_code) VALUES(?1,?2,?3,?4,?5,1,?6,?7,'ja') "
          "ON CONFLICT(card_uid) DO UPDATE SET subject_id=excluded.subject_id,assignment_id=excluded.assignment_id,"
          "subject_type=excluded.subject_type,highest_srs_stage=excluded.highest_srs_stage,"
          "provider_memory_json=excluded.provider_memory_json,synced_at=excluded.synced_at,"
          "language_code=excluded.language_code",
          card.uid, static_cast<std::int64_t>(item.subject_id), static_cast<std::int64_t>(item.assignment_id),
          item.subject_type, stage, stage_json, now_text));
    }
  }
  return {};
}

}  // namespace yarno::database
