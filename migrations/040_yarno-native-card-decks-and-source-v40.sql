CREATE TABLE native_decks (
  uid TEXT PRIMARY KEY,
  name TEXT NOT NULL CHECK(length(name) BETWEEN 1 AND 80),
  is_default INTEGER NOT NULL DEFAULT 0 CHECK(is_default IN (0,1)),
  created_at TEXT NOT NULL,
  archived_at TEXT,
  language_code TEXT NOT NULL CHECK(length(language_code) BETWEEN 2 AND 16)
) STRICT, WITHOUT ROWID;

CREATE UNIQUE INDEX native_decks_language_name_active_idx ON native_decks(language_code, name COLLATE NOCASE)
WHERE archived_at IS NULL;
CREATE UNIQUE INDEX native_decks_language_default_idx ON native_decks(language_code, is_default)
WHERE is_default=1 AND archived_at IS NULL;
CREATE INDEX native_decks_language_archived_cleanup_idx ON native_decks(language_code, archived_at, uid)
WHERE is_default=0 AND archived_at IS NOT NULL;
CREATE INDEX native_deck_archive_events_idx ON activity_events(language_code, subject_uid)
WHERE event_type='native_deck_archived' AND scheduling_owner='native_fsrs';

INSERT INTO native_decks(uid, name, is_default, created_at, archived_at, language_code)
VALUES ('00000000-0000-4000-8000-000000000001', 'Default', 1, strftime('%Y-%m-%dT%H:%M:%fZ','now'), NULL, 'ja');

ALTER TABLE native_cards ADD COLUMN deck_uid TEXT REFERENCES native_decks(uid);

UPDATE native_cards SET deck_uid='00000000-0000-4000-8000-000000000001';

ALTER TABLE native_cards ADD COLUMN imported_note_uid TEXT;

-- Cards of a package import find their note by content first...
UPDATE native_cards
SET imported_note_uid=(
  SELECT n.uid FROM imported_notes n
  WHERE n.source='anki_apkg' AND n.anki_import_uid=native_cards.anki_import_uid
    AND n.language_code=native_cards.language_code
    AND n.expression=native_cards.prompt AND n.reading=native_cards.reading AND n.meaning=native_cards.answer)
WHERE anki_import_uid IS NOT NULL;

-- ...then by their place within the import: the k-th card (by review order, id) takes the
-- k-th note (by id).
CREATE TEMP TABLE deck_card_note_numbering AS
WITH numbered_cards AS (
  SELECT id, language_code, anki_import_uid,
    row_number() OVER (PARTITION BY language_code, anki_import_uid ORDER BY review_order, id) AS number
  FROM native_cards WHERE anki_import_uid IS NOT NULL
), numbered_notes AS (
  SELECT uid, language_code, anki_import_uid,
    row_number() OVER (PARTITION BY language_code, anki_import_uid ORDER BY id) AS number
  FROM imported_notes WHERE source='anki_apkg' AND anki_import_uid IS NOT NULL
)
SELECT c.id AS card_id, n.uid AS note_uid
FROM numbered_cards c
JOIN numbered_notes n ON n.language_code=c.language_code AND n.anki_import_uid=c.anki_import_uid AND n.number=c.number;

UPDATE native_cards
SET imported_note_uid=(SELECT note_uid FROM temp.deck_card_note_numbering m WHERE m.card_id=native_cards.id)
WHERE imported_note_uid IS NULL AND id IN (SELECT card_id FROM temp.deck_card_note_numbering);

DROP TABLE temp.deck_card_note_numbering;

CREATE INDEX native_cards_imported_note_idx ON native_cards(imported_note_uid) WHERE imported_note_uid IS NOT NULL;

DELETE FROM imported_notes
WHERE source='anki_apkg'
  AND NOT EXISTS (
    SELECT 1 FROM native_cards c
    WHERE c.imported_note_uid=imported_notes.uid AND c.archived_at IS NULL
      AND c.language_code=imported_notes.language_code);

CREATE INDEX native_cards_language_deck_active_idx ON native_cards(language_code, deck_uid, archived_at);

ALTER TABLE immersion_card_intents ADD COLUMN cue_end_ms INTEGER CHECK(cue_end_ms IS NULL OR cue_end_ms>cue_start_ms);

-- An intent's cue end comes from the first cue of its session with the same start and text;
-- a cue that does not end after its start leaves it unknown.
UPDATE immersion_card_intents
SET cue_end_ms=(
  SELECT CASE WHEN c.end_ms > immersion_card_intents.cue_start_ms THEN c.end_ms END
  FROM subtitle_cues c
  WHERE c.session_uid=immersion_card_intents.session_uid
    AND c.start_ms=immersion_card_intents.cue_start_ms
    AND c.text=immersion_card_intents.context
  ORDER BY c.id LIMIT 1);

CREATE TABLE native_card_sources (
  card_uid TEXT PRIMARY KEY REFERENCES native_cards(uid) ON DELETE CASCADE,
  source_type TEXT NOT NULL CHECK(source_type='episode'),
  episode_uid TEXT NOT NULL REFERENCES immersion_episodes(uid),
  episode_title TEXT NOT NULL CHECK(length(episode_title) BETWEEN 1 AND 200),
  cue_start_ms INTEGER NOT NULL CHECK(cue_start_ms>=0),
  cue_end_ms INTEGER CHECK(cue_end_ms IS NULL OR cue_end_ms>cue_start_ms),
  created_at TEXT NOT NULL
) STRICT, WITHOUT ROWID;

CREATE INDEX native_card_sources_episode_idx ON native_card_sources(episode_uid, cue_start_ms);

-- Where each card came from: the episode line of the intent that made it...
INSERT OR IGNORE INTO native_card_sources(card_uid, source_type, episode_uid, episode_title, cue_start_ms, cue_end_ms, created_at)
SELECT i.created_card_uid, 'episode', e.uid, e.display_title, i.cue_start_ms, i.cue_end_ms,
  coalesce(i.converted_at, i.created_at, c.created_at)
FROM immersion_card_intents i
JOIN native_cards c ON c.uid=i.created_card_uid AND c.language_code=i.language_code
JOIN immersion_episode_subtitle_sessions es ON es.session_uid=i.session_uid
JOIN immersion_episodes e ON e.uid=es.episode_uid AND e.language_code=i.language_code
WHERE i.status='created'
ORDER BY i.created_at, i.uid;

-- ...else the episode of its audio clip.
INSERT OR IGNORE INTO native_card_sources(card_uid, source_type, episode_uid, episode_title, cue_start_ms, cue_end_ms, created_at)
SELECT a.card_uid, 'episode', e.uid, e.display_title, a.cue_start_ms, a.cue_end_ms, a.created_at
FROM native_card_media_attachments a
JOIN native_cards c ON c.uid=a.card_uid
JOIN immersion_episodes e ON e.uid=a.source_episode_uid AND e.language_code=c.language_code
WHERE a.kind='episode_audio' AND a.cue_start_ms IS NOT NULL
ORDER BY a.created_at, a.uid;

CREATE TABLE native_deck_media_cleanup (
  deck_uid TEXT NOT NULL REFERENCES native_decks(uid),
  language_code TEXT NOT NULL CHECK(length(language_code) BETWEEN 2 AND 16),
  file_path TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY(deck_uid, language_code, file_path)
) STRICT, WITHOUT ROWID;

CREATE INDEX native_deck_media_cleanup_batch_idx ON native_deck_media_cleanup(deck_uid, language_code, created_at, file_path);
CREATE INDEX anki_package_imports_active_created_idx ON anki_package_imports(language_code, created_at DESC)
WHERE deleted_at IS NULL;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (40, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-native-card-decks-and-source-v40');
PRAGMA user_version=40;
