#pragma once
// The background study-time sync: one task checks the stored session, sends the pending
// operations with the cursor and applies each answer, for at most three requests. At most one
// runs at a time (the account busy flag); it never reports a failure, it just ends and waits
// for its next start. Sign-out stops it through the account generation.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "app/events.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"
#include "integrations/account/client.hpp"
#include "integrations/wanikani/credentials.hpp"

namespace yarno::app {

struct State;

struct StudyTimeSyncHandles {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<integrations::wanikani::credentials::CredentialVault> vault;
  std::shared_ptr<integrations::account::AccountClient> client;
  std::shared_ptr<std::atomic<bool>> busy;
  std::shared_ptr<std::atomic<std::uint64_t>> generation;
  // "study-time-synced" goes here after each applied answer; none: no event.
  std::shared_ptr<EventSink> events;
  std::shared_ptr<const Clock> clock;
  // The wait after a failed request (1, 2, then 4 s); by default an asynchronous timer.
  std::function<asio::awaitable<void>(std::chrono::seconds)> sleep;
};

// The handles of the managed state.
StudyTimeSyncHandles study_time_sync_handles(const State& state, std::shared_ptr<EventSink> events,
                                             std::shared_ptr<const Clock> clock);

// One sync task; runs on the async runtime, the blocking steps on the pool.
asio::awaitable<void> sync_study_time(StudyTimeSyncHandles handles);

// Spawns a task without waiting for it; one started while another runs ends at once.
void start_study_time_sync(asio::any_io_executor runtime, StudyTimeSyncHandles handles);

}  // namespace yarno::app
