CREATE TABLE appearance_settings (
  id INTEGER PRIMARY KEY CHECK(id=1),
  preference TEXT NOT NULL CHECK(preference IN ('light','dark','auto')),
  updated_at TEXT NOT NULL
) STRICT;

INSERT INTO appearance_settings(id, preference, updated_at)
VALUES (1, 'auto', strftime('%Y-%m-%dT%H:%M:%fZ','now'));

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (14, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-appearance-preference-v14');
PRAGMA user_version=14;
