#pragma once
// The least of each outside service that the application state holds, until the
// subsystems that own them provide the real ones. Each keeps the name and the construction
// the state needs; none does any outside work.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/seams/study_slot.hpp"
#include "core/result.hpp"
#include "database/database.hpp"
#include "integrations/wanikani/credentials.hpp"
#include "integrations/wanikani/provider/gateway.hpp"

namespace yarno::app::seams {

class OfficialReviewService {
 public:
  OfficialReviewService(std::shared_ptr<database::Database> database,
                        std::shared_ptr<integrations::wanikani::credentials::CredentialVault> vault,
                        std::shared_ptr<integrations::wanikani::provider::WaniKaniGateway> gateway)
      : database_(std::move(database)), vault_(std::move(vault)), gateway_(std::move(gateway)) {}

 private:
  std::shared_ptr<database::Database> database_;
  std::shared_ptr<integrations::wanikani::credentials::CredentialVault> vault_;
  std::shared_ptr<integrations::wanikani::provider::WaniKaniGateway> gateway_;
};

struct PronunciationFetchGate {
  std::atomic<bool> busy{false};
};

class LocalTranslationService {
 public:
  explicit LocalTranslationService(std::filesystem::path model_dir) : model_dir_(std::move(model_dir)) {}
  const std::filesystem::path& model_dir() const { return model_dir_; }

 private:
  std::filesystem::path model_dir_;
};

// The Codex CLI service: no request, no child process, shutdown flag clear.
class OpenAiCliService {
 public:
  bool cancel() { return false; }
  void cancel_explanation_for_owner(const std::string&) {}
  std::atomic<bool> shutdown{false};
};

struct ImmersionPlaybackContext {
  std::string episode_id;
  std::string session_id;
};
struct AnkiPackageDraft {};
struct AnimeImportDraft {};

// Deletes card media files that no card references. With no card media records to compare
// against yet it deletes nothing.
inline Status prune_orphan_card_media_files(const std::filesystem::path&, database::Database&) { return {}; }

}  // namespace yarno::app::seams
