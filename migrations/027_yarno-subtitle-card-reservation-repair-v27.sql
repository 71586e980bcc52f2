CREATE TABLE IF NOT EXISTS subtitle_card_reservations (
  uid TEXT PRIMARY KEY,
  episode_uid TEXT NOT NULL REFERENCES immersion_episodes(uid),
  session_uid TEXT NOT NULL REFERENCES subtitle_sessions(uid),
  cue_start_ms INTEGER NOT NULL,
  cue_end_ms INTEGER NOT NULL,
  cue_text TEXT NOT NULL,
  expression TEXT NOT NULL,
  reading TEXT NOT NULL,
  meaning TEXT NOT NULL,
  include_audio INTEGER NOT NULL CHECK(include_audio IN (0,1)),
  created_at TEXT NOT NULL
) STRICT, WITHOUT ROWID;

CREATE INDEX IF NOT EXISTS subtitle_card_reservations_expression_idx ON subtitle_card_reservations(expression, reading);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (27, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-subtitle-card-reservation-repair-v27');
PRAGMA user_version=27;
