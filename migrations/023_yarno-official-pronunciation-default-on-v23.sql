-- A user who never changed the pronunciation setting since it appeared gets it turned on.
UPDATE official_review_settings
SET pronunciation_audio_enabled=1, updated_at=strftime('%Y-%m-%dT%H:%M:%fZ','now')
WHERE id=1 AND pronunciation_audio_enabled=0
  AND updated_at <= (SELECT applied_at FROM schema_migrations WHERE version=16);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (23, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-official-pronunciation-default-on-v23');
PRAGMA user_version=23;
