CREATE TABLE immersion_episode_subtitle_sessions (
  episode_uid TEXT NOT NULL REFERENCES immersion_episodes(uid),
  session_uid TEXT NOT NULL UNIQUE REFERENCES subtitle_sessions(uid),
  PRIMARY KEY(episode_uid, session_uid)
) STRICT, WITHOUT ROWID;

INSERT INTO immersion_episode_subtitle_sessions(episode_uid, session_uid)
SELECT uid, session_uid FROM immersion_episodes WHERE session_uid IS NOT NULL;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (13, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-episode-subtitle-history-pruning-v13');
PRAGMA user_version=13;
