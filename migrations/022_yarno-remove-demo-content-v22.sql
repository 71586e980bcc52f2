DELETE FROM review_attempts
WHERE subject_uid IN (SELECT uid FROM wanikani_assignments WHERE source='demo');

DELETE FROM wanikani_assignments WHERE source='demo';

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (22, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-remove-demo-content-v22');
PRAGMA user_version=22;
