ALTER TABLE wanikani_assignments ADD COLUMN subject_id INTEGER;
ALTER TABLE wanikani_assignments ADD COLUMN auxiliary_whitelist TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(auxiliary_whitelist));
ALTER TABLE wanikani_assignments ADD COLUMN auxiliary_blacklist TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(auxiliary_blacklist));

CREATE TABLE wanikani_study_materials (
  id INTEGER PRIMARY KEY,
  subject_id INTEGER NOT NULL UNIQUE,
  subject_type TEXT NOT NULL CHECK(subject_type IN ('radical','kanji','vocabulary','kana_vocabulary')),
  meaning_synonyms_json TEXT NOT NULL CHECK(json_valid(meaning_synonyms_json)),
  hidden INTEGER NOT NULL CHECK(hidden IN (0,1)),
  provider_updated_at TEXT NOT NULL
) STRICT;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (9, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-wanikani-provider-answers-v9');
PRAGMA user_version=9;
