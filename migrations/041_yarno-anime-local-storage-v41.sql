CREATE TABLE anilist_progress_sync_settings (
  id INTEGER PRIMARY KEY CHECK(id=1),
  mode TEXT NOT NULL CHECK(mode IN ('ask_first','automatic','never')),
  updated_at TEXT NOT NULL
) STRICT;

INSERT INTO anilist_progress_sync_settings(id, mode, updated_at)
VALUES (1, 'ask_first', strftime('%Y-%m-%dT%H:%M:%fZ','now'));

CREATE TABLE anime_series (
  uid TEXT PRIMARY KEY,
  display_title TEXT NOT NULL CHECK(length(display_title) BETWEEN 1 AND 200),
  language_code TEXT NOT NULL CHECK(length(language_code) BETWEEN 2 AND 16),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
) STRICT, WITHOUT ROWID;

CREATE INDEX anime_series_language_title_idx ON anime_series(language_code, display_title COLLATE NOCASE, created_at);

CREATE TABLE anime_episodes (
  uid TEXT PRIMARY KEY,
  series_uid TEXT NOT NULL REFERENCES anime_series(uid) ON DELETE RESTRICT,
  season_number INTEGER NOT NULL CHECK(season_number BETWEEN 1 AND 1000),
  episode_number TEXT NOT NULL CHECK(length(episode_number) BETWEEN 1 AND 16 AND episode_number NOT GLOB '*[^0-9.]*' AND episode_number NOT GLOB '.*' AND episode_number NOT GLOB '*.' AND episode_number NOT GLOB '*.*.*' AND episode_number NOT GLOB '0[0-9]*' AND episode_number NOT GLOB '*.0' AND episode_number NOT GLOB '*.[0-9]*0'),
  episode_kind TEXT NOT NULL CHECK(episode_kind IN ('regular','special','movie')),
  language_code TEXT NOT NULL CHECK(length(language_code) BETWEEN 2 AND 16),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE(series_uid, season_number, episode_number, episode_kind)
) STRICT, WITHOUT ROWID;

CREATE TABLE anime_episode_media_links (
  immersion_episode_uid TEXT PRIMARY KEY REFERENCES immersion_episodes(uid) ON DELETE CASCADE,
  anime_episode_uid TEXT NOT NULL REFERENCES anime_episodes(uid) ON DELETE RESTRICT,
  match_provenance TEXT NOT NULL CHECK(match_provenance IN ('automatic','user_confirmed')),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
) STRICT, WITHOUT ROWID;

CREATE INDEX anime_episode_media_links_episode_idx ON anime_episode_media_links(anime_episode_uid, updated_at);

CREATE TRIGGER anime_episode_media_links_no_auto_over_confirmed BEFORE UPDATE ON anime_episode_media_links
WHEN OLD.match_provenance='user_confirmed' AND NEW.match_provenance='automatic'
BEGIN
  SELECT RAISE(ABORT, 'automatic matches cannot replace user-confirmed anime episode links');
END;

CREATE TABLE anime_series_provider_links (
  uid TEXT PRIMARY KEY,
  series_uid TEXT NOT NULL REFERENCES anime_series(uid) ON DELETE RESTRICT,
  provider_key TEXT NOT NULL CHECK(length(provider_key) BETWEEN 1 AND 32 AND provider_key NOT GLOB '*[^a-z0-9_]*'),
  provider_media_id TEXT NOT NULL CHECK(length(provider_media_id) BETWEEN 1 AND 128 AND provider_media_id NOT GLOB '*[^ -~]*'),
  link_state TEXT NOT NULL CHECK(link_state IN ('proposed','confirmed')),
  match_provenance TEXT NOT NULL CHECK(match_provenance IN ('automatic','user_confirmed')),
  confidence REAL CHECK(confidence IS NULL OR (confidence >= 0.0 AND confidence <= 1.0)),
  created_at TEXT NOT NULL,
  confirmed_at TEXT,
  superseded_at TEXT,
  CHECK((link_state='proposed' AND match_provenance='automatic' AND confirmed_at IS NULL) OR (link_state='confirmed' AND match_provenance='user_confirmed' AND confirmed_at IS NOT NULL))
) STRICT, WITHOUT ROWID;

CREATE UNIQUE INDEX anime_series_provider_links_active_series_provider_idx
ON anime_series_provider_links(series_uid, provider_key) WHERE superseded_at IS NULL;
CREATE UNIQUE INDEX anime_series_provider_links_active_provider_media_idx
ON anime_series_provider_links(provider_key, provider_media_id) WHERE superseded_at IS NULL;
CREATE INDEX anime_series_provider_links_series_history_idx
ON anime_series_provider_links(series_uid, provider_key, created_at);

CREATE TRIGGER anime_series_provider_links_update_guard BEFORE UPDATE ON anime_series_provider_links
WHEN NEW.uid<>OLD.uid OR NEW.series_uid<>OLD.series_uid OR NEW.provider_key<>OLD.provider_key
  OR NEW.provider_media_id<>OLD.provider_media_id OR NEW.link_state<>OLD.link_state
  OR NEW.match_provenance<>OLD.match_provenance OR NEW.created_at<>OLD.created_at
  OR coalesce(NEW.confidence, -1.0)<>coalesce(OLD.confidence, -1.0)
  OR coalesce(NEW.confirmed_at, '')<>coalesce(OLD.confirmed_at, '')
  OR OLD.superseded_at IS NOT NULL OR NEW.superseded_at IS NULL
BEGIN
  SELECT RAISE(ABORT, 'anime provider links are correction-only');
END;

CREATE TABLE anime_provider_media_snapshots (
  uid TEXT PRIMARY KEY,
  provider_key TEXT NOT NULL CHECK(length(provider_key) BETWEEN 1 AND 32 AND provider_key NOT GLOB '*[^a-z0-9_]*'),
  provider_media_id TEXT NOT NULL CHECK(length(provider_media_id) BETWEEN 1 AND 128 AND provider_media_id NOT GLOB '*[^ -~]*'),
  snapshot_json TEXT NOT NULL CHECK(json_valid(snapshot_json) AND length(CAST(snapshot_json AS BLOB)) BETWEEN 2 AND 32768),
  fetched_at TEXT NOT NULL
) STRICT, WITHOUT ROWID;

CREATE UNIQUE INDEX anime_provider_media_snapshots_provider_idx
ON anime_provider_media_snapshots(provider_key, provider_media_id);

CREATE TABLE anime_characters (
  uid TEXT PRIMARY KEY,
  series_uid TEXT NOT NULL REFERENCES anime_series(uid) ON DELETE RESTRICT,
  display_name TEXT NOT NULL CHECK(length(display_name) BETWEEN 1 AND 128),
  provider_role TEXT CHECK(provider_role IS NULL OR provider_role IN ('main','supporting','background','other')),
  language_code TEXT NOT NULL CHECK(length(language_code) BETWEEN 2 AND 16),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
) STRICT, WITHOUT ROWID;

CREATE UNIQUE INDEX anime_characters_series_name_idx ON anime_characters(series_uid, display_name COLLATE NOCASE);

CREATE TABLE anime_character_provider_links (
  uid TEXT PRIMARY KEY,
  character_uid TEXT NOT NULL REFERENCES anime_characters(uid) ON DELETE RESTRICT,
  provider_key TEXT NOT NULL CHECK(length(provider_key) BETWEEN 1 AND 32 AND provider_key NOT GLOB '*[^a-z0-9_]*'),
  provider_character_id TEXT NOT NULL CHECK(length(provider_character_id) BETWEEN 1 AND 128 AND provider_character_id NOT GLOB '*[^ -~]*'),
  link_state TEXT NOT NULL CHECK(link_state IN ('proposed','confirmed')),
  match_provenance TEXT NOT NULL CHECK(match_provenance IN ('automatic','user_confirmed')),
  confidence REAL CHECK(confidence IS NULL OR (confidence >= 0.0 AND confidence <= 1.0)),
  created_at TEXT NOT NULL,
  confirmed_at TEXT,
  superseded_at TEXT,
  CHECK((link_state='proposed' AND match_provenance='automatic' AND confirmed_at IS NULL) OR (link_state='confirmed' AND match_provenance='user_confirmed' AND confirmed_at IS NOT NULL))
) STRICT, WITHOUT ROWID;

CREATE UNIQUE INDEX anime_character_provider_links_active_character_provider_idx
ON anime_character_provider_links(character_uid, provider_key) WHERE superseded_at IS NULL;

CREATE TRIGGER anime_character_provider_links_update_guard BEFORE UPDATE ON anime_character_provider_links
WHEN NEW.uid<>OLD.uid OR NEW.character_uid<>OLD.character_uid OR NEW.provider_key<>OLD.provider_key
  OR NEW.provider_character_id<>OLD.provider_character_id OR NEW.link_state<>OLD.link_state
  OR NEW.match_provenance<>OLD.match_provenance OR NEW.created_at<>OLD.created_at
  OR coalesce(NEW.confidence, -1.0)<>coalesce(OLD.confidence, -1.0)
  OR coalesce(NEW.confirmed_at, '')<>coalesce(OLD.confirmed_at, '')
  OR OLD.superseded_at IS NOT NULL OR NEW.superseded_at IS NULL
BEGIN
  SELECT RAISE(ABORT, 'anime provider links are correction-only');
END;

CREATE TABLE anime_character_aliases (
  character_uid TEXT NOT NULL REFERENCES anime_characters(uid) ON DELETE CASCADE,
  alias TEXT NOT NULL CHECK(length(alias) BETWEEN 1 AND 128),
  source TEXT NOT NULL CHECK(source IN ('provider','user')),
  created_at TEXT NOT NULL,
  PRIMARY KEY(character_uid, alias)
) STRICT, WITHOUT ROWID;

CREATE INDEX anime_character_aliases_alias_idx ON anime_character_aliases(alias COLLATE NOCASE, character_uid);

CREATE TABLE anime_playback_attempts (
  uid TEXT PRIMARY KEY,
  anime_episode_uid TEXT NOT NULL REFERENCES anime_episodes(uid) ON DELETE RESTRICT,
  immersion_episode_uid TEXT NOT NULL REFERENCES immersion_episodes(uid) ON DELETE RESTRICT,
  started_at TEXT NOT NULL,
  last_observed_at TEXT NOT NULL,
  duration_ms INTEGER CHECK(duration_ms IS NULL OR duration_ms BETWEEN 1 AND 86400000),
  covered_ms INTEGER NOT NULL DEFAULT 0 CHECK(covered_ms BETWEEN 0 AND 86400000),
  ended_at TEXT,
  ended_reason TEXT CHECK(ended_reason IS NULL OR ended_reason IN ('eof','coverage','stopped','error','manual')),
  CHECK((ended_at IS NULL AND ended_reason IS NULL) OR (ended_at IS NOT NULL AND ended_reason IS NOT NULL)),
  CHECK(julianday(started_at) IS NOT NULL),
  CHECK(julianday(last_observed_at) IS NOT NULL AND julianday(last_observed_at) >= julianday(started_at)),
  CHECK(ended_at IS NULL OR (julianday(ended_at) IS NOT NULL AND julianday(ended_at) >= julianday(started_at))),
  CHECK(duration_ms IS NULL OR covered_ms <= duration_ms)
) STRICT, WITHOUT ROWID;

CREATE INDEX anime_playback_attempts_episode_started_idx ON anime_playback_attempts(anime_episode_uid, started_at);

CREATE TRIGGER anime_playback_attempts_no_identity_update BEFORE UPDATE ON anime_playback_attempts
WHEN NEW.uid<>OLD.uid OR NEW.anime_episode_uid<>OLD.anime_episode_uid
  OR NEW.immersion_episode_uid<>OLD.immersion_episode_uid OR NEW.started_at<>OLD.started_at
BEGIN
  SELECT RAISE(ABORT, 'playback attempt identity is immutable');
END;

CREATE TRIGGER anime_playback_attempts_no_update_after_end BEFORE UPDATE ON anime_playback_attempts
WHEN OLD.ended_at IS NOT NULL
BEGIN
  SELECT RAISE(ABORT, 'ended playback attempts are append-only');
END;

CREATE TRIGGER anime_playback_attempts_no_delete BEFORE DELETE ON anime_playback_attempts
BEGIN
  SELECT RAISE(ABORT, 'playback attempts are append-only');
END;

CREATE TABLE anime_episode_completions (
  uid TEXT PRIMARY KEY,
  anime_episode_uid TEXT NOT NULL REFERENCES anime_episodes(uid) ON DELETE RESTRICT,
  playback_attempt_uid TEXT NOT NULL UNIQUE REFERENCES anime_playback_attempts(uid) ON DELETE RESTRICT,
  completed_at TEXT NOT NULL,
  completion_reason TEXT NOT NULL CHECK(completion_reason IN ('eof','coverage','manual'))
) STRICT, WITHOUT ROWID;

CREATE INDEX anime_episode_completions_episode_time_idx ON anime_episode_completions(anime_episode_uid, completed_at);

CREATE TRIGGER anime_episode_completions_no_update BEFORE UPDATE ON anime_episode_completions
BEGIN
  SELECT RAISE(ABORT, 'episode completions are append-only');
END;

CREATE TRIGGER anime_episode_completions_no_delete BEFORE DELETE ON anime_episode_completions
BEGIN
  SELECT RAISE(ABORT, 'episode completions are append-only');
END;

CREATE TABLE anime_episode_completion_undos (
  uid TEXT PRIMARY KEY,
  completion_uid TEXT NOT NULL UNIQUE REFERENCES anime_episode_completions(uid) ON DELETE RESTRICT,
  anime_episode_uid TEXT NOT NULL REFERENCES anime_episodes(uid) ON DELETE RESTRICT,
  undone_at TEXT NOT NULL CHECK(julianday(undone_at) IS NOT NULL),
  reason TEXT NOT NULL CHECK(reason='manual_undo')
) STRICT, WITHOUT ROWID;

CREATE INDEX anime_episode_completion_undos_episode_time_idx ON anime_episode_completion_undos(anime_episode_uid, undone_at);

CREATE TRIGGER anime_episode_completion_undos_no_update BEFORE UPDATE ON anime_episode_completion_undos
BEGIN
  SELECT RAISE(ABORT, 'episode completion undos are append-only');
END;

CREATE TRIGGER anime_episode_completion_undos_no_delete BEFORE DELETE ON anime_episode_completion_undos
BEGIN
  SELECT RAISE(ABORT, 'episode completion undos are append-only');
END;

CREATE TABLE anime_provider_progress_outbox (
  uid TEXT PRIMARY KEY,
  provider_key TEXT NOT NULL CHECK(length(provider_key) BETWEEN 1 AND 32 AND provider_key NOT GLOB '*[^a-z0-9_]*'),
  provider_link_uid TEXT NOT NULL REFERENCES anime_series_provider_links(uid) ON DELETE RESTRICT,
  completion_uid TEXT NOT NULL REFERENCES anime_episode_completions(uid) ON DELETE RESTRICT,
  anime_episode_uid TEXT NOT NULL REFERENCES anime_episodes(uid) ON DELETE RESTRICT,
  intent_type TEXT NOT NULL CHECK(intent_type='episode_completed'),
  season_number INTEGER NOT NULL CHECK(season_number BETWEEN 1 AND 1000),
  episode_number TEXT NOT NULL CHECK(length(episode_number) BETWEEN 1 AND 16),
  episode_kind TEXT NOT NULL CHECK(episode_kind IN ('regular','special','movie')),
  status TEXT NOT NULL CHECK(status IN ('pending','satisfied','submitted','failed','needs_user_action')),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  attempt_count INTEGER NOT NULL DEFAULT 0 CHECK(attempt_count BETWEEN 0 AND 1000),
  next_attempt_at TEXT CHECK(next_attempt_at IS NULL OR julianday(next_attempt_at) IS NOT NULL),
  last_error TEXT CHECK(last_error IS NULL OR length(last_error) BETWEEN 1 AND 512),
  remote_state_json TEXT CHECK(remote_state_json IS NULL OR length(remote_state_json) BETWEEN 2 AND 4096),
  UNIQUE(provider_key, completion_uid, intent_type)
) STRICT, WITHOUT ROWID;

CREATE INDEX anime_provider_progress_outbox_status_idx
ON anime_provider_progress_outbox(provider_key, status, next_attempt_at, created_at);
CREATE INDEX anime_provider_progress_outbox_episode_latest_idx
ON anime_provider_progress_outbox(provider_key, anime_episode_uid, created_at DESC, uid DESC);
CREATE INDEX anime_provider_progress_outbox_pending_link_idx
ON anime_provider_progress_outbox(provider_link_uid) WHERE status='pending';

CREATE TABLE study_time_segment_anime_context (
  segment_uid TEXT PRIMARY KEY REFERENCES study_time_segments(uid) ON DELETE RESTRICT ON UPDATE CASCADE,
  anime_series_uid TEXT NOT NULL REFERENCES anime_series(uid) ON DELETE RESTRICT,
  anime_episode_uid TEXT NOT NULL REFERENCES anime_episodes(uid) ON DELETE RESTRICT,
  provider_link_uid TEXT REFERENCES anime_series_provider_links(uid) ON DELETE RESTRICT,
  series_title TEXT NOT NULL CHECK(length(series_title) BETWEEN 1 AND 200),
  episode_title TEXT NOT NULL CHECK(length(episode_title) BETWEEN 1 AND 200),
  season_number INTEGER NOT NULL CHECK(season_number BETWEEN 1 AND 1000),
  episode_number TEXT NOT NULL CHECK(length(episode_number) BETWEEN 1 AND 16),
  episode_kind TEXT NOT NULL CHECK(episode_kind IN ('regular','special','movie')),
  created_at TEXT NOT NULL CHECK(julianday(created_at) IS NOT NULL)
) STRICT, WITHOUT ROWID;

CREATE INDEX study_time_segment_anime_context_episode_idx ON study_time_segment_anime_context(anime_episode_uid, created_at);

CREATE TRIGGER study_time_segment_anime_context_no_update BEFORE UPDATE ON study_time_segment_anime_context
WHEN NEW.anime_series_uid<>OLD.anime_series_uid OR NEW.anime_episode_uid<>OLD.anime_episode_uid
  OR NEW.provider_link_uid IS NOT OLD.provider_link_uid OR NEW.series_title<>OLD.series_title
  OR NEW.episode_title<>OLD.episode_title OR NEW.season_number<>OLD.season_number
  OR NEW.episode_number<>OLD.episode_number OR NEW.episode_kind<>OLD.episode_kind
  OR NEW.created_at<>OLD.created_at
BEGIN
  SELECT RAISE(ABORT, 'study time anime context is immutable');
END;

CREATE TRIGGER study_time_segment_anime_context_no_delete BEFORE DELETE ON study_time_segment_anime_context
BEGIN
  SELECT RAISE(ABORT, 'study time anime context is immutable');
END;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (41, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-anime-local-storage-v41');
PRAGMA user_version=41;
