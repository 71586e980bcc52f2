CREATE TABLE reading_font_settings (
  id INTEGER PRIMARY KEY CHECK(id=1),
  font TEXT NOT NULL CHECK(font IN ('rounded','gothic','mincho','handwriting')),
  updated_at TEXT NOT NULL
) STRICT;

INSERT INTO reading_font_settings(id, font, updated_at)
VALUES (1, 'rounded', strftime('%Y-%m-%dT%H:%M:%fZ','now'));

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (18, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-reading-font-v18');
PRAGMA user_version=18;
