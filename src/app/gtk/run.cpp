/*
 * Starts the GTK desktop app. It checks secure network setup, builds the compiled-in configuration
 * and assets on a thread with an 8 MiB stack, initializes GTK and sets up the managed application.
 * It then wires the command services, dispatcher, Desktop and event hubs together before running
 * the GTK main loop. Background work runs on an asio thread pool. The hubs point at the Desktop
 * only while the loop runs and are detached before the pool stops; closing the main window shuts
 * the codex down and quits the loop.
 */
#include "app/run.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include "app/assets.hpp"
#include "app/commands.hpp"
#include "app/database_preference_store.hpp"
#include "app/gtk/desktop.hpp"
#include "app/instance_lock.hpp"
#include "app/gtk/file_chooser.hpp"
#include "app/gtk/window_host.hpp"
#include "app/setup.hpp"
#include "app/study_time_sync_task.hpp"
#include "app/study_events.hpp"

namespace yarno::app {

namespace {

// 8 * 1024 * 1024 = 8,388,608 bytes for the thread that builds the context.
constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;

struct AppContext {
  AppConfig config;
  AssetTable assets;
};

// Stays empty when build_context refuses the asset table, which run treats as fatal.
struct ContextJob {
  std::optional<AppContext> context;
};

// Builds the compiled-in configuration and asset table; refuses a table without its page.
void* build_context(void* data) {
  // Runs on the thread started in run; the job lives on run's stack and is read there only after
  // the join.
  auto* job = static_cast<ContextJob*>(data);
  AssetTable assets = embedded_asset_table();
  const AssetRecord* page = assets.find(kAppConfig.main_window.page);
  // Both the page record and its contents must be present; otherwise nothing is emplaced and the
  // context stays empty.
  if (page != nullptr && assets.contents(*page).has_value()) job->context.emplace(AppContext{kAppConfig, assets});
  return nullptr;
}

// Answers the raise requests a later start on the same data folder leaves (it stops there,
// since this instance holds the folder): the main window comes to the front.
class RaiseWatch {
 public:
  RaiseWatch(gtk::Desktop& desktop, std::filesystem::path data_dir)
      : desktop_(desktop), data_dir_(std::move(data_dir)) {
    // With an empty data folder no monitor is made, so raise requests are never answered.
    if (data_dir_.empty()) return;
    file_ = g_file_new_for_path((data_dir_ / std::string(kRaiseRequestFile)).c_str());
    monitor_ = g_file_monitor_file(file_, G_FILE_MONITOR_NONE, nullptr, nullptr);
    // `this` is the signal data, so the watch must outlive the monitor; the destructor drops the
    // monitor first.
    if (monitor_ != nullptr) g_signal_connect(monitor_, "changed", G_CALLBACK(on_changed), this);
  }
  ~RaiseWatch() {
    if (monitor_ != nullptr) g_object_unref(monitor_);
    if (file_ != nullptr) g_object_unref(file_);
  }
  RaiseWatch(const RaiseWatch&) = delete;
  RaiseWatch& operator=(const RaiseWatch&) = delete;

 private:
  static void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    // Only a created file or a finished write counts; deletions, attribute changes and
    // intermediate writes are ignored.
    if (event != G_FILE_MONITOR_EVENT_CREATED && event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT) return;
    auto* self = static_cast<RaiseWatch*>(data);
    // The window is raised only when take_raise_request reports a pending request.
    if (take_raise_request(self->data_dir_)) self->desktop_.present_main_window();
  }

  gtk::Desktop& desktop_;
  std::filesystem::path data_dir_;
  GFile* file_ = nullptr;
  GFileMonitor* monitor_ = nullptr;
};

// Never returns: it prints the message and exits with `status`.
[[noreturn]] void stop(const char* message, int status) {
  std::fprintf(stderr, "%s\n", message);
  std::exit(status);
}

// An automated run may script the open panels' answers (one path per line, an empty line
// cancels); every other run shows GTK's own.
std::shared_ptr<FileChooser> open_panels(bool automation) {
  // The variable is read only when automation is on, so it has no effect on normal runs.
  const char* answers = automation ? std::getenv("YARNO_AUTOMATION_CHOOSER_ANSWERS") : nullptr;
  if (answers == nullptr) return gtk::make_native_file_chooser();
  return std::make_shared<ScriptedFileChooser>(scripted_answers(answers));
}

}  // namespace

int run(const RunOptions& options) {
  if (!ensure_tls()) {
    stop("Yarno failed to initialize secure network access: Yarno could not initialize secure network access.", 1);
  }

  ContextJob job;
  pthread_attr_t attributes;
  pthread_t thread;
  // Failure of any of the three calls is fatal with status 101.
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, kContextStackBytes) != 0 ||
      pthread_create(&thread, &attributes, build_context, &job) != 0) {
    stop("unable to create thread with 8MiB stack", 101);
  }
  pthread_attr_destroy(&attributes);
  // The join guarantees build_context has finished writing the job before it is read.
  pthread_join(thread, nullptr);
  if (!job.context) stop("yarno: the generated application context failed during creation", 101);
  const AppContext& context = *job.context;

  // The program name is the window class the desktop entry names.
  g_set_prgname("yarno");
  // gtk_init_check reports failure instead of aborting when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) {
    // The sentence alone reads like a compile failure; the usual cause is a missing display.
    std::fprintf(stderr, "Yarno failed to build\n");
    stop("yarno: no graphical session could be opened. Yarno is a desktop app: start it from a desktop "
         "session (DISPLAY or WAYLAND_DISPLAY set), or under xvfb-run for tests.",
         1);
  }

  SetupEnvironment environment;
  environment.config = context.config;
  // Options given for tests override the compiled-in configuration.
  if (options.test_updater_public_key) environment.config.updater_public_key = *options.test_updater_public_key;
  environment.test_ca_file = options.test_ca_file;
  environment.test_routes = options.test_routes;
  // A callable, not a value: the folder is resolved from XDG_DATA_HOME and HOME each time it is
  // asked, including for RaiseWatch below.
  environment.data_dir = [&context] {
    return resolve_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), context.config.identifier);
  };
  auto managed = setup_application(environment);
  if (!managed.ok()) {
    std::fprintf(stderr, "yarno: %s\n", managed.error().c_str());
    return 1;
  }

  // End-to-end tests drive the app through WebDriver; only an explicit request allows it.
  const char* automation_flag = std::getenv("YARNO_ALLOW_AUTOMATION");
  // Only the exact value "1" enables automation; any other value, or none, leaves it off.
  const bool automation = automation_flag != nullptr && automation_flag == std::string("1");

  // At least two threads: hardware_concurrency returns 0 when unknown, giving 2, while 8 cores
  // give 8.
  asio::thread_pool runtime(std::max(2u, std::thread::hardware_concurrency()));
  auto events = std::make_shared<EventHub>();
  auto study_windows = std::make_shared<StudyWindowsHub>();
  auto window_queries = std::make_shared<WindowQueriesHub>();
  CommandServices services{*managed,       std::make_shared<DatabasePreferenceStore>(managed->state->database),
                           std::make_shared<SystemClock>(), events, open_panels(automation), study_windows,
                           window_queries};
  // The sign-in window is WebKit's, beyond the HTTP clients' routes: the test build may point
  // it at local fakes.
  const SignInWindowOptions& sign_in = options.sign_in;
  if (sign_in.account_api_origin) services.account_api_origin = *sign_in.account_api_origin;
  if (sign_in.anilist_site_host) services.anilist_site_host = *sign_in.anilist_site_host;
  std::vector<gtk::TrustedTestCertificate> test_certificates;
  // At most one test certificate, accepted only for the listed hosts.
  if (sign_in.certificate_file) test_certificates.push_back({sign_in.certificate_file->string(), sign_in.certificate_hosts});
  services.windows = gtk::make_window_host(std::move(test_certificates));
  // The restart request quits the loop from an idle callback, so gtk_main_quit runs on the main
  // thread whichever thread asks; G_SOURCE_REMOVE makes it run once.
  services.restarter = updater::make_main_loop_restarter([] {
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  });
  Dispatcher dispatcher = make_dispatcher(runtime.get_executor(), services);
  gtk::Desktop desktop(context.config, context.assets, dispatcher, automation);
  // The hubs forward to the Desktop only from here on, once it is fully built.
  events->attach(&desktop);
  study_windows->attach(&desktop);
  window_queries->attach(&desktop);
  CompanionTeardown teardown{managed->state->study, managed->state->mpv, managed->codex};
  // The teardown handles are copied into the callback, which runs for each destroyed window other
  // than the main one.
  desktop.on_window_destroyed([teardown](const std::string& label) { on_companion_window_destroyed(teardown, label); });
  // No data folder becomes an empty path, which leaves the watch inactive.
  RaiseWatch raise_watch(desktop, environment.data_dir().value_or(std::filesystem::path()));
  // Runs detached on the pool; nothing waits for it.
  asio::co_spawn(runtime, startup_task(*managed, events, services.clock), asio::detached);
  StudyTimeSyncHandles sync_handles = study_time_sync_handles(*managed->state, events, services.clock);
  auto executor = runtime.get_executor();
  // Each time an app window gains focus, study time sync is started on the pool.
  desktop.set_focus_handler([executor, sync_handles] { start_study_time_sync(executor, sync_handles); });

  auto codex = managed->codex;
  auto appearance = services.preferences->appearance_preference();
  desktop.open_main_window(
      [codex] {
        codex->shut_down();
        gtk_main_quit();
      },
      appearance.ok() ? to_text(*appearance) : "auto");
  // Blocks until gtk_main_quit, from closing the main window or from the restarter.
  gtk_main();
  // Detaching before the pool stops means work still finishing on pool threads finds no Desktop;
  // the Desktop itself is destroyed only after the join, at scope end.
  study_windows->attach(nullptr);
  window_queries->attach(nullptr);
  events->attach(nullptr);
  runtime.stop();
  runtime.join();
  return 0;
}

}  // namespace yarno::app
