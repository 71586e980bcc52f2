ALTER TABLE official_review_sessions ADD COLUMN pronunciation_audio_enabled INTEGER NOT NULL DEFAULT 0 CHECK(pronunciation_audio_enabled IN (0,1));
ALTER TABLE review_attempts ADD COLUMN session_uid TEXT REFERENCES official_review_sessions(uid);

UPDATE official_review_sessions
SET pronunciation_audio_enabled=coalesce(
  (SELECT pronunciation_audio_enabled FROM official_review_settings WHERE id=1), pronunciation_audio_enabled)
WHERE finished_at IS NULL;

UPDATE review_attempts
SET session_uid=(
  SELECT i.session_uid
  FROM official_review_session_items i JOIN official_review_sessions s ON s.uid=i.session_uid
  WHERE s.finished_at IS NULL AND i.subject_uid=review_attempts.subject_uid
  ORDER BY s.started_at DESC, s.uid DESC
  LIMIT 1)
WHERE owner='wanikani';

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (21, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-official-session-audio-v21');
PRAGMA user_version=21;
