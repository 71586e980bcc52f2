#pragma once
// The account service's HTTP/1.1 server on Boost.Beast: keep-alive, TLS when the
// configuration names a certificate, one strand per connection, one request in flight per
// connection. Every read is bounded: a fresh parser per request with the header limit and
// the route's body limit, a time limit on each read and write, a cap on connections.
// Handlers run on a worker pool, never on an I/O thread.
//
// Boost.Asio stays inside server.cpp; callers see only this class.

#include <cstdint>
#include <memory>
#include <string>

#include "account_service/account_store.hpp"
#include "account_service/anilist_relay.hpp"
#include "account_service/config.hpp"
#include "account_service/mailer.hpp"
#include "core/clock.hpp"
#include "core/diagnostics.hpp"
#include "core/result.hpp"

namespace yarno::account_service {

// The parts the server runs on; tests swap the mailer, the AniList exchange and the clock.
struct ServiceParts {
  std::unique_ptr<AccountStore> store;
  std::unique_ptr<Mailer> mailer;
  std::unique_ptr<AniListTokenExchange> anilist;
  const Clock* clock = &SystemClock::instance();
  DiagnosticSink log = standard_error_sink();
};

// Opens the configured store and makes the mailer and the AniList exchange.
Result<ServiceParts, std::string> build_parts(const ServiceConfig& config);

class Server {
 public:
  Server(std::shared_ptr<const ServiceConfig> config, ServiceParts parts);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the configured address (port 0: any free port) and loads the TLS certificate.
  // Answers the bound port.
  Result<std::uint16_t, std::string> listen();
  // Serves on the configured number of I/O threads until stop() has drained every
  // connection. Blocks the calling thread.
  void run();
  // Thread-safe and idempotent: stops accepting, closes idle connections, lets each busy one
  // finish its request, and ends run() at the latest one I/O timeout later.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace yarno::account_service
