CREATE TABLE anime_provider_progress_cooldowns (
  provider_key TEXT PRIMARY KEY CHECK(length(provider_key) BETWEEN 1 AND 32 AND provider_key NOT GLOB '*[^a-z0-9_]*'),
  next_attempt_at TEXT NOT NULL CHECK(julianday(next_attempt_at) IS NOT NULL),
  updated_at TEXT NOT NULL CHECK(julianday(updated_at) IS NOT NULL)
) STRICT, WITHOUT ROWID;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (42, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-anime-provider-progress-cooldowns-v42');
PRAGMA user_version=42;
