/*
 * Runs the official review flow against WaniKani: syncing due items into the database, judging and
 * posting answers, reposting uncertain posts, downloading character images, undo and abandon.
 * Database and credential work runs in blocking() closures that capture shared pointers, while
 * network calls use the gateway's coroutines. Every path shares two pieces of state: the in-flight
 * set of outbox uids being posted, and the sync lock. Judge, claim, recovery and abandon steps
 * hold the sync lock, so what they see of the set agrees with the rows they change. A refresh runs
 * recovery first, then downloads and stores, and only then starts reposts and image downloads.
 */
#include "integrations/wanikani/service.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "core/blocking.hpp"
#include "database/official_answers.hpp"
#include "database/official_reposts.hpp"
#include "database/official_session_end.hpp"
#include "database/official_sessions.hpp"
#include "database/wanikani_character_images.hpp"

namespace yarno::integrations::wanikani::service {

namespace {

// The bounds of a session's batch, checked before anything else is done.
Status check_batch_size(const database::OfficialReviewSettings& settings) {
  if (settings.batch_size < 1 || settings.batch_size > 100) return AppError::InvalidOfficialReviewSettings;
  return {};
}

// Carries only what the gateway needs to post one outcome.
provider::OfficialReviewOutcome review_of(const database::PendingOfficialReview& pending) {
  provider::OfficialReviewOutcome review;
  review.created_at = pending.created_at;
  review.assignment_id = static_cast<std::uint64_t>(pending.assignment_id);
  review.incorrect_meaning_answers = pending.incorrect_meaning;
  review.incorrect_reading_answers = pending.incorrect_reading;
  return review;
}

// A rate limit is ambiguous too, like every failure other than a rejection.
std::string status_after(const Result<void, provider::SubmissionFailure>& posted) {
  if (posted.ok()) return "submitted";
  return posted.error() == provider::SubmissionFailure::Rejected ? "rejected" : "ambiguous";
}

// Registers a still-due "ambiguous" row as in flight and makes it "pending" again, as one
// step under the sync lock. False when the row is being posted already or has moved on.
Result<bool> claim_for_repost(const ServiceHandles& handles, const std::string& outbox_uid) {
  // Held across the in-flight check, the reclaim and the insert, so no judge, recovery, abandon or
  // other claim step runs between them. The in-flight lock itself is released around the database
  // call.
  YARNO_TRY_ASSIGN(auto held, handles.sync_lock->lock());
  {
    YARNO_TRY_ASSIGN(auto set, handles.in_flight->lock());
    if (set->contains(outbox_uid)) return false;
  }
  YARNO_TRY_ASSIGN(bool reclaimed, database::reclaim_ambiguous_review(*handles.database, outbox_uid));
  if (!reclaimed) return false;
  YARNO_TRY_ASSIGN(auto set, handles.in_flight->lock());
  set->insert(outbox_uid);
  return true;
}

// Posts the still-due "ambiguous" rows once more, oldest first, after a sync was stored.
// Nothing of it reaches the learner; a rate limit ends the round.
asio::awaitable<void> repost_still_due(ServiceHandles handles, std::string token) {
  // The coroutine runs detached, so it works on its own copies of the handles and token. A failed
  // listing ends the round silently.
  const ServiceHandles shared = handles;
  auto list = [database = shared.database]() { return database::still_due_ambiguous_reviews(*database); };
  Result<std::vector<database::PendingOfficialReview>> rows = co_await blocking(std::move(list));
  if (!rows.ok()) co_return;
  for (const database::PendingOfficialReview& row : *rows) {
    auto claim = [shared, uid = row.outbox_uid]() { return claim_for_repost(shared, uid); };
    Result<bool> claimed = co_await blocking(std::move(claim));
    // A row already being posted, no longer reclaimable, or failing to be claimed is skipped.
    if (!claimed.ok() || !*claimed) continue;
    std::string token_text = token;
    PostRecord record = co_await post_and_record(shared, std::move(token_text), row);
    // Other failures move on to the next row. Only a rate limit stops the round, and the remaining
    // rows wait for a later sync.
    if (!record.posted.ok() && record.posted.error() == provider::SubmissionFailure::RateLimited) co_return;
  }
}

// Stores one downloaded image; its own blocking closure.
Result<bool> keep_character_image(const ServiceHandles& handles, const database::CharacterImageDownload& wanted,
                                  const provider::PronunciationAudioBytes& image) {
  return database::store_character_image(*handles.database, wanted.subject_id, wanted.url, image.content_type,
                                         image.bytes, handles.clock->now());
}

}  // namespace

// Downloads the listed images one at a time for at most kCharacterImageRound. The bound is checked
// before each download, so one in progress is never cut and may end past the bound. No failure of
// listing, download or storing reaches the caller.
asio::awaitable<void> download_character_images(ServiceHandles handles) {
  const ServiceHandles shared = handles;
  auto list = [database = shared.database]() { return database::character_images_to_download(*database); };
  Result<std::vector<database::CharacterImageDownload>> missing = co_await blocking(std::move(list));
  if (!missing.ok()) co_return;
  const auto started = std::chrono::steady_clock::now();
  for (const database::CharacterImageDownload& wanted : *missing) {
    if (std::chrono::steady_clock::now() - started >= kCharacterImageRound) co_return;
    std::string url = wanted.url;
    Result<std::optional<provider::PronunciationAudioBytes>> image =
        co_await shared.gateway->character_image(std::move(url));
    // A failed download stays missing and is tried again after the next sync.
    if (!image.ok() || !*image) continue;
    // Shared so the closure can be copied without copying the bytes.
    auto bytes = std::make_shared<const provider::PronunciationAudioBytes>(std::move(**image));
    auto keep = [shared, wanted, bytes]() { return keep_character_image(shared, wanted, *bytes); };
    Result<bool> kept = co_await blocking(std::move(keep));
    (void)kept;
  }
}

// Posts one outbox row and writes its outcome. The row must already be in the in-flight set, put
// there by submit's judge step or by claim_for_repost. record.recorded is set false when the first
// write fails, whatever the fallback write then does.
asio::awaitable<PostRecord> post_and_record(ServiceHandles handles, std::string token,
                                            database::PendingOfficialReview pending_review) {
  const ServiceHandles shared = handles;
  const auto pending = std::make_shared<const database::PendingOfficialReview>(std::move(pending_review));
  // Leaves the set after the last outcome write below, or when this frame is destroyed.
  ActiveSubmission active(pending->outbox_uid, shared.in_flight);
  std::string token_text = std::move(token);
  provider::OfficialReviewOutcome review = review_of(*pending);
  PostRecord record;
  record.posted = co_await shared.gateway->submit_review(std::move(token_text), std::move(review));

  auto finish_job = [shared, pending](std::string status) {
    return [shared, pending, status = std::move(status)]() -> Status {
      return database::finish_official(*shared.database, *pending, status, shared.clock->now());
    };
  };
  // If the first write fails, a second write marks the row ambiguous so a later sync can repost
  // it. The fallback's own result is ignored.
  auto first_job = finish_job(status_after(record.posted));
  Status recorded = co_await blocking(std::move(first_job));
  if (!recorded.ok()) {
    auto fallback_job = finish_job("ambiguous");
    Status fallback = co_await blocking(std::move(fallback_job));
    (void)fallback;
    record.recorded = false;
  }
  co_return record;
}

// Does nothing without a set. If the set's lock fails, the uid stays in the set.
ActiveSubmission::~ActiveSubmission() {
  if (!in_flight_) return;
  auto set = in_flight_->lock();
  if (set.ok()) (*set)->erase(outbox_uid_);
}

OfficialReviewService::OfficialReviewService(std::shared_ptr<database::Database> database,
                                             std::shared_ptr<credentials::CredentialVault> credentials,
                                             std::shared_ptr<provider::WaniKaniGateway> gateway,
                                             std::shared_ptr<const Clock> clock)
    : database_(std::move(database)),
      credentials_(std::move(credentials)),
      gateway_(std::move(gateway)),
      clock_(clock ? std::move(clock) : std::shared_ptr<const Clock>(&SystemClock::instance(), [](const Clock*) {})),
      in_flight_(std::make_shared<InFlightSet>()),
      sync_lock_(std::make_shared<Poisonable<bool>>(false)) {}

ServiceHandles OfficialReviewService::handles() const {
  return ServiceHandles{database_, gateway_, clock_, in_flight_, sync_lock_};
}

Result<std::set<std::string>> OfficialReviewService::in_flight() const {
  YARNO_TRY_ASSIGN(auto set, in_flight_->lock());
  return std::set<std::string>(*set);
}

asio::awaitable<Status> OfficialReviewService::recover_abandoned() {
  // The snapshot of the in-flight set is taken under the sync lock, so no uid can be added between
  // the snapshot and the recovery step.
  auto job = [database = database_, in_flight = in_flight_, sync_lock = sync_lock_]() -> Status {
    YARNO_TRY_ASSIGN(auto held, sync_lock->lock());
    std::set<std::string> posting;
    {
      YARNO_TRY_ASSIGN(auto set, in_flight->lock());
      posting = *set;
    }
    return database::recover_abandoned_official(*database, posting);
  };
  Status recovered = co_await blocking(std::move(job));
  co_return recovered;
}

asio::awaitable<Result<database::SyncReceipt>> OfficialReviewService::refresh_provider_due() {
  // A failed recovery ends the refresh before the token is even loaded.
  Status recovered = co_await recover_abandoned();
  if (!recovered.ok()) co_return fail(recovered.error());

  auto load = [credentials = credentials_]() -> Result<std::string> {
    YARNO_TRY_ASSIGN(auto token, credentials->load());
    // An absent credential is a failure here, like a keyring error.
    if (!token) return AppError::CredentialServiceUnavailable;
    return std::move(*token);
  };
  Result<std::string> token = co_await blocking(std::move(load));
  if (!token.ok()) co_return fail(token.error());

  auto read_cursor = [database = database_]() { return database::study_materials_cursor(*database); };
  Result<std::optional<std::string>> cursor = co_await blocking(std::move(read_cursor));
  if (!cursor.ok()) co_return fail(cursor.error());

  std::string token_text = std::move(token).value();
  // Copied before the token is moved into sync_due, for the reposts started after the store.
  std::string repost_token = token_text;
  std::optional<std::string> cursor_text = std::move(cursor).value();
  Result<provider::OfficialSync> downloaded = co_await gateway_->sync_due(std::move(token_text), std::move(cursor_text));
  if (!downloaded.ok()) co_return fail(downloaded.error());

  auto store = [database = database_, clock = clock_,
                sync = std::make_shared<provider::OfficialSync>(std::move(downloaded).value())]() {
    return database::sync_wanikani(*database, *sync, clock->now());
  };
  Result<database::SyncReceipt> receipt = co_await blocking(std::move(store));
  if (receipt.ok()) {
    // Uncertain posts this sync shows never landed go out again; the receipt does not wait.
    auto executor = co_await asio::this_coro::executor;
    // Runs detached on the current executor, so none of its results or failures reach this
    // refresh.
    asio::co_spawn(executor, repost_still_due(handles(), std::move(repost_token)), asio::detached);
    // The prompts shown next need the images of image-only radicals; nothing of it fails
    // the sync.
    co_await download_character_images(handles());
  }
  co_return receipt;
}

asio::awaitable<Result<std::optional<database::ReviewPrompt>>> OfficialReviewService::start_with_settings(
    database::OfficialReviewSettings settings) {
  const database::OfficialReviewSettings chosen = settings;
  Status checked = check_batch_size(chosen);
  if (!checked.ok()) co_return fail(checked.error());

  auto ask_open = [database = database_]() { return database::has_open_official_session(*database); };
  Result<bool> open = co_await blocking(std::move(ask_open));
  if (!open.ok()) co_return fail(open.error());
  // Only a session already open is synced first. A new session starts from what the database
  // holds.
  if (*open) {
    // A session goes on: its items must still be due at WaniKani, so sync first.
    Result<database::SyncReceipt> refreshed = co_await refresh_provider_due();
    if (!refreshed.ok()) co_return fail(refreshed.error());
  }

  auto prompt = [database = database_, clock = clock_, chosen]() -> Result<std::optional<database::ReviewPrompt>> {
    // The job checks the batch size again on its own before the database step.
    YARNO_TRY(check_batch_size(chosen));
    return database::official_prompt_inner(*database, clock->now(), chosen);
  };
  Result<std::optional<database::ReviewPrompt>> next = co_await blocking(std::move(prompt));
  co_return next;
}

asio::awaitable<Result<OfficialSubmitOutcome, OfficialSubmitError>> OfficialReviewService::submit(
    std::string attempt_id, std::string answer) {
  using Outcome = Result<OfficialSubmitOutcome, OfficialSubmitError>;
  const std::string attempt = attempt_id;
  const std::string typed = answer;

  // Loaded before judging, so a missing or unreadable credential fails the submit before any
  // answer step runs.
  auto load = [credentials = credentials_]() -> Result<std::string> {
    YARNO_TRY_ASSIGN(auto token, credentials->load());
    if (!token) return AppError::CredentialServiceUnavailable;
    return std::move(*token);
  };
  Result<std::string> token = co_await blocking(std::move(load));
  if (!token.ok()) co_return Outcome(fail(OfficialSubmitError{OfficialSubmitError::App, token.error()}));

  // Judging the answer, queuing the outbox row and registering it as in flight are one step
  // as recovery and abandonment see it.
  auto judge = [database = database_, clock = clock_, in_flight = in_flight_, sync_lock = sync_lock_, attempt,
                typed]() -> Result<database::OfficialAnswerStep> {
    YARNO_TRY_ASSIGN(auto held, sync_lock->lock());
    YARNO_TRY_ASSIGN(database::OfficialAnswerStep step,
                     database::answer_official(*database, attempt, typed, clock->now()));
    // Only a submit step carries a row to post. Its uid enters the set while the sync lock is
    // still held.
    if (const auto* submit = std::get_if<database::OfficialAnswerSubmit>(&step)) {
      // A broken set leaves the committed row unregistered; the next refresh settles it.
      YARNO_TRY_ASSIGN(auto set, in_flight->lock());
      set->insert(submit->pending.outbox_uid);
    }
    return step;
  };
  Result<database::OfficialAnswerStep> judged = co_await blocking(std::move(judge));
  if (!judged.ok()) co_return Outcome(fail(OfficialSubmitError{OfficialSubmitError::App, judged.error()}));
  database::OfficialAnswerStep step = std::move(judged).value();
  // A Next step is returned as it is, with no post.
  if (auto* next = std::get_if<database::OfficialAnswerNext>(&step)) {
    co_return Outcome(OfficialSubmitOutcome(std::move(*next)));
  }

  database::OfficialAnswerSubmit complete = std::get<database::OfficialAnswerSubmit>(std::move(step));
  std::string token_text = std::move(token).value();
  PostRecord record = co_await post_and_record(handles(), std::move(token_text), complete.pending);
  // An unwritten outcome is reported first: AcceptedUnconfirmed when the post succeeded, and
  // OutcomeUnconfirmed otherwise.
  if (!record.recorded) {
    co_return Outcome(fail(OfficialSubmitError{record.posted.ok() ? OfficialSubmitError::AcceptedUnconfirmed
                                                                  : OfficialSubmitError::OutcomeUnconfirmed}));
  }
  if (!record.posted.ok()) {
    // A rate limit, or any failure other than a rejection, is reported as Ambiguous, matching the
    // status status_after wrote.
    co_return Outcome(fail(OfficialSubmitError{record.posted.error() == provider::SubmissionFailure::Rejected
                                                   ? OfficialSubmitError::Rejected
                                                   : OfficialSubmitError::Ambiguous}));
  }

  auto next_job = [database = database_, clock = clock_]() {
    return database::official_prompt_inner(*database, clock->now(), std::nullopt);
  };
  Result<std::optional<database::ReviewPrompt>> next = co_await blocking(std::move(next_job));
  OfficialSubmitted submitted;
  submitted.accepted_answer = std::move(complete.accepted_answer);
  submitted.correct = complete.correct;
  // A failed read of the next prompt is no failure of the post.
  if (next.ok()) submitted.next_prompt = std::move(next).value();
  co_return Outcome(OfficialSubmitOutcome(std::move(submitted)));
}

// Runs the database undo at the current time, without the sync lock or the in-flight set.
asio::awaitable<Result<database::ReviewPrompt>> OfficialReviewService::undo(std::string attempt_id) {
  const std::string attempt = attempt_id;
  auto job = [database = database_, clock = clock_, attempt]() {
    return database::undo_official_answer(*database, attempt, clock->now());
  };
  Result<database::ReviewPrompt> prompt = co_await blocking(std::move(job));
  co_return prompt;
}

// Refuses with Busy while any post is in flight. The check runs under the sync lock, so no judge
// or claim step can register a post between the check and the abandon.
asio::awaitable<Status> OfficialReviewService::abandon(std::string attempt_id) {
  const std::string attempt = attempt_id;
  auto job = [database = database_, clock = clock_, in_flight = in_flight_, sync_lock = sync_lock_,
              attempt]() -> Status {
    YARNO_TRY_ASSIGN(auto held, sync_lock->lock());
    {
      YARNO_TRY_ASSIGN(auto set, in_flight->lock());
      if (!set->empty()) return AppError::Busy;
    }
    return database::abandon_official_session(*database, attempt, clock->now());
  };
  Status abandoned = co_await blocking(std::move(job));
  co_return abandoned;
}

}  // namespace yarno::integrations::wanikani::service
