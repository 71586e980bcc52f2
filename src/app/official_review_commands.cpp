/*
 * Registers the official review commands on the dispatcher. The settings read and save and the
 * per-session audio switch run as blocking database work. Sync, start, submit, undo and abandon
 * run as coroutines on the shared review service through with_reviews. Pronunciation audio takes a
 * gate, looks up the attempt on the pool and then fetches the bytes through the gateway. Each
 * prepare function decodes its arguments first, so a malformed argument is answered before any
 * task is built.
 */
#include "app/official_review_commands.hpp"

#include "app/official_review_json.hpp"
#include "database/official_pronunciation.hpp"
#include "database/settings.hpp"
#include "integrations/wanikani/commands.hpp"

namespace yarno::app {

namespace {

constexpr std::string_view kGet = "get_official_review_settings";
constexpr std::string_view kSave = "save_official_review_settings";
constexpr std::string_view kSync = "sync_wanikani";
constexpr std::string_view kStart = "start_official_review";
constexpr std::string_view kSubmit = "submit_official_answer";
constexpr std::string_view kUndo = "undo_official_answer";
constexpr std::string_view kAbandon = "abandon_official_review";
constexpr std::string_view kAudio = "official_pronunciation_audio";
constexpr std::string_view kAudioSwitch = "set_official_session_pronunciation_audio";

namespace wk = integrations::wanikani;
using Reviews = std::shared_ptr<wk::service::OfficialReviewService>;

// Only a JSON string passes; a number, boolean or null fails with "expected a string".
Result<std::string, std::string> text_argument(const Json& value) {
  if (!value.is_string()) return fail(std::string("expected a string"));
  return value.get<std::string>();
}

// The missing database is checked inside the blocking work, so it is answered as Busy when the
// task runs rather than at prepare time.
Result<std::shared_ptr<database::Database>> database_of(const OfficialReviewServices& s) {
  if (s.database == nullptr) return AppError::Busy;
  return s.database;
}

Result<PreparedCommand, std::string> prepare_get(const OfficialReviewServices& s, const Json&) {
  return blocking_command(
      [s]() -> Result<database::OfficialReviewSettings> {
        YARNO_TRY_ASSIGN(auto db, database_of(s));
        return database::official_review_settings(*db);
      },
      official_review_settings_json);
}

Result<PreparedCommand, std::string> prepare_save(const OfficialReviewServices& s, const Json& args) {
  // The settings are parsed and checked at prepare time, and the result is captured by value into
  // the pool work.
  YARNO_TRY_ASSIGN(database::OfficialReviewSettings settings,
                   decode_argument<database::OfficialReviewSettings>(kSave, args, "settings",
                                                                     read_official_review_settings));
  return blocking_command(
      [s, settings]() -> Result<database::OfficialReviewSettings> {
        YARNO_TRY_ASSIGN(auto db, database_of(s));
        // The save is stamped with the clock's current time, and whatever it returns is rendered
        // by the same JSON function as the read.
        return database::save_official_review_settings(*db, settings, s.clock->now());
      },
      official_review_settings_json);
}

// Every review command works through the shared service; without one it answers the generic
// sentence.
Result<PreparedCommand, std::string> with_reviews(const OfficialReviewServices& s,
                                                  std::function<asio::awaitable<Reply>(Reviews)> work) {
  PreparedCommand command;
  // The service and the work are captured into the task, and the null check happens only when the
  // task runs.
  command.task = [reviews = s.reviews, work = std::move(work)]() -> asio::awaitable<Reply> {
    if (reviews == nullptr) co_return fail(public_error(AppError::Busy));
    // A lambda coroutine's captures live in the closure, not in the coroutine frame, so the
    // pointer is copied into a local that stays valid across the suspension even if the closure is
    // gone.
    Reviews held = reviews;
    Reply reply = co_await work(std::move(held));
    co_return reply;
  };
  return command;
}

asio::awaitable<Reply> run_sync(Reviews reviews) {
  Result<database::SyncReceipt> receipt = co_await reviews->refresh_provider_due();
  // Sync failures use the provider-specific public text rather than public_error.
  if (!receipt.ok()) co_return fail(wk::commands::public_sync_error(receipt.error()));
  co_return sync_receipt_json(*receipt);
}

asio::awaitable<Reply> run_start(Reviews reviews, database::OfficialReviewSettings settings) {
  Result<std::optional<database::ReviewPrompt>> prompt = co_await reviews->start_with_settings(settings);
  if (!prompt.ok()) co_return fail(wk::commands::public_start_error(prompt.error()));
  // A successful start with no prompt replies with JSON null instead of an error.
  if (!*prompt) co_return Json(nullptr);
  co_return review_prompt_json(**prompt);
}

asio::awaitable<Reply> run_submit(Reviews reviews, std::string attempt_id, std::string answer) {
  auto outcome = co_await reviews->submit(std::move(attempt_id), std::move(answer));
  // present_submit turns the raw outcome into either a receipt or a finished public error text,
  // which is forwarded without public_error.
  auto receipt = wk::commands::present_submit(std::move(outcome));
  if (!receipt.ok()) co_return fail(std::move(receipt).error());
  co_return official_answer_receipt_json(*receipt);
}

asio::awaitable<Reply> run_undo(Reviews reviews, std::string attempt_id) {
  Result<database::ReviewPrompt> prompt = co_await reviews->undo(std::move(attempt_id));
  if (!prompt.ok()) co_return fail(public_error(prompt.error()));
  co_return review_prompt_json(*prompt);
}

asio::awaitable<Reply> run_abandon(Reviews reviews, std::string attempt_id) {
  Status abandoned = co_await reviews->abandon(std::move(attempt_id));
  if (!abandoned.ok()) co_return fail(public_error(abandoned.error()));
  // A successful abandon replies with JSON null.
  co_return Json(nullptr);
}

Result<PreparedCommand, std::string> prepare_sync(const OfficialReviewServices& s, const Json&) {
  return with_reviews(s, [](Reviews reviews) { return run_sync(std::move(reviews)); });
}

Result<PreparedCommand, std::string> prepare_start(const OfficialReviewServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(database::OfficialReviewSettings settings,
                   decode_argument<database::OfficialReviewSettings>(kStart, args, "settings",
                                                                     read_official_review_settings));
  return with_reviews(s, [settings](Reviews reviews) { return run_start(std::move(reviews), settings); });
}

Result<PreparedCommand, std::string> prepare_submit(const OfficialReviewServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(std::string attempt_id, decode_argument<std::string>(kSubmit, args, "attemptId", text_argument));
  YARNO_TRY_ASSIGN(std::string answer, decode_argument<std::string>(kSubmit, args, "answer", text_argument));
  // The id and the answer are copied into the lambda, and each call hands copies to run_submit,
  // whose by-value parameters keep them in its own coroutine frame.
  return with_reviews(s, [attempt_id, answer](Reviews reviews) {
    return run_submit(std::move(reviews), attempt_id, answer);
  });
}

Result<PreparedCommand, std::string> prepare_undo(const OfficialReviewServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(std::string attempt_id, decode_argument<std::string>(kUndo, args, "attemptId", text_argument));
  return with_reviews(s, [attempt_id](Reviews reviews) { return run_undo(std::move(reviews), attempt_id); });
}

Result<PreparedCommand, std::string> prepare_abandon(const OfficialReviewServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(std::string attempt_id, decode_argument<std::string>(kAbandon, args, "attemptId", text_argument));
  return with_reviews(s, [attempt_id](Reviews reviews) { return run_abandon(std::move(reviews), attempt_id); });
}

asio::awaitable<Reply> run_audio(OfficialReviewServices s, std::string attempt_id) {
  // When try_take gives nothing because the gate is taken, the request logs fetch_already_active
  // and replies null instead of waiting.
  auto guard = wk::commands::PronunciationGateGuard::try_take(s.pronunciation_gate);
  if (!guard) {
    wk::commands::log_pronunciation_unavailable(s.diagnostics, attempt_id, "fetch_already_active");
    co_return Json(nullptr);
  }
  // The lookup closure runs on the pool, so it gets its own database handle and id copy rather
  // than referring to this frame.
  std::shared_ptr<database::Database> held = s.database;
  std::string attempt_copy = attempt_id;
  auto look = [held, attempt_copy]() -> Result<database::OfficialPronunciationLookup> {
    if (held == nullptr) return AppError::Busy;
    return database::official_pronunciation_lookup(*held, attempt_copy);
  };
  Result<database::OfficialPronunciationLookup> found = co_await blocking(std::move(look));
  if (!found.ok()) {
    // The guard is released explicitly on each exit after it is taken: here, in the unavailable
    // case, and right after the fetch whatever its result.
    guard->release();
    co_return fail(public_error(found.error()));
  }
  // A missing recording is not an error: its reason goes to the diagnostics log and the reply is
  // null.
  if (const auto* missing = std::get_if<database::PronunciationUnavailable>(&*found)) {
    guard->release();
    wk::commands::log_pronunciation_unavailable(s.diagnostics, attempt_id, missing->reason);
    co_return Json(nullptr);
  }
  database::PronunciationAvailable audio = std::get<database::PronunciationAvailable>(std::move(found).value());
  // The URL and content type from the lookup are moved into the gateway call.
  std::string url = std::move(audio.url);
  std::string content_type = std::move(audio.content_type);
  Result<std::optional<wk::provider::PronunciationAudioBytes>> fetched =
      co_await s.gateway->pronunciation_audio(std::move(url), std::move(content_type));
  // The gate is released as soon as the fetch returns and before the reply is built, so a
  // following request can take it.
  guard->release();
  if (!fetched.ok()) {
    // The provider's error detail goes only to the log; the caller gets the public_error text.
    const std::string detail(fetched.error().text());
    wk::commands::log_pronunciation_unavailable(s.diagnostics, attempt_id, "provider_fetch_failed", detail);
    co_return fail(public_error(fetched.error()));
  }
  // A successful but empty fetch is logged separately from a failed one and also replies null.
  if (!*fetched) {
    wk::commands::log_pronunciation_unavailable(s.diagnostics, attempt_id, "provider_fetch_returned_empty");
    co_return Json(nullptr);
  }
  co_return wk::commands::pronunciation_audio_json((*fetched)->content_type, (*fetched)->bytes);
}

Result<PreparedCommand, std::string> prepare_audio(const OfficialReviewServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(std::string attempt_id, decode_argument<std::string>(kAudio, args, "attemptId", text_argument));
  PreparedCommand command;
  command.task = [s, attempt_id]() -> asio::awaitable<Reply> {
    // The gateway and the gate are checked when the task runs; a missing database is caught later,
    // inside the lookup, as Busy.
    if (s.gateway == nullptr || s.pronunciation_gate == nullptr) co_return fail(public_error(AppError::Busy));
    // These are copied out of the captures for the same reason as in with_reviews, so they outlive
    // the closure across co_await.
    OfficialReviewServices services = s;
    std::string attempt = attempt_id;
    Reply reply = co_await run_audio(std::move(services), std::move(attempt));
    co_return reply;
  };
  return command;
}

Result<bool, std::string> flag_argument(const Json& value) {
  // Only a JSON boolean passes; 0, 1 or "true" fail with "expected a boolean".
  if (!value.is_boolean()) return fail(std::string("expected a boolean"));
  return value.get<bool>();
}

Result<PreparedCommand, std::string> prepare_audio_switch(const OfficialReviewServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(std::string attempt_id,
                   decode_argument<std::string>(kAudioSwitch, args, "attemptId", text_argument));
  YARNO_TRY_ASSIGN(bool enabled, decode_argument<bool>(kAudioSwitch, args, "enabled", flag_argument));
  return blocking_command(
      [s, attempt_id, enabled]() -> Result<bool> {
        YARNO_TRY_ASSIGN(auto db, database_of(s));
        // Store errors pass through; on success the placeholder true is discarded and the reply is
        // JSON null.
        YARNO_TRY(database::set_official_session_pronunciation_audio(*db, attempt_id, enabled));
        return true;
      },
      [](bool) { return Json(nullptr); });
}

}  // namespace

OfficialReviewServices official_review_services(const std::shared_ptr<State>& state,
                                                std::shared_ptr<const Clock> clock) {
  OfficialReviewServices services;
  // The clock is set before the null-state return, so even without state the save path has a clock
  // while every other handle stays null.
  services.clock = std::move(clock);
  if (state == nullptr) return services;
  services.database = state->database;
  services.reviews = state->official_reviews;
  services.gateway = state->wanikani_gateway;
  services.pronunciation_gate = state->pronunciation_gate;
  return services;
}

void add_official_review_commands(Dispatcher& dispatcher, OfficialReviewServices services) {
  // Each handler captures its own copy of services and ignores the window label, so these commands
  // answer the same for every window.
  dispatcher.add(kGet, [services](const Json& args, const std::string&) { return prepare_get(services, args); });
  dispatcher.add(kSave, [services](const Json& args, const std::string&) { return prepare_save(services, args); });
  dispatcher.add(kSync, [services](const Json& args, const std::string&) { return prepare_sync(services, args); });
  dispatcher.add(kStart, [services](const Json& args, const std::string&) { return prepare_start(services, args); });
  dispatcher.add(kSubmit, [services](const Json& args, const std::string&) { return prepare_submit(services, args); });
  dispatcher.add(kUndo, [services](const Json& args, const std::string&) { return prepare_undo(services, args); });
  dispatcher.add(kAudio, [services](const Json& args, const std::string&) { return prepare_audio(services, args); });
  dispatcher.add(kAudioSwitch,
                 [services](const Json& args, const std::string&) { return prepare_audio_switch(services, args); });
  dispatcher.add(kAbandon,
                 [services](const Json& args, const std::string&) { return prepare_abandon(services, args); });
}

}  // namespace yarno::app
