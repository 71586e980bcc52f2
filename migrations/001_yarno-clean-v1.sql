CREATE TABLE schema_migrations (
  version INTEGER PRIMARY KEY,
  applied_at TEXT NOT NULL,
  checksum TEXT NOT NULL
) STRICT;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (1, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-clean-v1');

CREATE TABLE native_cards (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  prompt TEXT NOT NULL,
  reading TEXT NOT NULL,
  answer TEXT NOT NULL,
  fsrs_state_json TEXT CHECK(fsrs_state_json IS NULL OR json_valid(fsrs_state_json)),
  due_at TEXT NOT NULL,
  last_review_at TEXT,
  created_at TEXT NOT NULL
) STRICT;

CREATE TABLE wanikani_assignments (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  external_assignment_id INTEGER UNIQUE,
  source TEXT NOT NULL CHECK(source IN ('demo','official')),
  characters TEXT NOT NULL,
  meaning TEXT NOT NULL,
  reading TEXT NOT NULL,
  available_at TEXT NOT NULL,
  completed_locally_at TEXT
) STRICT;

CREATE TABLE review_attempts (
  uid TEXT PRIMARY KEY,
  owner TEXT NOT NULL CHECK(owner IN ('native_fsrs','wanikani')),
  subject_uid TEXT NOT NULL,
  question TEXT NOT NULL CHECK(question IN ('meaning','reading')),
  expires_at TEXT NOT NULL,
  consumed_at TEXT
) STRICT, WITHOUT ROWID;

CREATE INDEX review_attempt_expiry_idx ON review_attempts(expires_at);

CREATE TABLE native_review_events (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  card_uid TEXT NOT NULL REFERENCES native_cards(uid),
  attempt_uid TEXT NOT NULL UNIQUE,
  rating TEXT NOT NULL CHECK(rating IN ('again','hard','good','easy')),
  reviewed_at TEXT NOT NULL,
  before_json TEXT,
  after_json TEXT NOT NULL CHECK(json_valid(after_json))
) STRICT;

CREATE TRIGGER native_reviews_no_update BEFORE UPDATE ON native_review_events
BEGIN
  SELECT RAISE(ABORT, 'native reviews are append-only');
END;

CREATE TRIGGER native_reviews_no_delete BEFORE DELETE ON native_review_events
BEGIN
  SELECT RAISE(ABORT, 'native reviews are append-only');
END;

CREATE TABLE activity_events (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  event_type TEXT NOT NULL,
  scheduling_owner TEXT CHECK(scheduling_owner IS NULL OR scheduling_owner IN ('native_fsrs','wanikani')),
  subject_uid TEXT,
  occurred_at TEXT NOT NULL,
  properties_json TEXT NOT NULL CHECK(json_valid(properties_json))
) STRICT;

CREATE TRIGGER activity_events_no_update BEFORE UPDATE ON activity_events
BEGIN
  SELECT RAISE(ABORT, 'activity is append-only');
END;

CREATE TRIGGER activity_events_no_delete BEFORE DELETE ON activity_events
BEGIN
  SELECT RAISE(ABORT, 'activity is append-only');
END;

CREATE INDEX native_cards_due_idx ON native_cards(due_at, id);
CREATE INDEX wanikani_due_idx ON wanikani_assignments(available_at, id) WHERE completed_locally_at IS NULL;
CREATE INDEX activity_type_time_idx ON activity_events(event_type, occurred_at);

CREATE TABLE subtitle_sessions (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  started_at TEXT NOT NULL,
  ended_at TEXT
) STRICT;

CREATE TABLE subtitle_cues (
  id INTEGER PRIMARY KEY,
  session_uid TEXT NOT NULL REFERENCES subtitle_sessions(uid),
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  text TEXT NOT NULL
) STRICT;

CREATE INDEX subtitle_cues_session_time_idx ON subtitle_cues(session_uid, start_ms);

CREATE TABLE imported_notes (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  source TEXT NOT NULL CHECK(source='anki_tsv'),
  expression TEXT NOT NULL,
  reading TEXT NOT NULL,
  meaning TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE(source, expression, reading, meaning)
) STRICT;

CREATE TABLE extension_observations (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  site TEXT NOT NULL,
  started_at TEXT NOT NULL,
  ended_at TEXT NOT NULL,
  active_seconds INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE(site, started_at, ended_at)
) STRICT;

CREATE TABLE official_review_outbox (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  assignment_id INTEGER NOT NULL,
  incorrect_meaning INTEGER NOT NULL,
  incorrect_reading INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  status TEXT NOT NULL CHECK(status IN ('pending','submitted','ambiguous','rejected')),
  last_error TEXT
) STRICT;

CREATE INDEX official_outbox_assignment_status_idx ON official_review_outbox(assignment_id, status);

CREATE TABLE provider_sync_state (
  stream TEXT PRIMARY KEY,
  last_success_at TEXT
) STRICT, WITHOUT ROWID;

INSERT INTO wanikani_assignments(uid, source, characters, meaning, reading, available_at) VALUES
  ('demo-cat', 'demo', '猫', 'cat', 'ねこ', strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  ('demo-story', 'demo', '物語', 'story', 'ものがたり', strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  ('demo-quiet', 'demo', '静か', 'quiet', 'しずか', strftime('%Y-%m-%dT%H:%M:%fZ','now'));

PRAGMA user_version=1;
