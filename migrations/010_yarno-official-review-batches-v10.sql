CREATE TABLE official_review_settings (
  id INTEGER PRIMARY KEY CHECK(id=1),
  batch_size INTEGER NOT NULL CHECK(batch_size BETWEEN 1 AND 100),
  ordering TEXT NOT NULL CHECK(ordering IN ('available','shuffled','subjectType')),
  updated_at TEXT NOT NULL
) STRICT;

INSERT INTO official_review_settings(id, batch_size, ordering, updated_at)
VALUES (1, 20, 'available', strftime('%Y-%m-%dT%H:%M:%fZ','now'));

CREATE TABLE official_review_sessions (
  uid TEXT PRIMARY KEY,
  batch_size INTEGER NOT NULL CHECK(batch_size BETWEEN 1 AND 100),
  ordering TEXT NOT NULL CHECK(ordering IN ('available','shuffled','subjectType')),
  started_at TEXT NOT NULL,
  finished_at TEXT
) STRICT, WITHOUT ROWID;

CREATE TABLE official_review_session_items (
  session_uid TEXT NOT NULL REFERENCES official_review_sessions(uid),
  subject_uid TEXT NOT NULL REFERENCES wanikani_assignments(uid),
  position INTEGER NOT NULL CHECK(position BETWEEN 0 AND 99),
  PRIMARY KEY(session_uid, subject_uid),
  UNIQUE(session_uid, position)
) STRICT, WITHOUT ROWID;

-- Open official review attempts from before batches existed become one unfinished session,
-- one item per subject. Earlier releases could leave two open attempts for one subject; the
-- subject is then counted once and both attempts stay as they are (they expire on their own).
INSERT INTO official_review_sessions(uid, batch_size, ordering, started_at, finished_at)
SELECT 'migrated-open-official-session', min(100, max(1, count(DISTINCT subject_uid))), 'available',
       strftime('%Y-%m-%dT%H:%M:%fZ','now'), NULL
FROM review_attempts
WHERE owner='wanikani' AND consumed_at IS NULL
  AND subject_uid IN (SELECT uid FROM wanikani_assignments WHERE source='official')
HAVING count(*) > 0;

INSERT INTO official_review_session_items(session_uid, subject_uid, position)
SELECT 'migrated-open-official-session', subject_uid, rank() OVER (ORDER BY subject_uid) - 1
FROM (
  SELECT DISTINCT subject_uid
  FROM review_attempts
  WHERE owner='wanikani' AND consumed_at IS NULL
    AND subject_uid IN (SELECT uid FROM wanikani_assignments WHERE source='official')
)
ORDER BY subject_uid
LIMIT 100;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (10, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-official-review-batches-v10');
PRAGMA user_version=10;
