CREATE TABLE official_review_progress (
  attempt_uid TEXT PRIMARY KEY REFERENCES review_attempts(uid) ON DELETE CASCADE,
  incorrect_meaning INTEGER NOT NULL CHECK(incorrect_meaning IN (0,1))
) STRICT, WITHOUT ROWID;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (2, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-sequential-wanikani-v2');
PRAGMA user_version=2;
