ALTER TABLE extension_observations ADD COLUMN synced_at TEXT;
ALTER TABLE extension_observations ADD COLUMN sync_error TEXT;

CREATE INDEX extension_observations_pending_idx ON extension_observations(id) WHERE synced_at IS NULL;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (19, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-account-observation-outbox-v19');
PRAGMA user_version=19;
