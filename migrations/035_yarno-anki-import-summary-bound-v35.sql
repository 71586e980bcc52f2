CREATE INDEX IF NOT EXISTS anki_package_imports_created_idx ON anki_package_imports(created_at DESC);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (35, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-anki-import-summary-bound-v35');
PRAGMA user_version=35;
