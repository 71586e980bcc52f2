ALTER TABLE imported_notes ADD COLUMN anki_import_uid TEXT REFERENCES anki_package_imports(uid);

CREATE INDEX imported_notes_anki_import_idx ON imported_notes(anki_import_uid) WHERE anki_import_uid IS NOT NULL;
CREATE INDEX native_review_events_card_idx ON native_review_events(card_uid);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (34, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-anki-import-ledger-progress-v34');
PRAGMA user_version=34;
