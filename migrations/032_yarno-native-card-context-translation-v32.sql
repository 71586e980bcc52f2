ALTER TABLE native_cards ADD COLUMN context_translation TEXT CHECK(context_translation IS NULL OR length(context_translation) BETWEEN 1 AND 2000);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (32, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-native-card-context-translation-v32');
PRAGMA user_version=32;
