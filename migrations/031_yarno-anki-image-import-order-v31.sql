ALTER TABLE native_cards ADD COLUMN review_order INTEGER NOT NULL DEFAULT 0;

UPDATE native_cards SET review_order=id WHERE review_order=0;

-- Notes may now come from packages too, and are unique by their content alone.
ALTER TABLE imported_notes RENAME TO imported_notes_v30;

CREATE TABLE imported_notes (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  source TEXT NOT NULL CHECK(source IN ('anki_tsv','anki_apkg')),
  expression TEXT NOT NULL,
  reading TEXT NOT NULL,
  meaning TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE(expression, reading, meaning)
) STRICT;

INSERT INTO imported_notes(id, uid, source, expression, reading, meaning, created_at)
SELECT id, uid, source, expression, reading, meaning, created_at FROM imported_notes_v30;

DROP TABLE imported_notes_v30;

-- Card media may now be images as well as episode audio.
ALTER TABLE native_card_media_attachments RENAME TO native_card_media_attachments_v30;

CREATE TABLE native_card_media_attachments (
  uid TEXT PRIMARY KEY,
  card_uid TEXT NOT NULL REFERENCES native_cards(uid) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK(kind IN ('episode_audio','card_image')),
  file_path TEXT NOT NULL,
  content_type TEXT NOT NULL,
  source_episode_uid TEXT REFERENCES immersion_episodes(uid),
  source_session_uid TEXT REFERENCES subtitle_sessions(uid),
  cue_start_ms INTEGER,
  cue_end_ms INTEGER,
  alt_text TEXT CHECK(alt_text IS NULL OR length(alt_text) BETWEEN 1 AND 256),
  image_side TEXT CHECK(image_side IS NULL OR image_side IN ('prompt','answer')),
  created_at TEXT NOT NULL,
  CHECK((kind='episode_audio' AND content_type='audio/wav' AND source_episode_uid IS NOT NULL AND source_session_uid IS NOT NULL AND cue_start_ms IS NOT NULL AND cue_end_ms IS NOT NULL AND alt_text IS NULL AND image_side IS NULL) OR (kind='card_image' AND content_type IN('image/png','image/jpeg','image/webp') AND source_episode_uid IS NULL AND source_session_uid IS NULL AND cue_start_ms IS NULL AND cue_end_ms IS NULL AND image_side IS NOT NULL))
) STRICT, WITHOUT ROWID;

INSERT INTO native_card_media_attachments(uid, card_uid, kind, file_path, content_type, source_episode_uid,
  source_session_uid, cue_start_ms, cue_end_ms, alt_text, image_side, created_at)
SELECT uid, card_uid, kind, file_path, content_type, source_episode_uid,
  source_session_uid, cue_start_ms, cue_end_ms, NULL, NULL, created_at
FROM native_card_media_attachments_v30;

DROP TABLE native_card_media_attachments_v30;

CREATE INDEX native_card_media_card_idx ON native_card_media_attachments(card_uid, created_at);
CREATE INDEX native_card_media_source_session_idx ON native_card_media_attachments(source_session_uid)
WHERE source_session_uid IS NOT NULL;

DROP INDEX native_cards_active_due_idx;
CREATE INDEX native_cards_active_due_idx ON native_cards(due_at, review_order, id) WHERE archived_at IS NULL;
CREATE INDEX native_cards_review_order_desc_idx ON native_cards(review_order DESC);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (31, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-anki-image-import-order-v31');
PRAGMA user_version=31;
