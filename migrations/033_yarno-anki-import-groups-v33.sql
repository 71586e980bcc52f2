CREATE TABLE anki_package_imports (
  uid TEXT PRIMARY KEY,
  deck_name TEXT NOT NULL CHECK(length(deck_name) BETWEEN 1 AND 256),
  source_card_count INTEGER NOT NULL CHECK(source_card_count BETWEEN 1 AND 10000),
  imported_card_count INTEGER NOT NULL CHECK(imported_card_count BETWEEN 1 AND source_card_count),
  skipped_duplicate_count INTEGER NOT NULL CHECK(skipped_duplicate_count BETWEEN 0 AND source_card_count),
  image_count INTEGER NOT NULL CHECK(image_count BETWEEN 0 AND imported_card_count),
  created_at TEXT NOT NULL,
  deleted_at TEXT,
  CHECK(imported_card_count + skipped_duplicate_count = source_card_count)
) STRICT, WITHOUT ROWID;

CREATE INDEX anki_package_imports_created_idx ON anki_package_imports(created_at DESC);

ALTER TABLE native_cards ADD COLUMN anki_import_uid TEXT REFERENCES anki_package_imports(uid);

CREATE INDEX native_cards_anki_import_idx ON native_cards(anki_import_uid, archived_at);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (33, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-anki-import-groups-v33');
PRAGMA user_version=33;
