/*
 * Registers the two FSRS settings commands on the dispatcher. Each handler returns a
 * PreparedCommand whose task runs one database settings call on the blocking pool. The task
 * answers either the settings record as JSON or the public error text. The database is looked up
 * through the shared State when the task runs, not at registration, so a database that is set or
 * cleared later is what the command sees.
 */
#include "app/fsrs_commands.hpp"

#include "core/blocking.hpp"
#include "database/fsrs_settings.hpp"

namespace yarno::app {

namespace {

// A new reference to the shared database, or "local operation busy" when none is managed.
Result<std::shared_ptr<database::Database>> shared_database(const std::shared_ptr<State>& state) {
  // A null state or a null database answers AppError::Busy instead of being dereferenced.
  if (state == nullptr || state->database == nullptr) return AppError::Busy;
  return state->database;
}

// Runs one settings call on the blocking pool and answers the settings record.
template <class Work>
PreparedCommand settings_task(Work work) {
  PreparedCommand command;
  command.task = [work = std::move(work)]() -> asio::awaitable<Reply> {
    // The work runs on the blocking pool, and any error goes through public_error before it
    // reaches the page.
    auto result = co_await blocking(work);
    if (!result.ok()) co_return fail(public_error(result.error()));
    co_return domain::fsrs_settings_json(*result);
  };
  return command;
}

}  // namespace

void add_fsrs_commands(Dispatcher& dispatcher, std::shared_ptr<State> state, std::shared_ptr<const Clock> clock) {
  dispatcher.add("get_fsrs_settings", [state](const Json&, const std::string&) -> Result<PreparedCommand, std::string> {
    return settings_task([state]() -> Result<domain::FsrsSettings> {
      YARNO_TRY_ASSIGN(auto database, shared_database(state));
      return database::fsrs_settings(*database);
    });
  });
  dispatcher.add("save_fsrs_settings",
                 [state, clock](const Json& args, const std::string&) -> Result<PreparedCommand, std::string> {
                   // The parameters are decoded while the command is prepared, so a malformed
                   // argument fails before any task is queued and never reaches the database.
                   YARNO_TRY_ASSIGN(domain::FsrsParameters parameters,
                                    decode_argument<domain::FsrsParameters>("save_fsrs_settings", args, "parameters",
                                                                            domain::read_fsrs_parameters));
                   return settings_task([state, clock, parameters]() -> Result<domain::FsrsSettings> {
                     YARNO_TRY_ASSIGN(auto database, shared_database(state));
                     // The clock is read inside the blocking task, so the stored time is when the
                     // save runs rather than when the command arrived.
                     return database::save_fsrs_settings(*database, parameters, clock->now());
                   });
                 });
}

}  // namespace yarno::app
