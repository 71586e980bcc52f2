CREATE INDEX IF NOT EXISTS study_time_segments_active_interval_seconds_idx
ON study_time_segments(sync_account_id, activity, strftime('%s',started_at), strftime('%s',last_active_at))
WHERE deleted_at IS NULL;

-- The former browser extension recorded watching time per video site, under the secure
-- origins it stored in `site`: 'https://www.youtube.com' and 'https://www.netflix.com'.
-- Valid observations become immersion study time, one segment per interval in whole
-- seconds; the first observation of an interval (by created_at, site, uid) gives its uid.
CREATE TEMP TABLE extension_time_intervals AS
WITH valid AS (
  SELECT uid, site, started_at, ended_at, active_seconds, created_at, synced_at,
    strftime('%s', started_at) AS start_key,
    strftime('%s', ended_at) AS end_key
  FROM extension_observations
  WHERE site IN ('https://www.youtube.com', 'https://www.netflix.com')
    AND strftime('%s', started_at) IS NOT NULL
    AND strftime('%s', ended_at) IS NOT NULL
), timed AS (
  SELECT * FROM valid
  WHERE CAST(end_key AS INTEGER) > CAST(start_key AS INTEGER)
    AND CAST(end_key AS INTEGER) - CAST(start_key AS INTEGER) = active_seconds
    AND active_seconds BETWEEN 0 AND 21600
), ranked AS (
  SELECT uid, started_at, ended_at, start_key, end_key,
    row_number() OVER (PARTITION BY start_key, end_key ORDER BY created_at, site, uid) AS rank_in_interval,
    max(synced_at IS NULL) OVER (PARTITION BY start_key, end_key) AS pending
  FROM timed
)
SELECT uid, started_at, ended_at, start_key, end_key, pending
FROM ranked WHERE rank_in_interval=1;

INSERT OR IGNORE INTO study_time_segments(uid, activity, started_at, last_active_at, sync_account_id)
SELECT i.uid, 'immersion', i.started_at, i.ended_at,
  (SELECT account_id FROM current_study_time_account WHERE id=1)
FROM temp.extension_time_intervals i
WHERE NOT EXISTS (
  SELECT 1 FROM study_time_segments s
  WHERE s.sync_account_id IS (SELECT account_id FROM current_study_time_account WHERE id=1)
    AND s.activity='immersion'
    AND strftime('%s', s.started_at)=i.start_key
    AND strftime('%s', s.last_active_at)=i.end_key
    AND s.deleted_at IS NULL);

-- Pending intervals are queued for upload: for the matching segment with the smallest uid,
-- else for the interval's own uid. A segment with an outbox row already keeps it.
INSERT OR IGNORE INTO study_time_outbox(segment_uid, operation_uid, account_id, created_at)
SELECT target,
  lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2)
    || '-a' || substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6))),
  (SELECT account_id FROM current_study_time_account WHERE id=1),
  strftime('%Y-%m-%dT%H:%M:%fZ','now')
FROM (
  SELECT coalesce((
    SELECT min(s.uid) FROM study_time_segments s
    WHERE s.sync_account_id IS (SELECT account_id FROM current_study_time_account WHERE id=1)
      AND s.activity='immersion'
      AND strftime('%s', s.started_at)=i.start_key
      AND strftime('%s', s.last_active_at)=i.end_key
      AND s.deleted_at IS NULL), i.uid) AS target
  FROM temp.extension_time_intervals i
  WHERE i.pending
)
WHERE target IN (SELECT uid FROM study_time_segments);

DROP TABLE temp.extension_time_intervals;
DROP TABLE extension_observations;

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (25, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-fold-extension-time-into-study-time-v25');
PRAGMA user_version=25;
