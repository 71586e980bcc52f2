ALTER TABLE native_cards ADD COLUMN archived_at TEXT;

CREATE INDEX native_cards_active_due_idx ON native_cards(due_at, id) WHERE archived_at IS NULL;
CREATE INDEX native_cards_active_browse_idx ON native_cards(prompt COLLATE NOCASE, id) WHERE archived_at IS NULL;
CREATE INDEX native_cards_active_learning_phase_idx ON native_cards(learning_phase) WHERE archived_at IS NULL;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (30, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-native-card-archive-v30');
PRAGMA user_version=30;
