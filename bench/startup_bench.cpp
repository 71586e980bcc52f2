// Start of the desktop shell to the page's first command: a new web context and web
// process, the main window, the page and its script loaded from the embedded assets, and
// the first command (the appearance read) arriving through the bridge. Needs a display
// (run under xvfb-run); without one the benchmark is skipped.

#include <benchmark/benchmark.h>

#if __has_include(<gtk/gtk.h>) && __has_include(<webkit2/webkit2.h>)

#include <gtk/gtk.h>

#include <chrono>

#include <asio/io_context.hpp>

#include "app/commands.hpp"
#include "app/gtk/desktop.hpp"

namespace {

using namespace yarno;
using namespace yarno::app;

void BM_StartToFirstCommand(benchmark::State& state) {
  if (!gtk_init_check(nullptr, nullptr)) {
    state.SkipWithError("no display");
    return;
  }
  asio::io_context runtime;
  CommandServices services{{}, std::make_shared<InMemoryPreferenceStore>(), std::make_shared<SystemClock>(), nullptr};
  for (auto _ : state) {
    Dispatcher dispatcher = make_dispatcher(runtime.get_executor(), services);
    auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed{};
    gtk::Desktop* desktop_ptr = nullptr;
    dispatcher.add("get_appearance_preference", [&](const Json&, const std::string&) {
      elapsed = std::chrono::steady_clock::now() - start;
      gtk::post([&] { desktop_ptr->close_windows(); });
      PreparedCommand command;
      command.now = [] { return Reply(Json("auto")); };
      return Result<PreparedCommand, std::string>(std::move(command));
    });
    gtk::Desktop desktop(kAppConfig, embedded_asset_table(), dispatcher);
    desktop_ptr = &desktop;
    desktop.open_main_window([] { gtk_main_quit(); });
    gtk_main();
    state.SetIterationTime(elapsed.count());
  }
}
BENCHMARK(BM_StartToFirstCommand)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
