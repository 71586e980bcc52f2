CREATE TABLE wanikani_kanji_catalog (
  subject_id INTEGER PRIMARY KEY,
  assignment_id INTEGER NOT NULL UNIQUE,
  characters TEXT NOT NULL UNIQUE,
  meanings_json TEXT NOT NULL CHECK(json_valid(meanings_json)),
  srs_stage INTEGER NOT NULL CHECK(srs_stage BETWEEN 0 AND 9),
  available_at TEXT,
  unlocked_at TEXT,
  started_at TEXT,
  passed_at TEXT,
  burned_at TEXT,
  synced_at TEXT NOT NULL
) STRICT;

CREATE TABLE immersion_card_intents (
  uid TEXT PRIMARY KEY,
  session_uid TEXT NOT NULL REFERENCES subtitle_sessions(uid),
  cue_start_ms INTEGER NOT NULL,
  expression TEXT NOT NULL,
  context TEXT NOT NULL,
  status TEXT NOT NULL CHECK(status IN ('pending','created')),
  created_card_uid TEXT REFERENCES native_cards(uid),
  created_at TEXT NOT NULL,
  converted_at TEXT
) STRICT, WITHOUT ROWID;

CREATE INDEX immersion_intents_status_time_idx ON immersion_card_intents(status, created_at);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (5, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-vlc-immersion-v5');
PRAGMA user_version=5;
