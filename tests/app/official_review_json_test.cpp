// The bridge forms of the official review records: exact keys, order and types.

#include "app/official_review_json.hpp"

#include <gtest/gtest.h>

namespace yarno::app {
namespace {

TEST(OfficialReviewJson, ASyncReceiptHasExactlyItsTwoKeys) {
  EXPECT_EQ(json::write(sync_receipt_json({4, "2026-03-01T10:00:00+00:00"})),
            R"({"imported":4,"syncedAt":"2026-03-01T10:00:00+00:00"})");
  EXPECT_EQ(json::write(sync_receipt_json({0, "2026-03-01T10:00:00.5+00:00"})),
            R"({"imported":0,"syncedAt":"2026-03-01T10:00:00.5+00:00"})");
}

}  // namespace
}  // namespace yarno::app
