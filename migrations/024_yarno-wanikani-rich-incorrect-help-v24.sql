ALTER TABLE wanikani_assignments ADD COLUMN reading_groups TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(reading_groups));
ALTER TABLE wanikani_assignments ADD COLUMN meaning_mnemonic_segments TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(meaning_mnemonic_segments));
ALTER TABLE wanikani_assignments ADD COLUMN reading_mnemonic_segments TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(reading_mnemonic_segments));
ALTER TABLE wanikani_assignments ADD COLUMN meaning_hint_segments TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(meaning_hint_segments));
ALTER TABLE wanikani_assignments ADD COLUMN reading_hint_segments TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(reading_hint_segments));

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (24, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-wanikani-rich-incorrect-help-v24');
PRAGMA user_version=24;
