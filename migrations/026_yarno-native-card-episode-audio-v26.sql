CREATE TABLE subtitle_card_reservations (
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

CREATE INDEX subtitle_card_reservations_expression_idx ON subtitle_card_reservations(expression, reading);

CREATE TABLE native_card_media_attachments (
  uid TEXT PRIMARY KEY,
  card_uid TEXT NOT NULL REFERENCES native_cards(uid) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK(kind='episode_audio'),
  file_path TEXT NOT NULL,
  content_type TEXT NOT NULL,
  source_episode_uid TEXT NOT NULL REFERENCES immersion_episodes(uid),
  source_session_uid TEXT NOT NULL REFERENCES subtitle_sessions(uid),
  cue_start_ms INTEGER NOT NULL,
  cue_end_ms INTEGER NOT NULL,
  created_at TEXT NOT NULL
) STRICT, WITHOUT ROWID;

CREATE INDEX native_card_media_card_idx ON native_card_media_attachments(card_uid, created_at);
CREATE INDEX native_card_media_source_session_idx ON native_card_media_attachments(source_session_uid);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (26, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-native-card-episode-audio-v26');
PRAGMA user_version=26;
