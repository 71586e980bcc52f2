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
#include "app/gtk/file_chooser.hpp"
#include "app/setup.hpp"

namespace yarno::app {

namespace {

constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;

struct AppContext {
  AppConfig config;
  AssetTable assets;
};

struct ContextJob {
  std::optional<AppContext> context;
};

// Builds the compiled-in configuration and asset table; refuses a table without its page.
void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  AssetTable assets = embedded_asset_table();
  const AssetRecord* page = assets.find(kAppConfig.main_window.page);
  if (page != nullptr && assets.contents(*page).has_value()) job->context.emplace(AppContext{kAppConfig, assets});
  return nullptr;
}

[[noreturn]] void stop(const char* message, int status) {
  std::fprintf(stderr, "%s\n", message);
  std::exit(status);
}

// An automated run may script the open panels' answers (one path per line, an empty line
// cancels); every other run shows GTK's own.
std::shared_ptr<FileChooser> open_panels(bool automation) {
  const char* answers = automation ? std::getenv("YARNO_AUTOMATION_CHOOSER_ANSWERS") : nullptr;
  if (answers == nullptr) return gtk::make_native_file_chooser();
  return std::make_shared<ScriptedFileChooser>(scripted_answers(answers));
}

}  // namespace

int run() {
  if (!ensure_tls()) {
    stop("Yarno failed to initialize secure network access: Yarno could not initialize secure network access.", 1);
  }

  ContextJob job;
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, kContextStackBytes) != 0 ||
      pthread_create(&thread, &attributes, build_context, &job) != 0) {
    stop("unable to create thread with 8MiB stack", 101);
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  if (!job.context) stop("yarno: the generated application context failed during creation", 101);
  const AppContext& context = *job.context;

  if (!gtk_init_check(nullptr, nullptr)) stop("Yarno failed to build", 1);

  SetupEnvironment environment;
  environment.config = context.config;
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
  const bool automation = automation_flag != nullptr && automation_flag == std::string("1");

  asio::thread_pool runtime(std::max(2u, std::thread::hardware_concurrency()));
  auto events = std::make_shared<EventHub>();
  CommandServices services{*managed, std::make_shared<DatabasePreferenceStore>(managed->state->database),
                           std::make_shared<SystemClock>(), events, open_panels(automation)};
  Dispatcher dispatcher = make_dispatcher(runtime.get_executor(), services);
  gtk::Desktop desktop(context.config, context.assets, dispatcher, automation);
  events->attach(&desktop);
  asio::co_spawn(runtime, startup_task(*managed), asio::detached);

  auto codex = managed->codex;
  desktop.open_main_window([codex] {
    codex->shutdown = true;
    codex->cancel();
    gtk_main_quit();
  });
  gtk_main();
  events->attach(nullptr);
  runtime.stop();
  runtime.join();
  return 0;
}

}  // namespace yarno::app
