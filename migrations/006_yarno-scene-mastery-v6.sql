CREATE TABLE immersion_scenes (
  uid TEXT PRIMARY KEY,
  session_uid TEXT NOT NULL REFERENCES subtitle_sessions(uid),
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  repetitions INTEGER NOT NULL DEFAULT 0 CHECK(repetitions BETWEEN 0 AND 100000),
  understanding INTEGER NOT NULL DEFAULT 0 CHECK(understanding BETWEEN 0 AND 100),
  updated_at TEXT NOT NULL,
  UNIQUE(session_uid, start_ms, end_ms)
) STRICT, WITHOUT ROWID;

CREATE INDEX immersion_scenes_session_time_idx ON immersion_scenes(session_uid, start_ms);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (6, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-scene-mastery-v6');
PRAGMA user_version=6;
