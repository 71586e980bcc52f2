CREATE TABLE official_review_session_prompts (
  session_uid TEXT NOT NULL REFERENCES official_review_sessions(uid),
  subject_uid TEXT NOT NULL REFERENCES wanikani_assignments(uid),
  question TEXT NOT NULL CHECK(question IN ('meaning','reading')),
  position INTEGER NOT NULL CHECK(position>=0),
  state TEXT NOT NULL DEFAULT 'pending' CHECK(state IN ('pending','complete')),
  incorrect_count INTEGER NOT NULL DEFAULT 0 CHECK(incorrect_count BETWEEN 0 AND 4294967295),
  PRIMARY KEY(session_uid, subject_uid, question),
  UNIQUE(session_uid, position)
) STRICT, WITHOUT ROWID;

-- Unfinished sessions get their prompts: a meaning prompt per item, then a reading prompt
-- for subjects that ask for one. A meaning prompt is complete when the subject's open
-- attempt has already moved on to its reading.
INSERT INTO official_review_session_prompts(session_uid, subject_uid, question, position, state, incorrect_count)
SELECT i.session_uid, i.subject_uid, 'meaning', 2 * i.position,
  CASE WHEN EXISTS (
    SELECT 1 FROM review_attempts a
    WHERE a.owner='wanikani' AND a.consumed_at IS NULL AND a.subject_uid=i.subject_uid AND a.question='reading'
  ) THEN 'complete' ELSE 'pending' END,
  coalesce((
    SELECT p.incorrect_meaning FROM review_attempts a JOIN official_review_progress p ON p.attempt_uid=a.uid
    WHERE a.owner='wanikani' AND a.consumed_at IS NULL AND a.subject_uid=i.subject_uid
    ORDER BY a.uid LIMIT 1
  ), 0)
FROM official_review_session_items i
JOIN official_review_sessions s ON s.uid=i.session_uid
WHERE s.finished_at IS NULL;

INSERT INTO official_review_session_prompts(session_uid, subject_uid, question, position, state, incorrect_count)
SELECT i.session_uid, i.subject_uid, 'reading', 2 * i.position + 1, 'pending',
  coalesce((
    SELECT p.incorrect_reading FROM review_attempts a JOIN official_review_progress p ON p.attempt_uid=a.uid
    WHERE a.owner='wanikani' AND a.consumed_at IS NULL AND a.subject_uid=i.subject_uid
    ORDER BY a.uid LIMIT 1
  ), 0)
FROM official_review_session_items i
JOIN official_review_sessions s ON s.uid=i.session_uid
JOIN wanikani_assignments w ON w.uid=i.subject_uid
WHERE s.finished_at IS NULL AND w.requires_reading=1;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (15, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-official-prompt-schedule-v15');
PRAGMA user_version=15;
