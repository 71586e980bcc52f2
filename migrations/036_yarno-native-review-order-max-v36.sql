CREATE INDEX IF NOT EXISTS native_cards_review_order_desc_idx ON native_cards(review_order DESC);

INSERT INTO schema_migrations(version, applied_at, checksum)
VALUES (36, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-native-review-order-max-v36');
PRAGMA user_version=36;
