/*
 * Runs one background study-time sync as a coroutine. It claims the shared busy flag, loads the
 * stored token, checks the session with the account client and confirms the local data belongs to
 * that account. It then runs up to kPasses rounds of snapshot, send and apply. Each vault, network
 * or database step is wrapped in a lambda and awaited through sync_blocking, so the coroutine
 * itself never blocks. The generation read at the start is compared before each send and before
 * each apply, and every failure simply returns while BusyRelease clears the flag.
 */
#include "app/study_time_sync_task.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "app/state.hpp"
#include "core/blocking.hpp"
#include "database/study_time.hpp"
#include "database/study_time_sync.hpp"
#include "integrations/account/study_time_sync.hpp"

namespace yarno::app {

namespace {

namespace account = integrations::account;
// Bounds the rounds of one task; with the doubling wait in the loop, the waits after transport
// failures are 1, 2 and 4 seconds.
constexpr int kPasses = 3;

// Default for handles.sleep: suspends the coroutine on a steady timer of its own executor instead
// of holding a thread.
asio::awaitable<void> timer_sleep(std::chrono::seconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// Releases the busy flag on every way out of a task.
struct BusyRelease {
  std::shared_ptr<std::atomic<bool>> busy;
  // Built only after the compare-exchange succeeded and after busy was checked non-null, so it
  // clears the flag only for the task that set it.
  ~BusyRelease() { busy->store(false); }
};

// The blocking steps are built outside the coroutine body, so no lambda inside it captures
// one of its parameters.
auto load_token_work(const StudyTimeSyncHandles& h) {
  // Each factory copies the shared_ptr it needs into the lambda, so the service stays alive while
  // the work runs on the pool.
  return [vault = h.vault]() -> Result<std::optional<std::string>> { return vault->load(); };
}
auto check_session_work(const StudyTimeSyncHandles& h, std::string token) {
  return [client = h.client, token = std::move(token)]() -> Result<account::SessionCheck> {
    return client->check_session(token);
  };
}
auto account_is_work(const StudyTimeSyncHandles& h, std::int64_t account_id) {
  return [database = h.database, account_id]() { return database::study_time_account_is(*database, account_id); };
}
auto pending_work(const StudyTimeSyncHandles& h) {
  return [database = h.database]() { return database::pending_study_time_sync(*database); };
}
// The request: its transport failure is told apart from an answer.
struct SyncExchange {
  // Set when send_sync itself failed, in which case response stays empty; an answer with any
  // status goes in response.
  bool transport_failed = false;
  std::optional<http::Response> response;
};
auto send_work(const StudyTimeSyncHandles& h, std::string token, std::string body) {
  return [client = h.client, token = std::move(token), body = std::move(body)]() -> Result<SyncExchange> {
    auto response = client->send_sync(token, body, account::kSyncAnswerLimit);
    // A failed send becomes a successful Result with transport_failed set, so the loop can wait
    // and retry instead of ending on a failed Result.
    if (!response.ok()) return SyncExchange{true, std::nullopt};
    return SyncExchange{false, std::move(response).value()};
  };
}
auto apply_work(const StudyTimeSyncHandles& h, account::StudyTimeSyncResponse answer) {
  return [database = h.database, clock = h.clock, answer = std::move(answer)]() -> Status {
    // The acknowledgements, changes and cursor are applied in one call, stamped with the clock's
    // time at the moment the work runs.
    return database::apply_study_time_sync(*database, answer.acknowledgements, answer.changes, answer.cursor,
                                           clock->now());
  };
}

bool generation_changed(const StudyTimeSyncHandles& h, std::uint64_t remembered) {
  // Any difference from the value read at task start ends the task at the next check.
  return h.generation->load() != remembered;
}

}  // namespace

StudyTimeSyncHandles study_time_sync_handles(const State& state, std::shared_ptr<EventSink> events,
                                             std::shared_ptr<const Clock> clock) {
  StudyTimeSyncHandles handles;
  handles.database = state.database;
  handles.vault = state.account_credentials;
  handles.client = state.account_client;
  handles.busy = state.account_sync_busy;
  handles.generation = state.account_generation;
  handles.events = std::move(events);
  handles.clock = std::move(clock);
  return handles;
}

asio::awaitable<void> sync_study_time(StudyTimeSyncHandles handles) {
  // A missing required handle ends the task silently; events may stay empty, and clock and sleep
  // get defaults below.
  if (!handles.database || !handles.vault || !handles.client || !handles.busy || !handles.generation) co_return;
  bool expected = false;
  // If another task already holds the flag, expected becomes true, the exchange fails and this
  // task ends without touching the flag.
  if (!handles.busy->compare_exchange_strong(expected, true)) co_return;
  BusyRelease release{handles.busy};
  // A non-owning shared_ptr with a no-op deleter points at the process-wide clock, so nothing
  // tries to delete the singleton.
  if (!handles.clock) handles.clock = std::shared_ptr<const Clock>(&SystemClock::instance(), [](const Clock*) {});
  if (!handles.sleep) handles.sleep = timer_sleep;
  // Read after claiming the flag; every later generation check compares against this value.
  const std::uint64_t remembered = handles.generation->load();

  auto load = load_token_work(handles);
  auto token = co_await sync_blocking(std::move(load));
  // No stored token, or a vault failure, means there is nothing to sync.
  if (!token.ok() || !token->has_value()) co_return;
  const std::string stored_token = **token;

  auto check_work = check_session_work(handles, stored_token);
  auto check = co_await sync_blocking(std::move(check_work));
  if (!check.ok()) co_return;
  // Any session result other than SessionValid ends the task.
  const auto* valid = std::get_if<account::SessionValid>(&*check);
  if (valid == nullptr) co_return;
  auto matches_work = account_is_work(handles, valid->identity.account_id);
  auto matches = co_await sync_blocking(std::move(matches_work));
  // The local study time must belong to the signed-in account; a different or unreadable account
  // ends the task before anything is sent.
  if (!matches.ok() || !*matches) co_return;

  for (int pass = 0; pass < kPasses; ++pass) {
    if (generation_changed(handles, remembered)) co_return;
    auto snapshot_work = pending_work(handles);
    auto snapshot = co_await sync_blocking(std::move(snapshot_work));
    if (!snapshot.ok()) co_return;
    // Taken before the send, because the snapshot is moved into the request body.
    const bool sent_operations = !snapshot->operations.empty();
    auto exchange_work = send_work(handles, stored_token, account::study_time_sync_request_body(*snapshot));
    auto exchange = co_await sync_blocking(std::move(exchange_work));
    if (!exchange.ok()) co_return;
    if (exchange->transport_failed) {
      // The wait doubles per pass: passes 0, 1 and 2 wait 1, 2 and 4 seconds. After the wait of
      // pass 2 the loop ends, so three transport failures end the task.
      const std::chrono::seconds wait(1 << pass);
      auto waiting = handles.sleep(wait);
      co_await std::move(waiting);
      continue;
    }
    const http::Response& response = *exchange->response;
    // A non-2xx status or a missing body ends the task without a retry.
    if (response.status < 200 || response.status > 299 || !response.body) co_return;
    auto answer = account::parse_study_time_sync_response(*response.body);
    if (!answer) co_return;
    // Checked again after the round trip, so an answer is not applied when the generation moved
    // during the send.
    if (generation_changed(handles, remembered)) co_return;
    const bool has_more = answer->has_more;
    auto applying = apply_work(handles, std::move(*answer));
    auto applied = co_await sync_blocking(std::move(applying));
    if (!applied.ok()) co_return;
    // The event carries null and is sent once per applied answer.
    if (handles.events) handles.events->emit(kStudyTimeSyncedEvent, Json(nullptr));
    // Another pass runs only when operations were sent or the server reports more; for example,
    // sending nothing and has_more false stops after one pass.
    if (!sent_operations && !has_more) co_return;
  }
}

void start_study_time_sync(asio::any_io_executor runtime, StudyTimeSyncHandles handles) {
  // Detached: the caller gets no completion, and the task's outcome is discarded.
  asio::co_spawn(std::move(runtime), sync_study_time(std::move(handles)), asio::detached);
}

}  // namespace yarno::app
