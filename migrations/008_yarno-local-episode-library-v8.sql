CREATE TABLE immersion_episodes (
  uid TEXT PRIMARY KEY,
  display_title TEXT NOT NULL CHECK(length(display_title) BETWEEN 1 AND 200),
  media_path TEXT NOT NULL CHECK(length(media_path) BETWEEN 1 AND 4096),
  subtitle_path TEXT CHECK(subtitle_path IS NULL OR length(subtitle_path) BETWEEN 1 AND 4096),
  subtitle_sha256 TEXT CHECK(subtitle_sha256 IS NULL OR length(subtitle_sha256)=64),
  session_uid TEXT UNIQUE REFERENCES subtitle_sessions(uid),
  overlay_terms_json TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(overlay_terms_json)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_opened_at TEXT
) STRICT, WITHOUT ROWID;

CREATE INDEX immersion_episodes_recent_idx ON immersion_episodes(last_opened_at DESC, updated_at DESC);
CREATE INDEX native_cards_reading_idx ON native_cards(reading);
CREATE INDEX wanikani_assignments_official_characters_idx ON wanikani_assignments(characters) WHERE source='official';
CREATE INDEX imported_notes_expression_idx ON imported_notes(expression);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (8, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-local-episode-library-v8');
PRAGMA user_version=8;
