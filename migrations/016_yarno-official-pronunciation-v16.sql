ALTER TABLE official_review_settings ADD COLUMN pronunciation_audio_enabled INTEGER NOT NULL DEFAULT 0 CHECK(pronunciation_audio_enabled IN (0,1));
ALTER TABLE wanikani_assignments ADD COLUMN pronunciation_audio_url TEXT;
ALTER TABLE wanikani_assignments ADD COLUMN pronunciation_audio_content_type TEXT CHECK(pronunciation_audio_content_type IS NULL OR pronunciation_audio_content_type IN ('audio/mpeg','audio/ogg','audio/webm'));

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (16, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-official-pronunciation-v16');
PRAGMA user_version=16;
