ALTER TABLE study_time_segments ADD COLUMN server_revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE study_time_segments ADD COLUMN deleted_at TEXT;
ALTER TABLE study_time_segments ADD COLUMN sync_account_id TEXT;

CREATE TABLE study_time_outbox (
  segment_uid TEXT PRIMARY KEY REFERENCES study_time_segments(uid),
  operation_uid TEXT NOT NULL UNIQUE,
  account_id TEXT,
  created_at TEXT NOT NULL
) STRICT, WITHOUT ROWID;

CREATE INDEX study_time_outbox_account_created_idx ON study_time_outbox(account_id, created_at, operation_uid);

CREATE TABLE study_time_sync_state (
  account_id TEXT PRIMARY KEY,
  cursor INTEGER NOT NULL CHECK(cursor>=0)
) STRICT, WITHOUT ROWID;

CREATE TABLE current_study_time_account (
  id INTEGER PRIMARY KEY CHECK(id=1),
  account_id TEXT
) STRICT;

INSERT INTO current_study_time_account(id, account_id) VALUES (1, NULL);

-- Every segment recorded so far is queued for its first upload, under a random
-- version-4-shaped operation id.
INSERT INTO study_time_outbox(segment_uid, operation_uid, account_id, created_at)
SELECT uid,
  lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2)
    || '-a' || substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6))),
  NULL, strftime('%Y-%m-%dT%H:%M:%fZ','now')
FROM study_time_segments;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (20, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-study-time-sync-v20');
PRAGMA user_version=20;
