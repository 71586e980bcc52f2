ALTER TABLE native_cards ADD COLUMN context_sentence TEXT CHECK(context_sentence IS NULL OR length(context_sentence) BETWEEN 1 AND 2000);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (28, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-native-card-context-sentence-v28');
PRAGMA user_version=28;
