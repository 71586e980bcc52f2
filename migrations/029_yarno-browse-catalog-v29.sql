ALTER TABLE wanikani_subject_catalog ADD COLUMN readings_json TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(readings_json));

-- Catalogue rows take the readings of their official assignment where those are JSON.
UPDATE wanikani_subject_catalog
SET readings_json=(
  SELECT w.reading FROM wanikani_assignments w
  WHERE w.source='official' AND w.external_assignment_id=wanikani_subject_catalog.assignment_id)
WHERE EXISTS (
  SELECT 1 FROM wanikani_assignments w
  WHERE w.source='official' AND w.external_assignment_id=wanikani_subject_catalog.assignment_id
    AND json_valid(w.reading));

CREATE INDEX native_cards_browse_idx ON native_cards(prompt COLLATE NOCASE, id);
CREATE INDEX native_cards_learning_phase_idx ON native_cards(learning_phase);
CREATE INDEX wanikani_subject_catalog_browse_idx ON wanikani_subject_catalog(subject_type, characters COLLATE NOCASE, subject_id);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (29, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-browse-catalog-v29');
PRAGMA user_version=29;
