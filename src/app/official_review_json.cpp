#include "app/official_review_json.hpp"

namespace yarno::app {

Json sync_receipt_json(const database::SyncReceipt& receipt) {
  Json out = Json::object();
  out["imported"] = receipt.imported;
  out["syncedAt"] = receipt.synced_at;
  return out;
}

}  // namespace yarno::app
