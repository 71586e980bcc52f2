ALTER TABLE wanikani_assignments ADD COLUMN subject_type TEXT CHECK(subject_type IS NULL OR subject_type IN ('radical','kanji','vocabulary','kana_vocabulary'));

UPDATE wanikani_assignments
SET subject_type=CASE WHEN requires_reading=0 THEN 'kana_vocabulary' ELSE 'vocabulary' END
WHERE source='official';

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (4, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-wanikani-subject-type-v4');
PRAGMA user_version=4;
