/*
 * Registers four commands that read or save the appearance and reading-font preferences through a
 * PreferenceStore. The save commands decode their argument when prepared, so a bad value fails
 * before any store call. Each store call then runs on the blocking pool and answers either the
 * preference's stored text, e.g. "dark", or the public error.
 */
#include "app/preference_commands.hpp"

#include "core/blocking.hpp"

namespace yarno::app {

namespace {

// Runs one store call on the blocking pool and answers the value's text.
template <class Work>
PreparedCommand store_task(Work work) {
  PreparedCommand command;
  // Reads and saves answer the same way; a save answers the text of the value the store gave back.
  command.task = [work = std::move(work)]() -> asio::awaitable<Reply> {
    auto result = co_await blocking(work);
    if (!result.ok()) co_return fail(public_error(result.error()));
    co_return Json(std::string(to_text(*result)));
  };
  return command;
}

}  // namespace

void add_preference_commands(Dispatcher& dispatcher, std::shared_ptr<PreferenceStore> store,
                             std::shared_ptr<const Clock> clock) {
  dispatcher.add("get_appearance_preference",
                 [store](const Json&, const std::string&) -> Result<PreparedCommand, std::string> {
                   return store_task([store] { return store->appearance_preference(); });
                 });
  dispatcher.add("save_appearance_preference",
                 [store, clock](const Json& args, const std::string&) -> Result<PreparedCommand, std::string> {
                   YARNO_TRY_ASSIGN(AppearancePreference value,
                                    decode_argument<AppearancePreference>("save_appearance_preference", args,
                                                                          "preference", decode_appearance));
                   // The clock is read inside the task, so the saved time is when the store call
                   // runs, not when the command was prepared.
                   return store_task([store, clock, value] {
                     return store->save_appearance_preference(value, clock->now());
                   });
                 });
  dispatcher.add("get_reading_font", [store](const Json&, const std::string&) -> Result<PreparedCommand, std::string> {
    return store_task([store] { return store->reading_font(); });
  });
  dispatcher.add("save_reading_font",
                 [store, clock](const Json& args, const std::string&) -> Result<PreparedCommand, std::string> {
                   YARNO_TRY_ASSIGN(ReadingFont value, decode_argument<ReadingFont>("save_reading_font", args,
                                                                                  "font", decode_reading_font));
                   // The saved font's time also comes from the clock at the moment the blocking
                   // call runs.
                   return store_task([store, clock, value] { return store->save_reading_font(value, clock->now()); });
                 });
}

}  // namespace yarno::app
