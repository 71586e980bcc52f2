CREATE TABLE native_wanikani_mastery (
  card_uid TEXT PRIMARY KEY REFERENCES native_cards(uid) ON DELETE CASCADE,
  subject_id INTEGER NOT NULL,
  assignment_id INTEGER NOT NULL,
  subject_type TEXT NOT NULL CHECK(subject_type IN ('vocabulary','kana_vocabulary')),
  highest_srs_stage INTEGER NOT NULL CHECK(highest_srs_stage BETWEEN 1 AND 9),
  mapping_version INTEGER NOT NULL CHECK(mapping_version=1),
  provider_memory_json TEXT NOT NULL CHECK(json_valid(provider_memory_json)),
  synced_at TEXT NOT NULL
) STRICT, WITHOUT ROWID;

CREATE TABLE native_wanikani_mastery_observations (
  uid TEXT PRIMARY KEY,
  card_uid TEXT NOT NULL REFERENCES native_cards(uid) ON DELETE CASCADE,
  subject_id INTEGER NOT NULL,
  assignment_id INTEGER NOT NULL,
  subject_type TEXT NOT NULL CHECK(subject_type IN ('vocabulary','kana_vocabulary')),
  observed_srs_stage INTEGER NOT NULL CHECK(observed_srs_stage BETWEEN 1 AND 9),
  applied INTEGER NOT NULL CHECK(applied IN (0,1)),
  mapping_version INTEGER NOT NULL CHECK(mapping_version=1),
  observed_at TEXT NOT NULL,
  UNIQUE(card_uid, assignment_id, observed_srs_stage)
) STRICT;

CREATE TRIGGER native_wanikani_observations_no_update BEFORE UPDATE ON native_wanikani_mastery_observations
BEGIN
  SELECT RAISE(ABORT, 'provider mastery observations are append-only');
END;

CREATE TRIGGER native_wanikani_observations_no_delete BEFORE DELETE ON native_wanikani_mastery_observations
BEGIN
  SELECT RAISE(ABORT, 'provider mastery observations are append-only');
END;

ALTER TABLE native_cards ADD COLUMN learning_phase TEXT NOT NULL DEFAULT 'new' CHECK(learning_phase IN ('new','learning','review','relearning'));
ALTER TABLE native_cards ADD COLUMN learning_step_index INTEGER NOT NULL DEFAULT 0 CHECK(learning_step_index BETWEEN 0 AND 32);

CREATE INDEX native_cards_prompt_idx ON native_cards(prompt);

ALTER TABLE native_review_events ADD COLUMN fsrs_parameter_version TEXT;

CREATE TABLE fsrs_settings (
  id INTEGER PRIMARY KEY CHECK(id=1),
  parameters_json TEXT NOT NULL CHECK(json_valid(parameters_json)),
  updated_at TEXT NOT NULL
) STRICT;

INSERT INTO fsrs_settings(id, parameters_json, updated_at) VALUES (
  1,
  '{"requestRetention":0.9,"maximumInterval":36500,"weights":[0.212,1.2931,2.3065,8.2956,6.4133,0.8334,3.0194,0.001,1.8722,0.1666,0.796,1.4835,0.0614,0.2629,1.6483,0.6014,1.8729,0.5425,0.0912,0.0658,0.1542],"enableFuzz":false,"enableShortTerm":true,"learningStepsMinutes":[1,10],"relearningStepsMinutes":[10]}',
  strftime('%Y-%m-%dT%H:%M:%fZ','now')
);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (7, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-wanikani-native-mastery-v7');
PRAGMA user_version=7;
