ALTER TABLE wanikani_assignments ADD COLUMN level INTEGER CHECK(level IS NULL OR level BETWEEN 1 AND 60);
ALTER TABLE wanikani_assignments ADD COLUMN parts_of_speech TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(parts_of_speech));
ALTER TABLE wanikani_assignments ADD COLUMN meaning_mnemonic TEXT;
ALTER TABLE wanikani_assignments ADD COLUMN reading_mnemonic TEXT;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (11, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-wanikani-incorrect-help-v11');
PRAGMA user_version=11;
