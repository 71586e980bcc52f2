CREATE TABLE study_languages (
  code TEXT PRIMARY KEY CHECK(length(code) BETWEEN 2 AND 16),
  name TEXT NOT NULL CHECK(length(name) BETWEEN 1 AND 64),
  created_at TEXT NOT NULL
) STRICT, WITHOUT ROWID;

INSERT INTO study_languages(code, name, created_at)
VALUES ('ja', 'Japanese', strftime('%Y-%m-%dT%H:%M:%fZ','now'));

ALTER TABLE native_cards ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(length(language_code) BETWEEN 2 AND 16);
ALTER TABLE anki_package_imports ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(length(language_code) BETWEEN 2 AND 16);
ALTER TABLE activity_events ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(length(language_code) BETWEEN 2 AND 16);
ALTER TABLE study_time_segments ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(length(language_code) BETWEEN 2 AND 16);
ALTER TABLE subtitle_sessions ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(length(language_code) BETWEEN 2 AND 16);
ALTER TABLE immersion_episodes ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(length(language_code) BETWEEN 2 AND 16);
ALTER TABLE immersion_card_intents ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(length(language_code) BETWEEN 2 AND 16);
ALTER TABLE immersion_scenes ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(length(language_code) BETWEEN 2 AND 16);
ALTER TABLE subtitle_card_reservations ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(length(language_code) BETWEEN 2 AND 16);
ALTER TABLE wanikani_assignments ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(language_code='ja');
ALTER TABLE wanikani_subject_catalog ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(language_code='ja');
ALTER TABLE wanikani_study_materials ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(language_code='ja');
ALTER TABLE native_wanikani_mastery ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(language_code='ja');
ALTER TABLE native_wanikani_mastery_observations ADD COLUMN language_code TEXT NOT NULL DEFAULT 'ja' CHECK(language_code='ja');

-- Imported notes are unique per language.
ALTER TABLE imported_notes RENAME TO imported_notes_v38;

CREATE TABLE imported_notes (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  source TEXT NOT NULL CHECK(source IN ('anki_tsv','anki_apkg')),
  expression TEXT NOT NULL,
  reading TEXT NOT NULL,
  meaning TEXT NOT NULL,
  created_at TEXT NOT NULL,
  anki_import_uid TEXT REFERENCES anki_package_imports(uid),
  language_code TEXT NOT NULL DEFAULT 'ja' CHECK(length(language_code) BETWEEN 2 AND 16),
  UNIQUE(language_code, expression, reading, meaning)
) STRICT;

INSERT INTO imported_notes(id, uid, source, expression, reading, meaning, created_at, anki_import_uid, language_code)
SELECT id, uid, source, expression, reading, meaning, created_at, anki_import_uid, 'ja' FROM imported_notes_v38;

DROP TABLE imported_notes_v38;

CREATE INDEX imported_notes_expression_idx ON imported_notes(language_code, expression);
CREATE INDEX imported_notes_anki_import_idx ON imported_notes(anki_import_uid) WHERE anki_import_uid IS NOT NULL;

CREATE INDEX native_cards_language_active_due_idx ON native_cards(language_code, due_at, review_order, id) WHERE archived_at IS NULL;
CREATE INDEX native_cards_language_active_browse_idx ON native_cards(language_code, prompt COLLATE NOCASE, id) WHERE archived_at IS NULL;
CREATE INDEX native_cards_language_active_learning_phase_idx ON native_cards(language_code, learning_phase) WHERE archived_at IS NULL;
CREATE INDEX native_cards_language_review_order_desc_idx ON native_cards(language_code, review_order DESC);
CREATE INDEX study_time_segments_language_active_interval_seconds_idx
ON study_time_segments(sync_account_id, language_code, activity, strftime('%s',started_at), strftime('%s',last_active_at))
WHERE deleted_at IS NULL;
CREATE INDEX wanikani_subject_catalog_language_type_stage_idx ON wanikani_subject_catalog(language_code, subject_type, srs_stage);
CREATE INDEX wanikani_subject_catalog_language_browse_idx
ON wanikani_subject_catalog(language_code, subject_type, characters COLLATE NOCASE, subject_id);

DROP INDEX IF EXISTS native_cards_due_idx;
DROP INDEX IF EXISTS native_cards_browse_idx;
DROP INDEX IF EXISTS native_cards_learning_phase_idx;
DROP INDEX IF EXISTS native_cards_active_due_idx;
DROP INDEX IF EXISTS native_cards_active_browse_idx;
DROP INDEX IF EXISTS native_cards_active_learning_phase_idx;
DROP INDEX IF EXISTS native_cards_review_order_desc_idx;
DROP INDEX IF EXISTS study_time_segments_active_interval_seconds_idx;
DROP INDEX IF EXISTS wanikani_subject_catalog_type_stage_idx;
DROP INDEX IF EXISTS wanikani_subject_catalog_browse_idx;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (39, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-study-language-foundation-v39');
PRAGMA user_version=39;
