CREATE TABLE subtitle_overlay_settings (
  id INTEGER PRIMARY KEY CHECK(id=1),
  known_color TEXT NOT NULL CHECK(known_color GLOB '#[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]'),
  review_color TEXT NOT NULL CHECK(review_color GLOB '#[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]'),
  unknown_color TEXT NOT NULL CHECK(unknown_color GLOB '#[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]'),
  furigana_color TEXT NOT NULL CHECK(furigana_color GLOB '#[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]'),
  updated_at TEXT NOT NULL
) STRICT;

INSERT INTO subtitle_overlay_settings(id, known_color, review_color, unknown_color, furigana_color, updated_at)
VALUES (1, '#3fbf9b', '#f5b940', '#f97e6d', '#ffffff', strftime('%Y-%m-%dT%H:%M:%fZ','now'));

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (37, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-subtitle-overlay-style-v37');
PRAGMA user_version=37;
