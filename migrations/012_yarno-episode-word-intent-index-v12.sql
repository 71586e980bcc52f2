CREATE INDEX immersion_intents_session_expression_status_time_idx
ON immersion_card_intents(session_uid, expression, status, created_at);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (12, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-episode-word-intent-index-v12');
PRAGMA user_version=12;
