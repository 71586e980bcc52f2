ALTER TABLE wanikani_assignments ADD COLUMN requires_reading INTEGER NOT NULL DEFAULT 1 CHECK(requires_reading IN (0,1));

UPDATE wanikani_assignments SET requires_reading=0
WHERE source='official' AND reading=json_array(characters);

ALTER TABLE official_review_progress RENAME TO official_review_progress_v2;

CREATE TABLE official_review_progress (
  attempt_uid TEXT PRIMARY KEY REFERENCES review_attempts(uid) ON DELETE CASCADE,
  incorrect_meaning INTEGER NOT NULL DEFAULT 0 CHECK(incorrect_meaning BETWEEN 0 AND 4294967295),
  incorrect_reading INTEGER NOT NULL DEFAULT 0 CHECK(incorrect_reading BETWEEN 0 AND 4294967295)
) STRICT, WITHOUT ROWID;

INSERT INTO official_review_progress(attempt_uid, incorrect_meaning, incorrect_reading)
SELECT attempt_uid, incorrect_meaning, 0 FROM official_review_progress_v2;

DROP TABLE official_review_progress_v2;

UPDATE review_attempts SET question='meaning'
WHERE question='reading'
  AND subject_uid IN (SELECT uid FROM wanikani_assignments WHERE source='official' AND requires_reading=0);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (3, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-wanikani-answer-shape-v3');
PRAGMA user_version=3;
