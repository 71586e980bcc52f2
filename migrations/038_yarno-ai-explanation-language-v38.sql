CREATE TABLE ai_explanation_settings (
  id INTEGER PRIMARY KEY CHECK(id=1),
  language TEXT NOT NULL CHECK(language IN ('english','japanese')),
  updated_at TEXT NOT NULL
) STRICT;

INSERT INTO ai_explanation_settings(id, language, updated_at)
VALUES (1, 'english', strftime('%Y-%m-%dT%H:%M:%fZ','now'));

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (38, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-ai-explanation-language-v38');
PRAGMA user_version=38;
