-- Radicals WaniKani draws only as images: the SVG address the last sync listed for each, and
-- its bytes once downloaded (a changed address clears them until the next download).
CREATE TABLE wanikani_character_images (
  subject_id INTEGER PRIMARY KEY,
  url TEXT NOT NULL CHECK(length(url) BETWEEN 1 AND 2048),
  content_type TEXT CHECK(content_type IS NULL OR content_type='image/svg+xml'),
  bytes BLOB CHECK(bytes IS NULL OR length(bytes)<=262144),
  fetched_at TEXT CHECK(fetched_at IS NULL OR julianday(fetched_at) IS NOT NULL),
  CHECK((content_type IS NULL)=(bytes IS NULL) AND (bytes IS NULL)=(fetched_at IS NULL))
) STRICT;

-- Such radicals used to be stored with their slug, which is their meaning in lower case, as
-- their characters. Real radical characters are never plain ASCII.
UPDATE wanikani_assignments SET characters=''
WHERE source='official' AND subject_type='radical' AND characters<>'' AND characters NOT GLOB '*[^ -~]*';
UPDATE wanikani_subject_catalog SET characters=''
WHERE subject_type='radical' AND characters<>'' AND characters NOT GLOB '*[^ -~]*';

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (43, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-wanikani-radical-images-v43');
PRAGMA user_version=43;
