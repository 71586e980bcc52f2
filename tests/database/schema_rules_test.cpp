// The rules the schema enforces on its own: checks, unique indexes, foreign key actions and
// append-only or correction-only triggers. Each case runs one statement that the rule lets
// through and one that it stops, with the message the caller sees.

#include "database_test_support.hpp"

namespace yarno::database {
namespace {

// A small world: one card with a review, an observation and media; one local episode linked
// to an anime episode of a series with an AniList link; an open and an ended playback
// attempt with a completion; a study-time segment with its anime context.
constexpr const char* kWorld = R"sql(
INSERT INTO subtitle_sessions(uid, title, started_at) VALUES ('s1', 'Ep 1', '2026-01-01T00:00:00Z');
INSERT INTO immersion_episodes(uid, display_title, media_path, created_at, updated_at) VALUES
  ('e1', 'Ep 1', '/a.mkv', 't', 't'), ('e2', 'Ep 2', '/b.mkv', 't', 't');
INSERT INTO native_cards(uid, prompt, reading, answer, due_at, created_at, deck_uid) VALUES
  ('c1', '猫', 'ねこ', 'cat', 't', 't', '00000000-0000-4000-8000-000000000001'),
  ('c2', '犬', 'いぬ', 'dog', 't', 't', '00000000-0000-4000-8000-000000000001'),
  ('c3', '鳥', 'とり', 'bird', 't', 't', '00000000-0000-4000-8000-000000000001');
INSERT INTO native_review_events(uid, card_uid, attempt_uid, rating, reviewed_at, after_json)
  VALUES ('rev1', 'c1', 'att1', 'good', 't', '{}');
INSERT INTO native_wanikani_mastery_observations(uid, card_uid, subject_id, assignment_id, subject_type,
  observed_srs_stage, applied, mapping_version, observed_at) VALUES ('obs1', 'c2', 1, 2, 'vocabulary', 5, 1, 1, 't');
INSERT INTO native_wanikani_mastery(card_uid, subject_id, assignment_id, subject_type, highest_srs_stage,
  mapping_version, provider_memory_json, synced_at) VALUES ('c3', 1, 3, 'vocabulary', 5, 1, '{}', 't');
INSERT INTO native_card_sources(card_uid, source_type, episode_uid, episode_title, cue_start_ms, cue_end_ms, created_at)
  VALUES ('c3', 'episode', 'e1', 'Ep 1', 0, 1000, 't');
INSERT INTO native_card_media_attachments(uid, card_uid, kind, file_path, content_type, source_episode_uid,
  source_session_uid, cue_start_ms, cue_end_ms, created_at)
  VALUES ('m1', 'c3', 'episode_audio', 'x.wav', 'audio/wav', 'e1', 's1', 0, 1000, 't');
INSERT INTO activity_events(uid, event_type, occurred_at, properties_json) VALUES ('ev1', 'native_review', 't', '{}');
INSERT INTO anime_series(uid, display_title, language_code, created_at, updated_at) VALUES
  ('a1', 'Series', 'ja', 't', 't'), ('a2', 'Other', 'ja', 't', 't');
INSERT INTO anime_episodes(uid, series_uid, season_number, episode_number, episode_kind, language_code, created_at, updated_at)
  VALUES ('ae1', 'a1', 1, '1', 'regular', 'ja', 't', 't');
INSERT INTO anime_episode_media_links(immersion_episode_uid, anime_episode_uid, match_provenance, created_at, updated_at)
  VALUES ('e1', 'ae1', 'user_confirmed', 't', 't'), ('e2', 'ae1', 'automatic', 't', 't');
INSERT INTO anime_series_provider_links(uid, series_uid, provider_key, provider_media_id, link_state, match_provenance,
  created_at, confirmed_at) VALUES ('l1', 'a1', 'anilist', '101', 'confirmed', 'user_confirmed', 't', 't');
INSERT INTO anime_characters(uid, series_uid, display_name, language_code, created_at, updated_at)
  VALUES ('ch1', 'a1', 'Bob', 'ja', 't', 't');
INSERT INTO anime_character_provider_links(uid, character_uid, provider_key, provider_character_id, link_state,
  match_provenance, created_at) VALUES ('cl1', 'ch1', 'anilist', '7', 'proposed', 'automatic', 't');
INSERT INTO anime_playback_attempts(uid, anime_episode_uid, immersion_episode_uid, started_at, last_observed_at)
  VALUES ('p_open', 'ae1', 'e1', '2026-01-01T10:00:00Z', '2026-01-01T10:01:00+00:00');
INSERT INTO anime_playback_attempts(uid, anime_episode_uid, immersion_episode_uid, started_at, last_observed_at,
  duration_ms, covered_ms, ended_at, ended_reason)
  VALUES ('p_ended', 'ae1', 'e1', '2026-01-01T09:00:00Z', '2026-01-01T09:20:00Z', 1440000, 1400000,
          '2026-01-01T09:20:00Z', 'eof');
INSERT INTO anime_episode_completions(uid, anime_episode_uid, playback_attempt_uid, completed_at, completion_reason)
  VALUES ('comp1', 'ae1', 'p_ended', '2026-01-01T09:20:00Z', 'eof');
INSERT INTO study_time_segments(uid, activity, started_at, last_active_at) VALUES ('seg1', 'immersion', 't1', 't2');
INSERT INTO study_time_segment_anime_context(segment_uid, anime_series_uid, anime_episode_uid, series_title,
  episode_title, season_number, episode_number, episode_kind, created_at)
  VALUES ('seg1', 'a1', 'ae1', 'Series', 'Ep 1', 1, '1', 'regular', '2026-01-01T00:00:00Z');
)sql";

// One schema rule, checked in two steps. The passing SQL runs and must succeed; then the failing
// SQL must be refused with a Database error whose detail contains message. Either SQL may hold
// several statements separated by semicolons, as some cases do.
struct RuleCase {
  // The rule text is only a label. check hands it to SCOPED_TRACE so that a failure names its
  // case; it is never matched against anything the database reports.
  const char* rule;
  // Rows written here are visible to failing, because both run in the same savepoint. Several
  // cases rely on this, such as the undo inserted as 'u1' and then updated.
  const char* passing;  // runs first and must succeed
  const char* failing;  // then must fail
  // Matched with find, so any substring of the detail works. Cases use a trigger's own text or
  // SQLite's 'UNIQUE constraint failed' prefix, with or without the column list.
  const char* message;  // a part of the failure's message
};

// SetUp builds database_ for each test from memory_database() and then loads kWorld, so no test
// sees rows that another test wrote.
class SchemaRules : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = testing::memory_database();
    // Stops the test if no database came back, before with_connection is called on it.
    ASSERT_TRUE(database_);
    // The lambda returns {}, an ok Status, so this assertion fails only if with_connection itself
    // reports failure.
    ASSERT_TRUE(database_->with_connection([](Connection& connection) -> Status {
      // kWorld runs as one multi-statement string. Later rows refer to earlier ones, such as an
      // episode to its series or a completion to p_ended. Since foreign keys are enforced (see the
      // review-event case), the order of its statements matters.
      testing::exec_ok(connection, kWorld);
      return {};
    }).ok());
  }

  // Each case runs inside its own savepoint, which is rolled back afterwards. Every case therefore
  // starts from the kWorld state, whatever earlier cases changed, and the order of the vector does
  // not affect the outcome.
  void check(const std::vector<RuleCase>& cases) {
    ASSERT_TRUE(database_->with_connection([&](Connection& connection) -> Status {
      for (const RuleCase& c : cases) {
        // Attaches the rule text to every failure reported in this iteration, since all cases
        // share one loop.
        SCOPED_TRACE(c.rule);
        // Marks the kWorld state so that both statements below can be undone together.
        testing::exec_ok(connection, "SAVEPOINT rule_case");
        // A failure here is reported but does not end the case; the failing statement still runs
        // afterwards.
        Status passing = connection.exec(c.passing);
        EXPECT_TRUE(passing.ok()) << passing.error().detail();
        // Runs after passing, inside the same savepoint, so it sees whatever passing wrote.
        Status failing = connection.exec(c.failing);
        EXPECT_FALSE(failing.ok());
        if (!failing.ok()) {
          // Constraint failures and trigger refusals are both expected to surface as
          // AppError::Database. The detail check below tells which rule fired.
          EXPECT_EQ(failing.error(), AppError::Database);
          // The full detail is printed on a mismatch, so a refusal by a different rule, say a
          // CHECK instead of the expected trigger, can be seen.
          EXPECT_NE(failing.error().detail().find(c.message), std::string::npos) << failing.error().detail();
        }
        // ROLLBACK TO undoes both statements but leaves the savepoint open. RELEASE then drops it,
        // so savepoints do not pile up one per case.
        testing::exec_ok(connection, "ROLLBACK TO rule_case; RELEASE rule_case");
      }
      return {};
    }).ok());
  }

  std::shared_ptr<Database> database_;
};

// Each trigger is probed first with a write it allows, such as a new row or a permitted column, or
// with SELECT 1 as a no-op where nothing needs setting up. Then comes the update or delete it
// refuses.
TEST_F(SchemaRules, AppendOnlyHistoryTriggers) {
  // kWorld holds no undo, so both undo cases insert 'u1' first. A second undo for comp1 is stopped
  // by a unique index, not a trigger. p_open may move last_observed_at and covered_ms but not
  // started_at; once passing ends it, even covered_ms is refused. Renaming seg1 to seg9 passes
  // because its context row follows the new uid, while editing the context itself is refused.
  // Changing provider_link_uid from NULL to 'l1' is refused too.
  check({
      {"native_reviews_no_update",
       "INSERT INTO native_review_events(uid, card_uid, attempt_uid, rating, reviewed_at, after_json) "
       "VALUES ('rev2', 'c1', 'att2', 'easy', 't', '{}')",
       "UPDATE native_review_events SET rating='again' WHERE uid='rev1'", "native reviews are append-only"},
      {"native_reviews_no_delete", "SELECT 1", "DELETE FROM native_review_events WHERE uid='rev1'",
       "native reviews are append-only"},
      {"activity_events_no_update",
       "INSERT INTO activity_events(uid, event_type, occurred_at, properties_json) VALUES ('ev2', 'x', 't', '[]')",
       "UPDATE activity_events SET event_type='y' WHERE uid='ev1'", "activity is append-only"},
      {"activity_events_no_delete", "SELECT 1", "DELETE FROM activity_events", "activity is append-only"},
      {"native_wanikani_observations_no_update", "SELECT 1",
       "UPDATE native_wanikani_mastery_observations SET applied=0", "provider mastery observations are append-only"},
      {"native_wanikani_observations_no_delete", "SELECT 1", "DELETE FROM native_wanikani_mastery_observations",
       "provider mastery observations are append-only"},
      {"anime_episode_completions_no_update", "SELECT 1",
       "UPDATE anime_episode_completions SET completion_reason='manual'", "episode completions are append-only"},
      {"anime_episode_completions_no_delete", "SELECT 1", "DELETE FROM anime_episode_completions",
       "episode completions are append-only"},
      {"anime_episode_completion_undos_no_update",
       "INSERT INTO anime_episode_completion_undos(uid, completion_uid, anime_episode_uid, undone_at, reason) "
       "VALUES ('u1', 'comp1', 'ae1', '2026-01-02T00:00:00+00:00', 'manual_undo')",
       "UPDATE anime_episode_completion_undos SET undone_at='2026-01-03T00:00:00Z'",
       "episode completion undos are append-only"},
      {"anime_episode_completion_undos_no_delete",
       "INSERT INTO anime_episode_completion_undos(uid, completion_uid, anime_episode_uid, undone_at, reason) "
       "VALUES ('u1', 'comp1', 'ae1', '2026-01-02T00:00:00Z', 'manual_undo')",
       "DELETE FROM anime_episode_completion_undos", "episode completion undos are append-only"},
      {"one undo per completion",
       "INSERT INTO anime_episode_completion_undos(uid, completion_uid, anime_episode_uid, undone_at, reason) "
       "VALUES ('u1', 'comp1', 'ae1', '2026-01-02T00:00:00Z', 'manual_undo')",
       "INSERT INTO anime_episode_completion_undos(uid, completion_uid, anime_episode_uid, undone_at, reason) "
       "VALUES ('u2', 'comp1', 'ae1', '2026-01-02T00:00:00Z', 'manual_undo')",
       "UNIQUE constraint failed: anime_episode_completion_undos.completion_uid"},
      {"anime_playback_attempts_no_identity_update",
       "UPDATE anime_playback_attempts SET last_observed_at='2026-01-01T10:05:00Z', covered_ms=300000 WHERE uid='p_open'",
       "UPDATE anime_playback_attempts SET started_at='2026-01-01T09:59:00Z' WHERE uid='p_open'",
       "playback attempt identity is immutable"},
      {"anime_playback_attempts_no_update_after_end",
       "UPDATE anime_playback_attempts SET ended_at='2026-01-01T10:02:00Z', ended_reason='stopped' WHERE uid='p_open'",
       "UPDATE anime_playback_attempts SET covered_ms=1 WHERE uid='p_open'", "ended playback attempts are append-only"},
      {"anime_playback_attempts_no_delete", "SELECT 1", "DELETE FROM anime_playback_attempts WHERE uid='p_open'",
       "playback attempts are append-only"},
      {"study_time_segment_anime_context_no_update: a segment's new uid carries its context along",
       "UPDATE study_time_segments SET uid='seg9' WHERE uid='seg1'",
       "UPDATE study_time_segment_anime_context SET series_title='Renamed'", "study time anime context is immutable"},
      {"study_time_segment_anime_context_no_update: a NULL link counts as a value", "SELECT 1",
       "UPDATE study_time_segment_anime_context SET provider_link_uid='l1'", "study time anime context is immutable"},
      {"study_time_segment_anime_context_no_delete", "SELECT 1", "DELETE FROM study_time_segment_anime_context",
       "study time anime context is immutable"},
  });
}

// Links can be superseded but not otherwise edited. The uniqueness rules weigh only active links:
// once l1 is superseded, a new a1/anilist link goes in.
TEST_F(SchemaRules, CorrectionOnlyLinksAndMatches) {
  // e2's automatic link can be raised to user_confirmed, but e1's confirmed link cannot drop to
  // automatic. superseded_at can be set once; a second value is refused. After l1 is superseded,
  // l2 becomes the active link and the proposed l3 collides with it. 'mal' 101 goes in for a2, but
  // 'anilist' 101 is refused because l1 holds it for a1. 'confirmed' with 'automatic' fails, as
  // does the key 'AniList'. 'BOB' under a2 passes; 'bOB' under a1 clashes with 'Bob'.
  check({
      {"automatic matches cannot replace user-confirmed links",
       "UPDATE anime_episode_media_links SET match_provenance='user_confirmed' WHERE immersion_episode_uid='e2'",
       "UPDATE anime_episode_media_links SET match_provenance='automatic' WHERE immersion_episode_uid='e1'",
       "automatic matches cannot replace user-confirmed anime episode links"},
      {"a link is superseded once",
       "UPDATE anime_series_provider_links SET superseded_at='2026-02-01T00:00:00Z' WHERE uid='l1'",
       "UPDATE anime_series_provider_links SET superseded_at='2026-03-01T00:00:00Z' WHERE uid='l1'",
       "anime provider links are correction-only"},
      {"no other column of a series link changes", "SELECT 1",
       "UPDATE anime_series_provider_links SET confidence=0.5 WHERE uid='l1'", "anime provider links are correction-only"},
      {"the provider entry of a link never changes", "SELECT 1",
       "UPDATE anime_series_provider_links SET provider_media_id='102' WHERE uid='l1'",
       "anime provider links are correction-only"},
      {"one active link per series and provider",
       "UPDATE anime_series_provider_links SET superseded_at='t' WHERE uid='l1';"
       "INSERT INTO anime_series_provider_links(uid, series_uid, provider_key, provider_media_id, link_state, "
       "match_provenance, created_at, confirmed_at) VALUES ('l2', 'a1', 'anilist', '102', 'confirmed', 'user_confirmed', 't', 't')",
       "INSERT INTO anime_series_provider_links(uid, series_uid, provider_key, provider_media_id, link_state, "
       "match_provenance, created_at) VALUES ('l3', 'a1', 'anilist', '103', 'proposed', 'automatic', 't')",
       "UNIQUE constraint failed: anime_series_provider_links.series_uid, anime_series_provider_links.provider_key"},
      {"a provider entry is actively linked to one series",
       "INSERT INTO anime_series_provider_links(uid, series_uid, provider_key, provider_media_id, link_state, "
       "match_provenance, created_at) VALUES ('l2', 'a2', 'anilist', '999', 'proposed', 'automatic', 't')",
       "INSERT INTO anime_series_provider_links(uid, series_uid, provider_key, provider_media_id, link_state, "
       "match_provenance, created_at) VALUES ('l3', 'a2', 'mal', '101', 'proposed', 'automatic', 't');"
       "INSERT INTO anime_series_provider_links(uid, series_uid, provider_key, provider_media_id, link_state, "
       "match_provenance, created_at) VALUES ('l4', 'a2', 'anilist', '101', 'proposed', 'automatic', 't')",
       "UNIQUE constraint failed"},
      {"link state and provenance agree",
       "INSERT INTO anime_series_provider_links(uid, series_uid, provider_key, provider_media_id, link_state, "
       "match_provenance, confidence, created_at) VALUES ('l2', 'a2', 'anilist', '5', 'proposed', 'automatic', 1.0, 't')",
       "INSERT INTO anime_series_provider_links(uid, series_uid, provider_key, provider_media_id, link_state, "
       "match_provenance, created_at) VALUES ('l3', 'a2', 'anilist', '6', 'confirmed', 'automatic', 't')",
       "CHECK constraint failed"},
      {"provider keys and ids are plain",
       "INSERT INTO anime_series_provider_links(uid, series_uid, provider_key, provider_media_id, link_state, "
       "match_provenance, created_at) VALUES ('l2', 'a2', 'my_site2', 'id with ~ and space', 'proposed', 'automatic', 't')",
       "INSERT INTO anime_series_provider_links(uid, series_uid, provider_key, provider_media_id, link_state, "
       "match_provenance, created_at) VALUES ('l3', 'a2', 'AniList', '6', 'proposed', 'automatic', 't')",
       "CHECK constraint failed"},
      {"character links are correction-only",
       "UPDATE anime_character_provider_links SET superseded_at='t' WHERE uid='cl1'",
       "UPDATE anime_character_provider_links SET provider_character_id='8' WHERE uid='cl1'",
       "anime provider links are correction-only"},
      {"one active link per character and provider", "SELECT 1",
       "INSERT INTO anime_character_provider_links(uid, character_uid, provider_key, provider_character_id, link_state, "
       "match_provenance, created_at) VALUES ('cl2', 'ch1', 'anilist', '8', 'proposed', 'automatic', 't')",
       "UNIQUE constraint failed"},
      {"character names are unique per series without regard to case",
       "INSERT INTO anime_characters(uid, series_uid, display_name, language_code, created_at, updated_at) "
       "VALUES ('ch2', 'a2', 'BOB', 'ja', 't', 't')",
       "INSERT INTO anime_characters(uid, series_uid, display_name, language_code, created_at, updated_at) "
       "VALUES ('ch3', 'a1', 'bOB', 'ja', 't', 't')",
       "UNIQUE constraint failed"},
  });
}

// Where the rule has a range, the passing statement sits on its edge and the failing one steps
// just past it. n3 omits language_code and still collides with n1 ('ja'), not with n2 ('ko').
// 'Default' goes in under 'en', while 'DEFAULT' clashes under 'ja'.
TEST_F(SchemaRules, ValueChecks) {
  // 32,767 x's between two quote characters make a JSON string of 32,769 bytes, one past the
  // 32,768 the case name gives as the limit. '{}' at 2 bytes is the lower edge, and the one-byte
  // '1' case below goes under it.
  const std::string big_snapshot = "\"" + std::string(32767, 'x') + "\"";  // 32,769 bytes
  // The check vector keeps only snapshot_sql.c_str(), so this string must stay alive until check()
  // returns, which it does as a local of the test.
  const std::string snapshot_sql =
      "INSERT INTO anime_provider_media_snapshots(uid, provider_key, provider_media_id, snapshot_json, fetched_at) "
      "VALUES ('sn2', 'anilist', '2', '" + big_snapshot + "', 't')";
  // '12.5' is accepted but '12.50' is refused. p_open started at 10:00Z. '11:00+01:00' is 10:00Z,
  // equal to the start and allowed, while '10:30+01:00' is 09:30Z, before it. 5 cards add up as 4
  // imported plus 1 skipped, but 3 plus 1 do not. '#ABCdeg' fails on its last character. Batch
  // size 100 passes and 101 fails. The seven-character 'zh-hant' passes, while 'j' is refused.
  check({
      {"episode numbers are canonical decimals",
       "INSERT INTO anime_episodes(uid, series_uid, season_number, episode_number, episode_kind, language_code, "
       "created_at, updated_at) VALUES ('x1', 'a1', 1, '0', 'regular', 'ja', 't', 't'), "
       "('x2', 'a1', 1, '12', 'regular', 'ja', 't', 't'), ('x3', 'a1', 1, '12.5', 'special', 'ja', 't', 't')",
       "INSERT INTO anime_episodes(uid, series_uid, season_number, episode_number, episode_kind, language_code, "
       "created_at, updated_at) VALUES ('x4', 'a1', 1, '12.50', 'regular', 'ja', 't', 't')",
       "CHECK constraint failed"},
      {"one episode per series, season, number and kind", "SELECT 1",
       "INSERT INTO anime_episodes(uid, series_uid, season_number, episode_number, episode_kind, language_code, "
       "created_at, updated_at) VALUES ('x1', 'a1', 1, '1', 'regular', 'ja', 't', 't')",
       "UNIQUE constraint failed"},
      {"snapshots are JSON of 2 to 32,768 bytes",
       "INSERT INTO anime_provider_media_snapshots(uid, provider_key, provider_media_id, snapshot_json, fetched_at) "
       "VALUES ('sn1', 'anilist', '1', '{}', 't')",
       snapshot_sql.c_str(), "CHECK constraint failed"},
      {"one snapshot per provider entry",
       "INSERT INTO anime_provider_media_snapshots(uid, provider_key, provider_media_id, snapshot_json, fetched_at) "
       "VALUES ('sn1', 'anilist', '1', '{}', 't')",
       "INSERT INTO anime_provider_media_snapshots(uid, provider_key, provider_media_id, snapshot_json, fetched_at) "
       "VALUES ('sn2', 'anilist', '1', '[]', 't')",
       "UNIQUE constraint failed"},
      {"settings rows keep to their values",
       "UPDATE reading_font_settings SET font='mincho'; UPDATE ai_explanation_settings SET language='japanese'",
       "UPDATE reading_font_settings SET font='Mincho'", "CHECK constraint failed"},
      {"overlay colours are six hex digits of either case",
       "UPDATE subtitle_overlay_settings SET known_color='#ABCdef'",
       "UPDATE subtitle_overlay_settings SET known_color='#ABCdeg'", "CHECK constraint failed"},
      {"official batches hold 1 to 100",
       "UPDATE official_review_settings SET batch_size=100, ordering='subjectType'",
       "UPDATE official_review_settings SET batch_size=101", "CHECK constraint failed"},
      {"a one-byte snapshot is refused", "SELECT 1",
       "INSERT INTO anime_provider_media_snapshots(uid, provider_key, provider_media_id, snapshot_json, fetched_at) "
       "VALUES ('sn3', 'anilist', '3', '1', 't')",
       "CHECK constraint failed"},
      {"playback observations do not precede the start (across time forms)",
       "UPDATE anime_playback_attempts SET last_observed_at='2026-01-01T11:00:00+01:00' WHERE uid='p_open'",
       "UPDATE anime_playback_attempts SET last_observed_at='2026-01-01T10:30:00+01:00' WHERE uid='p_open'",
       "CHECK constraint failed"},
      {"an end needs its reason", "SELECT 1",
       "UPDATE anime_playback_attempts SET ended_at='2026-01-01T10:02:00Z' WHERE uid='p_open'", "CHECK constraint failed"},
      {"coverage never exceeds the duration",
       "UPDATE anime_playback_attempts SET duration_ms=1000, covered_ms=1000 WHERE uid='p_open'",
       "UPDATE anime_playback_attempts SET covered_ms=1001 WHERE uid='p_open'", "CHECK constraint failed"},
      {"episode audio is WAV",
       "INSERT INTO native_card_media_attachments(uid, card_uid, kind, file_path, content_type, image_side, created_at) "
       "VALUES ('m2', 'c1', 'card_image', 'a.png', 'image/png', 'prompt', 't')",
       "INSERT INTO native_card_media_attachments(uid, card_uid, kind, file_path, content_type, source_episode_uid, "
       "source_session_uid, cue_start_ms, cue_end_ms, created_at) "
       "VALUES ('m3', 'c1', 'episode_audio', 'x.mp3', 'audio/mpeg', 'e1', 's1', 0, 10, 't')",
       "CHECK constraint failed"},
      {"card images name their side", "SELECT 1",
       "INSERT INTO native_card_media_attachments(uid, card_uid, kind, file_path, content_type, created_at) "
       "VALUES ('m4', 'c1', 'card_image', 'a.png', 'image/png', 't')",
       "CHECK constraint failed"},
      {"one active default deck per language",
       "UPDATE native_decks SET archived_at='t';"
       "INSERT INTO native_decks(uid, name, is_default, created_at, language_code) VALUES ('d2', 'Main', 1, 't', 'ja')",
       "INSERT INTO native_decks(uid, name, is_default, created_at, language_code) VALUES ('d3', 'Other', 1, 't', 'ja')",
       "UNIQUE constraint failed"},
      {"active deck names are unique without regard to case",
       "INSERT INTO native_decks(uid, name, created_at, language_code) VALUES ('d2', 'Default', 't', 'en')",
       "INSERT INTO native_decks(uid, name, created_at, language_code) VALUES ('d3', 'DEFAULT', 't', 'ja')",
       "UNIQUE constraint failed"},
      {"package import counts add up",
       "INSERT INTO anki_package_imports(uid, deck_name, source_card_count, imported_card_count, "
       "skipped_duplicate_count, image_count, created_at) VALUES ('i1', 'Deck', 5, 4, 1, 0, 't')",
       "INSERT INTO anki_package_imports(uid, deck_name, source_card_count, imported_card_count, "
       "skipped_duplicate_count, image_count, created_at) VALUES ('i2', 'Deck', 5, 3, 1, 0, 't')",
       "CHECK constraint failed"},
      {"notes are unique per language and content",
       "INSERT INTO imported_notes(uid, source, expression, reading, meaning, created_at, language_code) VALUES "
       "('n1', 'anki_tsv', 'a', 'b', 'c', 't', 'ja'), ('n2', 'anki_apkg', 'a', 'b', 'c', 't', 'ko')",
       "INSERT INTO imported_notes(uid, source, expression, reading, meaning, created_at) "
       "VALUES ('n3', 'anki_apkg', 'a', 'b', 'c', 't')",
       "UNIQUE constraint failed"},
      {"segments do not end before they start",
       "INSERT INTO study_time_segments(uid, activity, started_at, last_active_at) VALUES ('seg2', 'wanikani', 'a', 'a')",
       "INSERT INTO study_time_segments(uid, activity, started_at, last_active_at) VALUES ('seg3', 'wanikani', 'b', 'a')",
       "CHECK constraint failed"},
      {"card sources end after they start",
       "INSERT INTO native_card_sources(card_uid, source_type, episode_uid, episode_title, cue_start_ms, created_at) "
       "VALUES ('c1', 'episode', 'e1', 'Ep 1', 0, 't')",
       "INSERT INTO native_card_sources(card_uid, source_type, episode_uid, episode_title, cue_start_ms, cue_end_ms, "
       "created_at) VALUES ('c2', 'episode', 'e1', 'Ep 1', 10, 10, 't')",
       "CHECK constraint failed"},
      {"WaniKani rows are Japanese",
       "INSERT INTO wanikani_assignments(uid, source, characters, meaning, reading, available_at) "
       "VALUES ('w1', 'official', '猫', 'cat', '[]', 't')",
       "INSERT INTO wanikani_assignments(uid, source, characters, meaning, reading, available_at, language_code) "
       "VALUES ('w2', 'official', '犬', 'dog', '[]', 't', 'en')",
       "CHECK constraint failed"},
      {"study languages are 2 to 16 characters",
       "INSERT INTO native_cards(uid, prompt, reading, answer, due_at, created_at, language_code) "
       "VALUES ('c9', 'a', 'b', 'c', 't', 't', 'zh-hant')",
       "INSERT INTO native_cards(uid, prompt, reading, answer, due_at, created_at, language_code) "
       "VALUES ('c10', 'a', 'b', 'c', 't', 't', 'j')",
       "CHECK constraint failed"},
      {"outbox rows name a known status",
       "INSERT INTO anime_provider_progress_outbox(uid, provider_key, provider_link_uid, completion_uid, "
       "anime_episode_uid, intent_type, season_number, episode_number, episode_kind, status, created_at, updated_at) "
       "VALUES ('o1', 'anilist', 'l1', 'comp1', 'ae1', 'episode_completed', 1, '1', 'regular', 'needs_user_action', 't', 't')",
       "UPDATE anime_provider_progress_outbox SET status='done'", "CHECK constraint failed"},
      {"one outbox intent per completion",
       "INSERT INTO anime_provider_progress_outbox(uid, provider_key, provider_link_uid, completion_uid, "
       "anime_episode_uid, intent_type, season_number, episode_number, episode_kind, status, created_at, updated_at) "
       "VALUES ('o1', 'anilist', 'l1', 'comp1', 'ae1', 'episode_completed', 1, '1', 'regular', 'pending', 't', 't')",
       "INSERT INTO anime_provider_progress_outbox(uid, provider_key, provider_link_uid, completion_uid, "
       "anime_episode_uid, intent_type, season_number, episode_number, episode_kind, status, created_at, updated_at) "
       "VALUES ('o2', 'anilist', 'l1', 'comp1', 'ae1', 'episode_completed', 1, '1', 'regular', 'pending', 't', 't')",
       "UNIQUE constraint failed"},
      {"cooldowns hold real times",
       "INSERT INTO anime_provider_progress_cooldowns(provider_key, next_attempt_at, updated_at) "
       "VALUES ('anilist', '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00.123Z')",
       "INSERT INTO anime_provider_progress_cooldowns(provider_key, next_attempt_at, updated_at) "
       "VALUES ('other', 'soon', '2026-01-01T00:00:00Z')",
       "CHECK constraint failed"},
  });
}

// More rows, one in each table that the world above leaves empty.
constexpr const char* kMoreRows = R"sql(
INSERT INTO wanikani_assignments(uid, external_assignment_id, source, characters, meaning, reading, available_at)
  VALUES ('w1', 1, 'official', '猫', 'cat', '["ねこ"]', 't');
INSERT INTO review_attempts(uid, owner, subject_uid, question, expires_at) VALUES ('ra1', 'wanikani', 'w1', 'meaning', 't');
INSERT INTO official_review_progress(attempt_uid) VALUES ('ra1');
INSERT INTO official_review_outbox(uid, assignment_id, incorrect_meaning, incorrect_reading, created_at, status)
  VALUES ('ob1', 1, 0, 0, 't', 'pending');
INSERT INTO wanikani_study_materials(subject_id, subject_type, meaning_synonyms_json, hidden, provider_updated_at)
  VALUES (1, 'kanji', '[]', 0, 't');
INSERT INTO wanikani_subject_catalog(subject_id, assignment_id, subject_type, characters, meanings_json, srs_stage, synced_at)
  VALUES (1, 1, 'kanji', '猫', '[]', 1, 't');
INSERT INTO official_review_sessions(uid, batch_size, ordering, started_at) VALUES ('ors1', 10, 'available', 't');
INSERT INTO official_review_session_items(session_uid, subject_uid, position) VALUES ('ors1', 'w1', 0);
INSERT INTO official_review_session_prompts(session_uid, subject_uid, question, position) VALUES ('ors1', 'w1', 'meaning', 0);
INSERT INTO study_time_sync_state(account_id, cursor) VALUES ('acct', 0);
INSERT INTO immersion_scenes(uid, session_uid, start_ms, end_ms, updated_at) VALUES ('sc1', 's1', 0, 10, 't');
INSERT INTO immersion_card_intents(uid, session_uid, cue_start_ms, expression, context, status, created_at)
  VALUES ('i1', 's1', 100, '猫', '猫だ', 'pending', 't');
INSERT INTO subtitle_card_reservations(uid, episode_uid, session_uid, cue_start_ms, cue_end_ms, cue_text, expression,
  reading, meaning, include_audio, created_at) VALUES ('r1', 'e1', 's1', 0, 10, 'c', 'e', 'r', 'm', 1, 't');
INSERT INTO native_card_media_attachments(uid, card_uid, kind, file_path, content_type, image_side, created_at)
  VALUES ('img1', 'c1', 'card_image', 'a.png', 'image/png', 'prompt', 't');
INSERT INTO anki_package_imports(uid, deck_name, source_card_count, imported_card_count, skipped_duplicate_count,
  image_count, created_at) VALUES ('imp1', 'Deck', 4, 4, 0, 0, 't');
INSERT INTO imported_notes(uid, source, expression, reading, meaning, created_at) VALUES ('n1', 'anki_tsv', 'a', 'b', 'c', 't');
INSERT INTO native_deck_media_cleanup(deck_uid, language_code, file_path, created_at)
  VALUES ('00000000-0000-4000-8000-000000000001', 'ja', 'x.png', 't');
INSERT INTO anime_character_aliases(character_uid, alias, source, created_at) VALUES ('ch1', 'Bobby', 'provider', 't');
INSERT INTO anime_provider_progress_outbox(uid, provider_key, provider_link_uid, completion_uid, anime_episode_uid,
  intent_type, season_number, episode_number, episode_kind, status, created_at, updated_at)
  VALUES ('po1', 'anilist', 'l1', 'comp1', 'ae1', 'episode_completed', 1, '1', 'regular', 'pending', 't', 't');
)sql";

// One statement per checked column, with `$` standing for a value that the check lets through
// and then for one that it stops.
struct ColumnCheck {
  // The statement may hold '$' several times and several statements separated by ';'. Every '$'
  // receives the same value.
  const char* statement;
  // good and bad are SQL text, not plain values: strings carry their own quotes, and some are
  // expressions. printf('%.*c', 2000, 'x') makes SQLite produce 2000 'x' characters.
  const char* good;
  // Must be refused by a CHECK constraint in particular, since only that message is accepted
  // below.
  const char* bad;
};

// Replaces only the first '$'. The callers loop until none remain, so the anki_package_imports
// case sets both counts to 10001. The statement must contain a '$'; otherwise find gives npos and
// replace throws std::out_of_range.
std::string with_value(std::string statement, const char* value) {
  statement.replace(statement.find('$'), 1, value);
  return statement;
}

// Several statements are UPDATEs with no WHERE clause. An UPDATE that matches no row succeeds
// whatever the value, so kMoreRows gives each otherwise empty table one row for the bad value to
// land on.
TEST_F(SchemaRules, EveryCheckedColumnStopsValuesOutsideItsRule) {
  // Values sit on the edges of their ranges: learning_step_index 32 against 33, level 60 against
  // 0, 4294967295 against 4294967296, a 64-character digest against 63. In the ended_reason case
  // '$' also fills the uid, giving 'pa-coverage' and 'pa-paused'. In the last case the segment
  // insert succeeds even with '', and the context row's empty title is what is refused.
  const ColumnCheck checks[] = {
      {"UPDATE native_cards SET fsrs_state_json=$ WHERE uid='c1'", "'{\"s\":1}'", "'{'"},
      {"UPDATE native_cards SET learning_phase=$ WHERE uid='c1'", "'relearning'", "'done'"},
      {"UPDATE native_cards SET learning_step_index=$ WHERE uid='c1'", "32", "33"},
      {"UPDATE native_cards SET context_sentence=$ WHERE uid='c1'", "printf('%.*c', 2000, 'x')", "''"},
      {"UPDATE native_cards SET context_translation=$ WHERE uid='c1'", "'x'", "printf('%.*c', 2001, 'x')"},
      {"UPDATE wanikani_assignments SET source=$ WHERE uid='w1'", "'demo'", "'other'"},
      {"UPDATE wanikani_assignments SET requires_reading=$ WHERE uid='w1'", "0", "2"},
      {"UPDATE wanikani_assignments SET subject_type=$ WHERE uid='w1'", "'radical'", "'word'"},
      {"UPDATE wanikani_assignments SET auxiliary_whitelist=$ WHERE uid='w1'", "'[1]'", "'['"},
      {"UPDATE wanikani_assignments SET auxiliary_blacklist=$ WHERE uid='w1'", "'[]'", "'x'"},
      {"UPDATE wanikani_assignments SET level=$ WHERE uid='w1'", "60", "0"},
      {"UPDATE wanikani_assignments SET parts_of_speech=$ WHERE uid='w1'", "'[\"noun\"]'", "'noun'"},
      {"UPDATE wanikani_assignments SET pronunciation_audio_content_type=$ WHERE uid='w1'", "'audio/webm'", "'audio/wav'"},
      {"UPDATE wanikani_assignments SET reading_groups=$ WHERE uid='w1'", "'[]'", "'x'"},
      {"UPDATE wanikani_assignments SET meaning_mnemonic_segments=$ WHERE uid='w1'", "'[]'", "'x'"},
      {"UPDATE wanikani_assignments SET reading_mnemonic_segments=$ WHERE uid='w1'", "'[]'", "'x'"},
      {"UPDATE wanikani_assignments SET meaning_hint_segments=$ WHERE uid='w1'", "'[]'", "'x'"},
      {"UPDATE wanikani_assignments SET reading_hint_segments=$ WHERE uid='w1'", "'[]'", "'x'"},
      {"UPDATE review_attempts SET owner=$", "'native_fsrs'", "'anki'"},
      {"UPDATE review_attempts SET question=$", "'reading'", "'writing'"},
      {"INSERT INTO native_review_events(uid, card_uid, attempt_uid, rating, reviewed_at, after_json) "
       "VALUES (hex(randomblob(8)), 'c1', hex(randomblob(8)), $, 't', '{}')", "'hard'", "'perfect'"},
      {"INSERT INTO native_review_events(uid, card_uid, attempt_uid, rating, reviewed_at, after_json) "
       "VALUES (hex(randomblob(8)), 'c1', hex(randomblob(8)), 'good', 't', $)", "'[]'", "'not json'"},
      {"INSERT INTO activity_events(uid, event_type, scheduling_owner, occurred_at, properties_json) "
       "VALUES (hex(randomblob(8)), 'x', $, 't', '{}')", "'wanikani'", "'anki'"},
      {"INSERT INTO activity_events(uid, event_type, occurred_at, properties_json) "
       "VALUES (hex(randomblob(8)), 'x', 't', $)", "'{}'", "''"},
      {"UPDATE official_review_outbox SET status=$", "'rejected'", "'lost'"},
      {"UPDATE official_review_progress SET incorrect_meaning=$", "4294967295", "-1"},
      {"UPDATE official_review_progress SET incorrect_reading=$", "4294967295", "4294967296"},
      {"UPDATE native_wanikani_mastery SET subject_type=$", "'kana_vocabulary'", "'kanji'"},
      {"UPDATE native_wanikani_mastery SET highest_srs_stage=$", "9", "10"},
      {"UPDATE native_wanikani_mastery SET mapping_version=$", "1", "2"},
      {"UPDATE native_wanikani_mastery SET provider_memory_json=$", "'{}'", "'x'"},
      {"INSERT INTO native_wanikani_mastery_observations(uid, card_uid, subject_id, assignment_id, subject_type, "
       "observed_srs_stage, applied, mapping_version, observed_at) VALUES (hex(randomblob(8)), 'c1', 1, 2, "
       "'vocabulary', $, 1, 1, 't')", "1", "0"},
      {"INSERT INTO native_wanikani_mastery_observations(uid, card_uid, subject_id, assignment_id, subject_type, "
       "observed_srs_stage, applied, mapping_version, observed_at) VALUES (hex(randomblob(8)), 'c1', 1, 3, "
       "'vocabulary', 2, $, 1, 't')", "0", "2"},
      {"UPDATE immersion_episodes SET display_title=$ WHERE uid='e1'", "printf('%.*c', 200, 'x')", "printf('%.*c', 201, 'x')"},
      {"UPDATE immersion_episodes SET media_path=$ WHERE uid='e1'", "printf('%.*c', 4096, 'x')", "''"},
      {"UPDATE immersion_episodes SET subtitle_path=$ WHERE uid='e1'", "'/a.srt'", "''"},
      {"UPDATE immersion_episodes SET subtitle_sha256=$ WHERE uid='e1'", "printf('%.*c', 64, 'a')", "printf('%.*c', 63, 'a')"},
      {"UPDATE immersion_episodes SET overlay_terms_json=$ WHERE uid='e1'", "'[]'", "'['"},
      {"UPDATE wanikani_study_materials SET subject_type=$", "'vocabulary'", "'word'"},
      {"UPDATE wanikani_study_materials SET meaning_synonyms_json=$", "'[\"kitty\"]'", "'kitty'"},
      {"UPDATE wanikani_study_materials SET hidden=$", "1", "2"},
      {"UPDATE wanikani_study_materials SET language_code=$", "'ja'", "'en'"},
      {"UPDATE wanikani_subject_catalog SET srs_stage=$", "9", "10"},
      {"UPDATE wanikani_subject_catalog SET subject_type=$", "'radical'", "'word'"},
      {"UPDATE wanikani_subject_catalog SET meanings_json=$", "'[]'", "'x'"},
      {"UPDATE wanikani_subject_catalog SET readings_json=$", "'[]'", "'x'"},
      {"UPDATE official_review_settings SET ordering=$", "'shuffled'", "'random'"},
      {"UPDATE official_review_settings SET pronunciation_audio_enabled=$", "0", "2"},
      {"UPDATE official_review_sessions SET batch_size=$", "1", "0"},
      {"UPDATE official_review_sessions SET ordering=$", "'subjectType'", "'subject_type'"},
      {"UPDATE official_review_sessions SET pronunciation_audio_enabled=$", "1", "-1"},
      {"UPDATE official_review_session_items SET position=$", "99", "100"},
      {"UPDATE official_review_session_prompts SET question=$", "'reading'", "'writing'"},
      {"UPDATE official_review_session_prompts SET position=$", "0", "-1"},
      {"UPDATE official_review_session_prompts SET state=$", "'complete'", "'done'"},
      {"UPDATE official_review_session_prompts SET incorrect_count=$", "4294967295", "-1"},
      {"UPDATE appearance_settings SET preference=$", "'light'", "'Light'"},
      {"UPDATE fsrs_settings SET parameters_json=$", "'{}'", "'{'"},
      {"UPDATE ai_explanation_settings SET language=$", "'japanese'", "'french'"},
      {"UPDATE anilist_progress_sync_settings SET mode=$", "'automatic'", "'askFirst'"},
      {"UPDATE subtitle_overlay_settings SET review_color=$", "'#000000'", "'#00000'"},
      {"UPDATE subtitle_overlay_settings SET unknown_color=$", "'#FFFFFF'", "'FFFFFF0'"},
      {"UPDATE subtitle_overlay_settings SET furigana_color=$", "'#abcdef'", "'#abcdefa'"},
      {"UPDATE study_time_segments SET activity=$", "'yarnoCards'", "'anki'"},
      {"UPDATE study_time_sync_state SET cursor=$", "0", "-1"},
      {"UPDATE current_study_time_account SET id=$", "1", "2"},
      {"UPDATE immersion_scenes SET repetitions=$", "100000", "100001"},
      {"UPDATE immersion_scenes SET understanding=$", "100", "101"},
      {"UPDATE immersion_card_intents SET status=$", "'created'", "'done'"},
      {"UPDATE immersion_card_intents SET cue_end_ms=$", "101", "100"},
      {"UPDATE subtitle_card_reservations SET include_audio=$", "0", "2"},
      {"UPDATE native_card_media_attachments SET alt_text=$ WHERE uid='img1'", "printf('%.*c', 256, 'x')", "''"},
      {"UPDATE native_card_media_attachments SET image_side=$ WHERE uid='img1'", "'answer'", "'back'"},
      {"UPDATE anki_package_imports SET deck_name=$", "printf('%.*c', 256, 'x')", "''"},
      {"UPDATE anki_package_imports SET image_count=$", "4", "5"},
      {"UPDATE anki_package_imports SET source_card_count=$, imported_card_count=$", "10000", "10001"},
      {"UPDATE imported_notes SET source=$", "'anki_apkg'", "'csv'"},
      {"UPDATE study_languages SET name=$", "printf('%.*c', 64, 'x')", "''"},
      {"INSERT INTO study_languages(code, name, created_at) VALUES ($, 'X', 't')", "'zz'", "'z'"},
      {"UPDATE native_decks SET name=$", "printf('%.*c', 80, 'x')", "printf('%.*c', 81, 'x')"},
      {"UPDATE native_decks SET is_default=$", "0", "2"},
      {"UPDATE native_deck_media_cleanup SET language_code=$", "printf('%.*c', 16, 'x')", "printf('%.*c', 17, 'x')"},
      {"UPDATE anime_series SET display_title=$ WHERE uid='a2'", "'S'", "''"},
      {"UPDATE anime_episodes SET season_number=$", "1000", "1001"},
      {"UPDATE anime_episodes SET episode_kind=$", "'movie'", "'ova'"},
      {"UPDATE anime_episode_media_links SET match_provenance=$ WHERE immersion_episode_uid='e2'", "'automatic'", "'manual'"},
      {"UPDATE anime_characters SET display_name=$", "printf('%.*c', 128, 'x')", "printf('%.*c', 129, 'x')"},
      {"UPDATE anime_characters SET provider_role=$", "'background'", "'extra'"},
      {"UPDATE anime_character_aliases SET alias=$", "printf('%.*c', 128, 'x')", "''"},
      {"UPDATE anime_character_aliases SET source=$", "'user'", "'wiki'"},
      {"UPDATE anime_playback_attempts SET duration_ms=$ WHERE uid='p_open'", "86400000", "0"},
      {"UPDATE anime_playback_attempts SET covered_ms=$ WHERE uid='p_open'", "86400000", "86400001"},
      {"INSERT INTO anime_playback_attempts(uid, anime_episode_uid, immersion_episode_uid, started_at, last_observed_at, "
       "ended_at, ended_reason) VALUES ('pa-' || $, 'ae1', 'e2', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', "
       "'2026-01-01T00:00:00Z', $)", "'coverage'", "'paused'"},
      {"INSERT INTO anime_playback_attempts(uid, anime_episode_uid, immersion_episode_uid, started_at, last_observed_at) "
       "VALUES (hex(randomblob(8)), 'ae1', 'e2', $, '2026-01-02T00:00:00Z')", "'2026-01-01T00:00:00Z'", "'soon'"},
      {"INSERT INTO anime_episode_completions(uid, anime_episode_uid, playback_attempt_uid, completed_at, completion_reason) "
       "VALUES (hex(randomblob(8)), 'ae1', 'p_open', 't', $)", "'manual'", "'stopped'"},
      {"INSERT INTO anime_episode_completion_undos(uid, completion_uid, anime_episode_uid, undone_at, reason) "
       "VALUES (hex(randomblob(8)), 'comp1', 'ae1', $, 'manual_undo')", "'2026-01-02T00:00:00Z'", "'later'"},
      {"INSERT INTO anime_episode_completion_undos(uid, completion_uid, anime_episode_uid, undone_at, reason) "
       "VALUES (hex(randomblob(8)), 'comp1', 'ae1', '2026-01-02T00:00:00Z', $)", "'manual_undo'", "'automatic'"},
      {"UPDATE anime_provider_progress_outbox SET intent_type=$", "'episode_completed'", "'episode_started'"},
      {"UPDATE anime_provider_progress_outbox SET season_number=$", "1", "0"},
      {"UPDATE anime_provider_progress_outbox SET episode_number=$", "printf('%.*c', 16, '1')", "''"},
      {"UPDATE anime_provider_progress_outbox SET episode_kind=$", "'special'", "'ova'"},
      {"UPDATE anime_provider_progress_outbox SET attempt_count=$", "1000", "1001"},
      {"UPDATE anime_provider_progress_outbox SET next_attempt_at=$", "'2026-01-01T00:00:00.5+09:00'", "'tomorrow'"},
      {"UPDATE anime_provider_progress_outbox SET last_error=$", "printf('%.*c', 512, 'x')", "''"},
      {"UPDATE anime_provider_progress_outbox SET remote_state_json=$", "'{}'", "printf('%.*c', 4097, 'x')"},
      {"UPDATE anime_provider_progress_outbox SET provider_key=$", "'anilist'", "''"},
      {"INSERT INTO anime_provider_progress_cooldowns(provider_key, next_attempt_at, updated_at) "
       "VALUES ('anilist', '2026-01-01T00:00:00Z', $)", "'2026-01-01T00:00:00Z'", "'now-ish'"},
      {"INSERT INTO study_time_segments(uid, activity, started_at, last_active_at) "
       "VALUES ('seg-' || $, 'immersion', 'a', 'b');"
       "INSERT INTO study_time_segment_anime_context(segment_uid, anime_series_uid, anime_episode_uid, series_title, "
       "episode_title, season_number, episode_number, episode_kind, created_at) "
       "VALUES ('seg-' || $, 'a1', 'ae1', 'S', $, 1, '1', 'regular', '2026-01-01T00:00:00Z')", "'Ep'", "''"},
  };
  ASSERT_TRUE(database_->with_connection([&](Connection& connection) -> Status {
    // Loaded once, outside any savepoint, so these rows stay for every column check.
    testing::exec_ok(connection, kMoreRows);
    for (const ColumnCheck& c : checks) {
      // Each copy is filled separately, substituting until no '$' remains.
      std::string good = c.statement, bad = c.statement;
      while (good.find('$') != std::string::npos) good = with_value(good, c.good);
      while (bad.find('$') != std::string::npos) bad = with_value(bad, c.bad);
      // Tracing the bad statement shows which column was meant if its refusal is missing.
      SCOPED_TRACE(bad);
      testing::exec_ok(connection, "SAVEPOINT column_check");
      Status passing = connection.exec(good);
      // good is appended so that a check which also refuses its allowed value shows the exact SQL.
      EXPECT_TRUE(passing.ok()) << passing.error().detail() << "\n" << good;
      Status failing = connection.exec(bad);
      EXPECT_FALSE(failing.ok());
      if (!failing.ok()) {
        // Only the CHECK prefix is matched, because these cases carry no rule-specific message. A
        // refusal by a unique index or a trigger would fail this expectation.
        EXPECT_NE(failing.error().detail().find("CHECK constraint failed"), std::string::npos)
            << failing.error().detail();
      }
      // Undoes both statements and drops the savepoint, so the next column starts from kWorld plus
      // kMoreRows.
      testing::exec_ok(connection, "ROLLBACK TO column_check; RELEASE column_check");
    }
    return {};
  }).ok());
}

TEST_F(SchemaRules, DeletingACardCascadesUnlessHistoryHoldsIt) {
  // c3 has a source, a media attachment and a mastery row, and deleting it succeeds. Deleting c2
  // is refused with the observations' append-only message. c1 has a review event, and its delete
  // fails with a foreign key error instead.
  check({
      {"sources, media and mastery go with their card; observations stop the delete",
       "DELETE FROM native_cards WHERE uid='c3'",
       "DELETE FROM native_cards WHERE uid='c2'", "provider mastery observations are append-only"},
      {"review events keep their card", "SELECT 1", "DELETE FROM native_cards WHERE uid='c1'",
       "FOREIGN KEY constraint failed"},
  });
  // check rolled its delete of c3 back, so the card and its rows are present again here. This
  // deletes it for real and counts what remains.
  ASSERT_TRUE(database_->with_connection([](Connection& connection) -> Status {
    testing::exec_ok(connection, "DELETE FROM native_cards WHERE uid='c3'");
    // In kWorld these three tables hold rows only for c3, so a total of 0 shows that every one
    // went with the card.
    EXPECT_EQ(testing::query_int(connection,
                                 "SELECT (SELECT count(*) FROM native_card_sources) + "
                                 "(SELECT count(*) FROM native_card_media_attachments) + "
                                 "(SELECT count(*) FROM native_wanikani_mastery)"),
              0);
    return {};
  }).ok());
}

// The cases show which episode numbers are accepted. The integer part has no leading zero unless
// it is just 0. An optional fraction is allowed with no trailing zero. Nothing else passes, and an
// overlong number is refused.
TEST_F(SchemaRules, EpisodeNumberForms) {
  struct Case {
    // Bound as the episode number of one new row.
    const char* number;
    // Whether the insert must succeed.
    bool accepted;
  };
  // The 17-digit number would be canonical by form, so its refusal shows a length cap as well.
  const Case cases[] = {{"0", true},      {"12", true},     {"12.5", true},  {"1.25", true},  {"0.5", true},
                        {"012", false},   {"12.", false},   {".5", false},   {"12.0", false}, {"12.50", false},
                        {"1.2.3", false}, {"1a", false},    {"", false},     {"12345678901234567", false}};
  ASSERT_TRUE(database_->with_connection([&](Connection& connection) -> Status {
    // n gives each insert its own uid, n0, n1 and so on, so a refusal cannot come from a duplicate
    // uid. Accepted rows stay under a2, which has no episodes in kWorld, and all accepted numbers
    // differ, so the per-series uniqueness never fires.
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.number);
      // ?1 and ?2 are bound as parameters rather than spliced into the SQL, so the empty string
      // and the dotted forms reach the check unchanged.
      const bool stored = connection
                              .execute("INSERT INTO anime_episodes(uid, series_uid, season_number, episode_number, "
                                       "episode_kind, language_code, created_at, updated_at) "
                                       "VALUES (?1, 'a2', 1, ?2, 'regular', 'ja', 't', 't')",
                                       "n" + std::to_string(n++), c.number)
                              .ok();
      // Only whether the insert succeeded is compared with accepted; the error message is not
      // examined.
      EXPECT_EQ(stored, c.accepted);
    }
    return {};
  }).ok());
}

}  // namespace
}  // namespace yarno::database
