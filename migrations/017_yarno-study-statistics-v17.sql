CREATE TABLE study_time_segments (
  uid TEXT PRIMARY KEY,
  activity TEXT NOT NULL CHECK(activity IN ('wanikani','yarnoCards','immersion')),
  started_at TEXT NOT NULL,
  last_active_at TEXT NOT NULL,
  CHECK(last_active_at>=started_at)
) STRICT, WITHOUT ROWID;

CREATE INDEX study_time_segments_activity_idx ON study_time_segments(activity, last_active_at);

CREATE TABLE wanikani_subject_catalog (
  subject_id INTEGER PRIMARY KEY,
  assignment_id INTEGER NOT NULL UNIQUE,
  subject_type TEXT NOT NULL CHECK(subject_type IN ('radical','kanji','vocabulary','kana_vocabulary')),
  characters TEXT NOT NULL,
  meanings_json TEXT NOT NULL CHECK(json_valid(meanings_json)),
  srs_stage INTEGER NOT NULL CHECK(srs_stage BETWEEN 0 AND 9),
  available_at TEXT,
  unlocked_at TEXT,
  started_at TEXT,
  passed_at TEXT,
  burned_at TEXT,
  synced_at TEXT NOT NULL
) STRICT;

CREATE INDEX wanikani_subject_catalog_type_stage_idx ON wanikani_subject_catalog(subject_type, srs_stage);

INSERT INTO wanikani_subject_catalog(subject_id, assignment_id, subject_type, characters, meanings_json,
  srs_stage, available_at, unlocked_at, started_at, passed_at, burned_at, synced_at)
SELECT subject_id, assignment_id, 'kanji', characters, meanings_json,
  srs_stage, available_at, unlocked_at, started_at, passed_at, burned_at, synced_at
FROM wanikani_kanji_catalog;

DROP TABLE wanikani_kanji_catalog;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (17, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-study-statistics-v17');
PRAGMA user_version=17;
