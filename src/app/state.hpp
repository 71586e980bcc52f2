#pragma once
// The managed application state: one record of shared handles, each with its own lock or
// atomic flag; nothing locks the record as a whole. Created once at setup, kept for the
// life of the process. Locks are poisonable: one left by a failed holder refuses later
// callers with "local operation busy".

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/anime_import_drafts.hpp"
#include "app/anki_drafts.hpp"
#include "app/instance_lock.hpp"
#include "app/immersion_context.hpp"
#include "app/study_slot.hpp"
#include "core/async_mutex.hpp"
#include "core/clock.hpp"
#include "core/sync.hpp"
#include "database/database.hpp"
#include "http/client.hpp"
#include "integrations/account/client.hpp"
#include "integrations/wanikani/credentials.hpp"
#include "integrations/wanikani/provider/gateway.hpp"
#include "integrations/wanikani/commands.hpp"
#include "integrations/wanikani/service.hpp"
#include "integrations/anilist/client.hpp"
#include "integrations/local_translation/local_translation_service.hpp"
#include "integrations/codex_cli/service.hpp"
#include "integrations/mpv/mpv_controller.hpp"
#include "updater/service.hpp"

namespace yarno::app {

struct State {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<integrations::wanikani::credentials::CredentialVault> wanikani_credentials;
  std::shared_ptr<integrations::wanikani::credentials::CredentialVault> account_credentials;
  std::shared_ptr<integrations::wanikani::credentials::CredentialVault> anilist_credentials;
  std::shared_ptr<integrations::anilist::AniListClient> anilist;
  std::shared_ptr<std::atomic<bool>> anilist_sync_running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> anilist_sync_rerun = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Poisonable<std::optional<UtcTime>>> anilist_sync_schedule =
      std::make_shared<Poisonable<std::optional<UtcTime>>>();
  std::shared_ptr<std::atomic<std::uint64_t>> anilist_connection_generation =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Taken before the database lock by every AniList progress write and every anime link
  // edit; waited for, never refused.
  std::shared_ptr<AsyncMutex> anilist_sync_lock = std::make_shared<AsyncMutex>();
  std::shared_ptr<Poisonable<std::set<std::string>>> anime_detail_requests =
      std::make_shared<Poisonable<std::set<std::string>>>();
  std::shared_ptr<http::Client> http_client;
  std::shared_ptr<integrations::account::AccountClient> account_client;
  std::shared_ptr<std::atomic<bool>> account_sync_busy = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> account_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<integrations::wanikani::provider::WaniKaniGateway> wanikani_gateway;
  std::shared_ptr<integrations::wanikani::service::OfficialReviewService> official_reviews;
  std::shared_ptr<integrations::mpv::MpvController> mpv;
  std::shared_ptr<PoisonableMutex> ai_request_lock = std::make_shared<PoisonableMutex>();
  std::shared_ptr<PoisonableMutex> audio_capture_lock = std::make_shared<PoisonableMutex>();
  std::shared_ptr<integrations::wanikani::commands::PronunciationFetchGate> pronunciation_gate =
      std::make_shared<integrations::wanikani::commands::PronunciationFetchGate>();
  std::shared_ptr<Poisonable<std::optional<StudyPlayback>>> study =
      std::make_shared<Poisonable<std::optional<StudyPlayback>>>();
  std::shared_ptr<ImmersionContextSlot> immersion_context = std::make_shared<ImmersionContextSlot>();
  std::shared_ptr<std::atomic<bool>> immersion_monitor_running = std::make_shared<std::atomic<bool>>(false);
  std::filesystem::path card_media_dir;
  std::shared_ptr<integrations::local_translation::LocalTranslationService> local_translation;
  std::shared_ptr<std::atomic<bool>> translation_install_running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<AnkiDraftMap> anki_drafts = std::make_shared<AnkiDraftMap>();
  std::shared_ptr<AnimeImportDraftStore> anime_import_drafts = std::make_shared<AnimeImportDraftStore>();
};

// Everything the setup step publishes as managed state.
struct ManagedState {
  std::shared_ptr<State> state;
  std::shared_ptr<integrations::codex_cli::OpenAiCliService> codex;
  std::shared_ptr<updater::UpdateService> updates;
  // Held for the life of the process: no second instance runs on the same data folder.
  std::shared_ptr<InstanceLock> instance_lock;
};

}  // namespace yarno::app
