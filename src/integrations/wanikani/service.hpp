#pragma once
// The road from the WaniKani commands to the vault, the gateway and the official review
// store. It owns two guards only: the sync lock, which serialises the steps that decide the
// fate of outbox rows (recording an answer, recovery, abandonment), and the in-flight set of
// outbox rows being posted right now. Store and vault calls run on the blocking pool, one
// closure each; no lock is held while a network answer is awaited.

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "core/sync.hpp"
#include "database/database.hpp"
#include "database/official_review_records.hpp"
#include "database/settings.hpp"
#include "database/wanikani_sync.hpp"
#include "integrations/wanikani/credentials.hpp"
#include "integrations/wanikani/provider/gateway.hpp"

namespace yarno::integrations::wanikani::service {

using InFlightSet = Poisonable<std::set<std::string>>;

// One outbox row being posted: registered while it lives, removed when it goes, also when
// the submitting coroutine is destroyed mid-post. A broken set is left as it is.
class ActiveSubmission {
 public:
  ActiveSubmission(std::string outbox_uid, std::shared_ptr<InFlightSet> in_flight)
      : outbox_uid_(std::move(outbox_uid)), in_flight_(std::move(in_flight)) {}
  ActiveSubmission(const ActiveSubmission&) = delete;
  ActiveSubmission& operator=(const ActiveSubmission&) = delete;
  ~ActiveSubmission();

 private:
  std::string outbox_uid_;
  std::shared_ptr<InFlightSet> in_flight_;
};

// The item was complete and its review reached WaniKani and is recorded.
struct OfficialSubmitted {
  std::string accepted_answer;
  bool correct = true;
  std::optional<database::ReviewPrompt> next_prompt;
};

using OfficialSubmitOutcome = std::variant<database::OfficialAnswerNext, OfficialSubmitted>;

struct OfficialSubmitError {
  enum Kind { App, Rejected, Ambiguous, AcceptedUnconfirmed, OutcomeUnconfirmed };
  Kind kind = App;
  AppError app = AppError::Busy;  // for App
};

// The shared handles a post needs; it may outlive the command that started it.
struct ServiceHandles {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<provider::WaniKaniGateway> gateway;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<InFlightSet> in_flight;
  std::shared_ptr<Poisonable<bool>> sync_lock;
};

// How one post of a finished review went: the gateway's answer, and whether its outcome was
// recorded (when the first write fails, "ambiguous" is written as a fallback).
struct PostRecord {
  Result<void, provider::SubmissionFailure> posted;
  bool recorded = true;
};

// Posts a row already "pending" and in the in-flight set, records the outcome and takes the
// row out of the set after the last write (or when the task is dropped).
asio::awaitable<PostRecord> post_and_record(ServiceHandles handles, std::string token,
                                            database::PendingOfficialReview pending);

// How long one sync's round of image downloads may go on before it leaves the rest for the
// next sync (each download also stops at the gateway's 5 s).
inline constexpr std::chrono::seconds kCharacterImageRound{10};

// Downloads the missing SVGs of image-only radicals with an open assignment, one at a time,
// and stores each in its own blocking closure. A failed download is left missing, to be tried
// after the next sync; nothing here fails.
asio::awaitable<void> download_character_images(ServiceHandles handles);

class OfficialReviewService {
 public:
  OfficialReviewService(std::shared_ptr<database::Database> database,
                        std::shared_ptr<credentials::CredentialVault> credentials,
                        std::shared_ptr<provider::WaniKaniGateway> gateway,
                        std::shared_ptr<const Clock> clock = nullptr);

  // Settles interrupted posts, then downloads and stores a sync. Once it is stored, the
  // "ambiguous" posts it shows never landed are posted again in the background, and the
  // missing radical images are downloaded before the receipt is answered.
  asio::awaitable<Result<database::SyncReceipt>> refresh_provider_due();
  // The prompt of the open session (after a sync) or of a new one from the local copy; none
  // when nothing is due.
  asio::awaitable<Result<std::optional<database::ReviewPrompt>>> start_with_settings(
      database::OfficialReviewSettings settings);
  asio::awaitable<Result<OfficialSubmitOutcome, OfficialSubmitError>> submit(std::string attempt_id,
                                                                             std::string answer);
  asio::awaitable<Result<database::ReviewPrompt>> undo(std::string attempt_id);
  // Refused with "local operation busy" while any review is being posted.
  asio::awaitable<Status> abandon(std::string attempt_id);
  // Every "pending" row not in flight becomes "ambiguous".
  asio::awaitable<Status> recover_abandoned();

  // The uids being posted now (tests and diagnostics).
  Result<std::set<std::string>> in_flight() const;

 private:
  ServiceHandles handles() const;

  std::shared_ptr<database::Database> database_;
  std::shared_ptr<credentials::CredentialVault> credentials_;
  std::shared_ptr<provider::WaniKaniGateway> gateway_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<InFlightSet> in_flight_;
  std::shared_ptr<Poisonable<bool>> sync_lock_;
};

}  // namespace yarno::integrations::wanikani::service
