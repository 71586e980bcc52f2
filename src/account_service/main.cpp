// yarno-account-service: the server the app signs in to. Reads its configuration (see
// config.hpp), opens its store, serves until SIGTERM or SIGINT, then drains its connections.
//
//   yarno-account-service --local [--data DIR] [--listen 127.0.0.1:47615]
//   yarno-account-service --config /etc/yarno/account-service.json

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "account_service/config.hpp"
#include "account_service/server.hpp"

namespace {

std::filesystem::path default_data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path base;
  if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else if (home != nullptr && std::filesystem::path(home).is_absolute()) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return {};
  }
  return base / "yarno" / "account-service";
}

int stop_with(const std::string& sentence) {
  std::cerr << "yarno-account-service: " << sentence << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace yarno::account_service;
  std::vector<std::string> args(argv + 1, argv + argc);
  auto env = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  auto config = load_config(args, env, default_data_folder());
  if (!config.ok()) return stop_with(config.error());
  if (auto valid = validate_config(*config); !valid.ok()) return stop_with(valid.error());
  if (config->store == "sqlite") {
    std::error_code ec;
    std::filesystem::create_directories(config->sqlite_path.parent_path(), ec);
    ::chmod(config->sqlite_path.parent_path().c_str(), 0700);
  }

  // Signals are taken by one thread with sigwait; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  auto parts = build_parts(*config);
  if (!parts.ok()) return stop_with(parts.error());
  auto shared = std::make_shared<const ServiceConfig>(*config);
  Server server(shared, std::move(parts).value());
  auto port = server.listen();
  if (!port.ok()) return stop_with(port.error());
  std::cerr << "yarno-account-service listening address=" << shared->listen_address << " port=" << *port
            << " store=" << shared->store << " tls=" << (shared->tls_certificate ? "on" : "off")
            << " mode=" << (shared->local ? "local" : "service") << std::endl;

  std::thread waiter([&server, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    std::cerr << "yarno-account-service stopping signal=" << signal << std::endl;
    server.stop();
  });
  server.run();
  // run() also ends when the server stopped by itself; wake the waiter so it can be joined.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  std::cerr << "yarno-account-service stopped" << std::endl;
  return 0;
}
