// Cold start to the first painted window, Yarno beside the floor every GTK + WebKitGTK app
// pays: a bare window whose view shows one static heading. Each iteration starts one fresh
// process of each kind, in turn, and times it from the spawn until the process reports that
// its page has drawn a frame (the page's content is present, then two animation frames).
// Yarno's process runs the app's own start: setup (folders, the database of a data folder
// that an earlier start made), the dispatcher, the desktop shell and the front end from the
// embedded assets, with its first commands answered. Needs a display (xvfb-run); without
// one the benchmark is skipped.
//
// The child processes are this executable again: a static initializer sees the child
// variable before the benchmark library starts and runs the child instead.

#include <benchmark/benchmark.h>

#if __has_include(<gtk/gtk.h>) && __has_include(<webkit2/webkit2.h>)

#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <asio/thread_pool.hpp>

#include "app/assets.hpp"
#include "app/commands.hpp"
#include "app/database_preference_store.hpp"
#include "app/gtk/desktop.hpp"
#include "app/setup.hpp"

extern char** environ;

namespace {

using namespace yarno;
using namespace yarno::app;

constexpr const char* kChildVariable = "YARNO_FIRST_PAINT_CHILD";
constexpr const char* kReportFdVariable = "YARNO_FIRST_PAINT_FD";

// Resolves once the page shows content and has drawn two frames since.
constexpr const char* kPaintedScript = R"js(
return new Promise((done) => {
  const frames = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
  const ready = () => document.body && (document.getElementById('app') ?? document.body).childElementCount > 0;
  if (ready()) return frames();
  new MutationObserver((_, observer) => { if (ready()) { observer.disconnect(); frames(); } })
    .observe(document, { childList: true, subtree: true });
}))js";

[[noreturn]] void report_and_exit() {
  const char* fd_text = std::getenv(kReportFdVariable);
  if (fd_text != nullptr) {
    int fd = std::atoi(fd_text);
    (void)!::write(fd, "p", 1);
  }
  std::_Exit(0);
}

void on_painted(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value != nullptr) g_object_unref(value);
  report_and_exit();
}

void watch_first_paint(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     webkit_web_view_call_async_javascript_function(v, kPaintedScript, -1, nullptr, nullptr, nullptr,
                                                                    nullptr, on_painted, nullptr);
                   }),
                   nullptr);
}

// The floor: a window and a web view with a default context, one static heading.
int run_bare_child() {
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kAppConfig.main_window.width, kAppConfig.main_window.height);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  watch_first_paint(view);
  webkit_web_view_load_html(view, "<!doctype html><html><body><h1>Yarno</h1></body></html>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 1;
}

// The app's own start, as `run` does it, with the main view watched for its first paint.
int run_yarno_child() {
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  SetupEnvironment environment;
  environment.data_dir = [] {
    return resolve_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), kAppConfig.identifier);
  };
  auto managed = setup_application(environment);
  if (!managed.ok()) return 3;
  asio::thread_pool runtime(2);
  CommandServices services{*managed, std::make_shared<DatabasePreferenceStore>(managed->state->database),
                           std::make_shared<SystemClock>(), nullptr};
  Dispatcher dispatcher = make_dispatcher(runtime.get_executor(), services);
  gtk::Desktop desktop(kAppConfig, embedded_asset_table(), dispatcher);
  auto appearance = services.preferences->appearance_preference();
  desktop.open_main_window([] { gtk_main_quit(); }, appearance.ok() ? to_text(*appearance) : "auto");
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) watch_first_paint(WEBKIT_WEB_VIEW(child));
  }
  g_list_free(windows);
  gtk_main();
  return 1;
}

[[maybe_unused]] const bool kChildRan = [] {
  const char* child = std::getenv(kChildVariable);
  if (child == nullptr) return false;
  std::string kind(child);
  std::_Exit(kind == "bare" ? run_bare_child() : kind == "yarno" ? run_yarno_child() : 4);
}();

// Starts this executable as a child of `kind` and answers the seconds until it reported its
// first paint, or a negative number when it ended or timed out without one.
double time_child(const std::string& kind, const std::filesystem::path& data_home) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  int report_fd = ::dup(pipe_fds[1]);  // without close-on-exec: the child writes to it
  std::vector<std::string> env_texts;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (entry.starts_with(kChildVariable) || entry.starts_with(kReportFdVariable) || entry.starts_with("XDG_DATA_HOME=")) continue;
    env_texts.push_back(std::move(entry));
  }
  env_texts.push_back(std::string(kChildVariable) + "=" + kind);
  env_texts.push_back(std::string(kReportFdVariable) + "=" + std::to_string(report_fd));
  env_texts.push_back("XDG_DATA_HOME=" + data_home.string());
  std::vector<char*> env;
  for (auto& text : env_texts) env.push_back(text.data());
  env.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  char* argv[] = {self.data(), nullptr};

  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data());
  ::close(report_fd);
  ::close(pipe_fds[1]);
  double seconds = -1;
  if (spawned == 0) {
    pollfd wait_for{pipe_fds[0], POLLIN, 0};
    char byte = 0;
    if (::poll(&wait_for, 1, 30000) == 1 && ::read(pipe_fds[0], &byte, 1) == 1) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(pipe_fds[0]);
  return seconds;
}

void BM_ColdStartToFirstPaintBesideBareWebKit(benchmark::State& state) {
  if (!gtk_init_check(nullptr, nullptr)) {
    state.SkipWithError("no display");
    return;
  }
  auto data_home = std::filesystem::temp_directory_path() / ("yarno-first-paint-" + std::to_string(::getpid()));
  std::filesystem::create_directories(data_home);
  // The first start makes the data folder and the database; the timed starts open them.
  if (time_child("yarno", data_home) < 0) {
    state.SkipWithError("the app did not paint");
    std::filesystem::remove_all(data_home);
    return;
  }
  std::vector<double> bare, yarno;
  for (auto _ : state) {
    double floor = time_child("bare", data_home);
    double app = time_child("yarno", data_home);
    if (floor < 0 || app < 0) {
      state.SkipWithError("a child did not paint");
      break;
    }
    bare.push_back(floor);
    yarno.push_back(app);
    state.SetIterationTime(app);
  }
  std::filesystem::remove_all(data_home);
  if (bare.empty()) return;
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  double floor = median(bare), app = median(yarno);
  state.counters["bare_ms"] = floor * 1000;
  state.counters["yarno_ms"] = app * 1000;
  state.counters["added_ms"] = (app - floor) * 1000;
  state.counters["ratio"] = app / floor;
}
BENCHMARK(BM_ColdStartToFirstPaintBesideBareWebKit)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
