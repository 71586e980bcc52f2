/*
 * Stores one WaniKani download in a single transaction driven by sync_wanikani, which calls the
 * helpers below in a fixed order on one connection. Every official assignment is first marked
 * completed; then store_due_items rewrites the due ones, reopening each unless a submitted post
 * already answered it. Then come image addresses, study materials, the replaced catalogue, the
 * mastery transfer, settlement of ambiguous outbox posts, the cursors and one activity event. The
 * blanket close must run before store_due_items, or assignments no longer due would stay open.
 * Every provider id passes through stored_id, and any failing step returns its error out of the
 * transaction lambda.
 */
#include "database/wanikani_sync.hpp"

#include <limits>

#include "core/json.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "database/wanikani_character_images.hpp"
#include "database/wanikani_mastery.hpp"
#include "integrations/wanikani/provider/gateway.hpp"

namespace yarno::database {

namespace {

namespace provider = integrations::wanikani::provider;

// Keyed by uid, which store_due_items builds as "official-" plus the assignment id. On conflict
// every column but uid, external_assignment_id and source is replaced, and source and language are
// fixed as 'official' and 'ja'. The ?1 to ?23 placeholders follow the argument order of the
// bind_all call in store_due_items, so a column added here must be added there in the same
// position.
constexpr const char* kUpsertAssignment =
    "INSERT INTO wanikani_assignments(uid,external_assignment_id,source,characters,meaning,reading,available_at,"
    "completed_locally_at,requires_reading,subject_type,subject_id,auxiliary_whitelist,auxiliary_blacklist,level,"
    "parts_of_speech,meaning_mnemonic,reading_mnemonic,pronunciation_audio_url,pronunciation_audio_content_type,"
    "reading_groups,meaning_mnemonic_segments,reading_mnemonic_segments,meaning_hint_segments,reading_hint_segments,"
    "language_code) VALUES(?1,?2,'official',?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,"
    "?23,'ja') ON CONFLICT(uid) DO UPDATE SET characters=excluded.characters,meaning=excluded.meaning,"
    "reading=excluded.reading,available_at=excluded.available_at,completed_locally_at=excluded.completed_locally_at,"
    "requires_reading=excluded.requires_reading,subject_type=excluded.subject_type,subject_id=excluded.subject_id,"
    "auxiliary_whitelist=excluded.auxiliary_whitelist,auxiliary_blacklist=excluded.auxiliary_blacklist,"
    "level=excluded.level,parts_of_speech=excluded.parts_of_speech,meaning_mnemonic=excluded.meaning_mnemonic,"
    "reading_mnemonic=excluded.reading_mnemonic,pronunciation_audio_url=excluded.pronunciation_audio_url,"
    "pronunciation_audio_content_type=excluded.pronunciation_audio_content_type,"
    "reading_groups=excluded.reading_groups,meaning_mnemonic_segments=excluded.meaning_mnemonic_segments,"
    "reading_mnemonic_segments=excluded.reading_mnemonic_segments,"
    "meaning_hint_segments=excluded.meaning_hint_segments,reading_hint_segments=excluded.reading_hint_segments,"
    "language_code=excluded.language_code";

// One row per subject_id: a later material for the same subject overwrites the stored one, its id
// included.
constexpr const char* kUpsertStudyMaterial =
    "INSERT INTO wanikani_study_materials(id,subject_id,subject_type,meaning_synonyms_json,hidden,"
    "provider_updated_at,language_code) VALUES(?1,?2,?3,?4,?5,?6,'ja') ON CONFLICT(subject_id) DO UPDATE SET "
    "id=excluded.id,subject_type=excluded.subject_type,meaning_synonyms_json=excluded.meaning_synonyms_json,"
    "hidden=excluded.hidden,provider_updated_at=excluded.provider_updated_at,language_code=excluded.language_code";

// A plain insert with no conflict clause; store_catalog empties the 'ja' rows first, so each sync
// writes the catalogue afresh.
constexpr const char* kInsertCatalogItem =
    "INSERT INTO wanikani_subject_catalog(subject_id,assignment_id,subject_type,characters,meanings_json,"
    "readings_json,srs_stage,available_at,unlocked_at,started_at,passed_at,burned_at,synced_at,language_code) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,'ja')";

// One row per stream. Two streams are written: "study_materials" holds the provider's cursor text
// and "due_assignments" holds the sync time.
constexpr const char* kUpsertSyncState =
    "INSERT INTO provider_sync_state(stream,last_success_at) VALUES(?1,?2) "
    "ON CONFLICT(stream) DO UPDATE SET last_success_at=excluded.last_success_at";

// WaniKani ids are unsigned; SQLite integers are signed. An id beyond the signed range would
// be stored as another number, so it is refused like any other unusable value.
Result<std::int64_t> stored_id(std::uint64_t id) {
  if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return AppError::ProviderUnavailable;
  return static_cast<std::int64_t>(id);
}

// Serialises the strings, in order, as one JSON array text.
std::string list_json(const std::vector<std::string>& values) {
  Json out = Json::array();
  for (const auto& value : values) out.push_back(value);
  return json::write(out);
}

// Whether a "submitted" post made at or after this availability already reached WaniKani.
Result<bool> answered_since(Statement& submitted, std::int64_t assignment_id, UtcTime available_at) {
  // The statement is prepared once in store_due_items and reused for every item, so it is reset
  // before each new binding.
  YARNO_TRY(submitted.reset());
  YARNO_TRY(submitted.bind_all(assignment_id));
  // Scans every submitted post of the assignment; a created_at that does not parse is skipped
  // rather than failing the sync. Example: with availability at 10:00, posts at 09:00 and 10:05
  // give true; a 09:00 post alone gives false, because it answered an earlier review.
  for (;;) {
    YARNO_TRY_ASSIGN(bool row, submitted.step());
    if (!row) return false;
    YARNO_TRY_ASSIGN(std::string created_at, submitted.column_text(0));
    auto created = parse_rfc3339(created_at);
    if (created && *created >= available_at) return true;
  }
}

// Both statements are prepared once and reused per item; list and segment fields are turned into
// JSON text before binding.
Status store_due_items(Connection& connection, const std::vector<provider::OfficialItem>& due,
                       const std::string& now_text) {
  YARNO_TRY_ASSIGN(Statement submitted, connection.prepare(
      "SELECT created_at FROM official_review_outbox WHERE assignment_id=?1 AND status='submitted'"));
  YARNO_TRY_ASSIGN(Statement upsert, connection.prepare(kUpsertAssignment));
  for (const provider::OfficialItem& item : due) {
    YARNO_TRY_ASSIGN(std::int64_t assignment_id, stored_id(item.assignment_id));
    YARNO_TRY_ASSIGN(std::int64_t subject_id, stored_id(item.subject_id));
    const std::string meanings = list_json(item.meanings);
    const std::string readings = list_json(item.readings);
    const std::string whitelist = list_json(item.auxiliary_whitelist);
    const std::string blacklist = list_json(item.auxiliary_blacklist);
    const std::string parts_of_speech = list_json(item.parts_of_speech);
    const std::string reading_groups = json::write(provider::reading_groups_json(item.reading_groups));
    const std::string meaning_mnemonic = json::write(provider::segments_json(item.meaning_mnemonic_segments));
    const std::string reading_mnemonic = json::write(provider::segments_json(item.reading_mnemonic_segments));
    const std::string meaning_hint = json::write(provider::segments_json(item.meaning_hint_segments));
    const std::string reading_hint = json::write(provider::segments_json(item.reading_hint_segments));
    // The parsed time is used only for the comparison with posts; the provider's own text is what
    // gets stored. A text that does not parse fails the whole sync.
    auto available_at = parse_rfc3339(item.available_at);
    if (!available_at) return AppError::ProviderUnavailable;

    YARNO_TRY_ASSIGN(bool answered, answered_since(submitted, assignment_id, *available_at));
    // Stays empty, which binds NULL and reopens the row the blanket close in sync_wanikani marked
    // completed, unless a post already answered this availability.
    std::optional<std::string> completed_locally_at;
    if (answered) completed_locally_at = now_text;

    // Without pronunciation audio both audio columns are bound as NULL.
    std::optional<std::string> audio_url;
    std::optional<std::string> audio_type;
    if (item.pronunciation_audio) {
      audio_url = item.pronunciation_audio->url;
      audio_type = item.pronunciation_audio->content_type;
    }
    YARNO_TRY(upsert.reset());
    // The uid uses the unsigned id's decimal text, which matches the stored signed id because
    // stored_id has already refused anything above the signed range.
    YARNO_TRY(upsert.bind_all("official-" + std::to_string(item.assignment_id), assignment_id, item.characters,
                              meanings, readings, item.available_at, completed_locally_at, item.requires_reading,
                              item.subject_type, subject_id, whitelist, blacklist,
                              static_cast<std::int64_t>(item.level), parts_of_speech, item.meaning_mnemonic,
                              item.reading_mnemonic, audio_url, audio_type, reading_groups, meaning_mnemonic,
                              reading_mnemonic, meaning_hint, reading_hint));
    YARNO_TRY(upsert.run());
  }
  return {};
}

Status store_study_materials(Connection& connection, const std::vector<provider::StudyMaterial>& materials) {
  // With no materials nothing is prepared or written.
  if (materials.empty()) return {};
  YARNO_TRY_ASSIGN(Statement upsert, connection.prepare(kUpsertStudyMaterial));
  for (const provider::StudyMaterial& material : materials) {
    YARNO_TRY_ASSIGN(std::int64_t id, stored_id(material.id));
    YARNO_TRY_ASSIGN(std::int64_t subject_id, stored_id(material.subject_id));
    // A hidden material's synonyms are not the learner's answers any more.
    const std::string synonyms = material.hidden ? std::string("[]") : list_json(material.meaning_synonyms);
    YARNO_TRY(upsert.reset());
    // The provider's update time is stored as given, without parsing.
    YARNO_TRY(upsert.bind_all(id, subject_id, material.subject_type, synonyms, material.hidden,
                              material.data_updated_at));
    YARNO_TRY(upsert.run());
  }
  return {};
}

Status store_catalog(Connection& connection, const std::vector<provider::WaniKaniCatalogItem>& catalog,
                     const std::string& now_text) {
  // The delete runs before the empty check, so an empty catalogue leaves no 'ja' catalogue rows at
  // all.
  YARNO_TRY(connection.execute("DELETE FROM wanikani_subject_catalog WHERE language_code='ja'"));
  if (catalog.empty()) return {};
  YARNO_TRY_ASSIGN(Statement insert, connection.prepare(kInsertCatalogItem));
  for (const provider::WaniKaniCatalogItem& item : catalog) {
    YARNO_TRY_ASSIGN(std::int64_t subject_id, stored_id(item.subject_id));
    YARNO_TRY_ASSIGN(std::int64_t assignment_id, stored_id(item.assignment_id));
    const std::string meanings = list_json(item.meanings);
    // Stored readings go through browse_wanikani_readings, so a kana-only vocabulary without
    // readings stores its characters as its one reading.
    const std::string readings = list_json(browse_wanikani_readings(item.subject_type, item.characters, item.readings));
    YARNO_TRY(insert.reset());
    YARNO_TRY(insert.bind_all(subject_id, assignment_id, item.subject_type, item.characters, meanings, readings,
                              static_cast<std::int64_t>(item.srs_stage), item.available_at, item.unlocked_at,
                              item.started_at, item.passed_at, item.burned_at, now_text));
    YARNO_TRY(insert.run());
  }
  return {};
}

// The outbox fields settle_ambiguous_posts needs to decide whether an uncertain post landed.
struct AmbiguousPost {
  std::string uid;
  std::int64_t assignment_id = 0;
  std::string created_at;
};

Result<std::vector<AmbiguousPost>> ambiguous_posts(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT uid,assignment_id,created_at FROM official_review_outbox WHERE status='ambiguous' ORDER BY id"));
  std::vector<AmbiguousPost> posts;
  for (;;) {
    YARNO_TRY_ASSIGN(bool row, query.step());
    if (!row) return posts;
    AmbiguousPost post;
    YARNO_TRY_ASSIGN(post.uid, query.column_text(0));
    YARNO_TRY_ASSIGN(post.assignment_id, query.column_int(1));
    YARNO_TRY_ASSIGN(post.created_at, query.column_text(2));
    posts.push_back(std::move(post));
  }
}

// A post whose outcome was uncertain counts as landed once WaniKani no longer lists its
// assignment as due, or lists it with an availability set after the post was made.
Status settle_ambiguous_posts(Connection& connection, const std::vector<provider::OfficialItem>& due,
                              const std::string& now_text) {
  YARNO_TRY_ASSIGN(std::vector<AmbiguousPost> posts, ambiguous_posts(connection));
  for (const AmbiguousPost& post : posts) {
    const provider::OfficialItem* listed = nullptr;
    for (const provider::OfficialItem& item : due) {
      // The `>= 0` test keeps a negative stored id, which the cast would turn into a very large
      // unsigned value, from matching a provider id.
      if (static_cast<std::uint64_t>(post.assignment_id) == item.assignment_id && post.assignment_id >= 0) {
        listed = &item;
        break;
      }
    }
    // An unlisted assignment counts as landed. A listed one counts only when both times parse and
    // the post predates the new availability. Example: a post at 10:05 with the assignment listed
    // at 14:00 has landed; listed at 09:00 it stays ambiguous, since the same review is still due.
    // An unreadable time also leaves the post ambiguous.
    bool landed = listed == nullptr;
    if (listed != nullptr) {
      auto created = parse_rfc3339(post.created_at);
      auto available = parse_rfc3339(listed->available_at);
      landed = created && available && *created < *available;
    }
    if (!landed) continue;
    // The status guard keeps a row that is no longer ambiguous from being rewritten.
    YARNO_TRY(connection.execute(
        "UPDATE official_review_outbox SET status='submitted',last_error=NULL WHERE uid=?1 AND status='ambiguous'",
        post.uid));
    // Only an unlisted assignment is marked completed; a listed one has a new review open and
    // keeps the state store_due_items gave it.
    if (listed == nullptr) {
      YARNO_TRY(connection.execute(
          "UPDATE wanikani_assignments SET completed_locally_at=?2 "
          "WHERE external_assignment_id=?1 AND language_code='ja'",
          post.assignment_id, now_text));
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> browse_wanikani_readings(std::string_view subject_type, std::string_view characters,
                                                  std::vector<std::string> readings) {
  if (subject_type == "kana_vocabulary" && readings.empty() && !text::trim(characters).empty())
    return {std::string(characters)};
  return readings;
}

Result<SyncReceipt> sync_wanikani(Database& database, const provider::OfficialSync& sync, UtcTime now) {
  // The count is checked before the transaction starts, so the later cast to uint32 for the
  // receipt and event cannot truncate.
  if (sync.due.size() > std::numeric_limits<std::uint32_t>::max()) return AppError::ProviderUnavailable;
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Result<SyncReceipt> {
    // Closes every official assignment. store_due_items then reopens only those still due, so an
    // assignment no longer due ends completed.
    YARNO_TRY(connection.execute(
        "UPDATE wanikani_assignments SET completed_locally_at=?1 WHERE source='official' AND language_code='ja'",
        now_text));
    YARNO_TRY(store_due_items(connection, sync.due, now_text));
    YARNO_TRY(store_character_image_addresses_tx(connection, sync.due));
    YARNO_TRY(store_study_materials(connection, sync.study_materials));
    if (sync.study_materials_cursor) {
      // The cursor must read as a time, but its original text is what gets stored.
      if (!parse_rfc3339(*sync.study_materials_cursor)) return AppError::ProviderUnavailable;
      YARNO_TRY(connection.execute(kUpsertSyncState, "study_materials", *sync.study_materials_cursor));
    }
    YARNO_TRY(store_catalog(connection, sync.catalog, now_text));
    // Mastery uses the catalogue that was just stored, evaluated at the same `now` as the rest of
    // the sync.
    YARNO_TRY(apply_wanikani_mastery(connection, sync.catalog, now));
    YARNO_TRY(settle_ambiguous_posts(connection, sync.due, now_text));
    YARNO_TRY(connection.execute(kUpsertSyncState, "due_assignments", now_text));
    const auto imported = static_cast<std::uint32_t>(sync.due.size());
    // The properties JSON is built by hand; the count is plain digits, so nothing in it needs
    // escaping.
    YARNO_TRY(connection.execute(
        "INSERT INTO activity_events(uid,event_type,scheduling_owner,subject_uid,occurred_at,properties_json,"
        "language_code) VALUES(?1,'wanikani_sync','wanikani',NULL,?2,?3,'ja')",
        new_uid_v7(), now_text, R"({"items":)" + std::to_string(imported) + "}"));
    return SyncReceipt{imported, now_text};
  });
}

Result<std::optional<std::string>> study_materials_cursor(Database& database) {
  // A plain read on a connection, with no transaction; a missing stream row gives an empty
  // optional.
  return database.with_connection([](Connection& connection) -> Result<std::optional<std::string>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(
        "SELECT last_success_at FROM provider_sync_state WHERE stream='study_materials'"));
    YARNO_TRY_ASSIGN(bool row, query.step());
    if (!row) return std::optional<std::string>();
    // column_text refuses NULL: the sync never writes one, so a NULL is damage.
    YARNO_TRY_ASSIGN(std::string cursor, query.column_text(0));
    return std::optional<std::string>(std::move(cursor));
  });
}

}  // namespace yarno::database
