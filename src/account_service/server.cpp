/*
 * Runs the account service's HTTP server. Server::listen loads TLS and binds the acceptor, then
 * run spawns accept_loop on io and drives io from the configured threads. Each accepted socket
 * gets its own strand and a serve_connection coroutine, which reads requests one at a time with a
 * fresh parser, sends each matched route's handler to the worker pool and writes the reply. The
 * connections set, open_connections and stopping are shared between accept_loop, the
 * per-connection completion handler and stop. stop uses them to close idle connections and end io
 * once the last connection finishes or one I/O timeout passes.
 */
#include "account_service/server.hpp"

#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "account_service/rate_limiter.hpp"
#include "account_service/routes.hpp"

namespace yarno::account_service {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

// One open connection as the stop logic sees it. `idle` and `close` belong to the
// connection's strand: they are read and run only there.
struct Connection {
  net::strand<net::io_context::executor_type> strand;
  bool idle = false;
  std::function<void()> close;
};

// Answers the largest body_limit over all routes, or 0 when there are none.
std::uint64_t largest_body_limit() {
  std::uint64_t largest = 0;
  for (const Route& route : routes()) largest = std::max<std::uint64_t>(largest, route.body_limit);
  return largest;
}

// Answers "unknown" when the remote endpoint cannot be read, for example after the peer has
// already reset the connection.
std::string peer_text(const tcp::socket& socket) {
  boost::system::error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  return ec ? std::string("unknown") : endpoint.address().to_string();
}

}  // namespace

struct Server::Impl {
  // Members are initialised in declaration order. The limiters come before context, which holds
  // references to them, and route_context comes after context. io comes before acceptor and
  // stop_timer, which are built on it.
  Impl(std::shared_ptr<const ServiceConfig> c, ServiceParts p)
      : config(std::move(c)),
        parts(std::move(p)),
        sign_in_limiter(config->rate_limits.window),
        registration_limiter(config->rate_limits.window),
        context{*config, *parts.store, *parts.mailer, sign_in_limiter, registration_limiter},
        route_context{context, *parts.anilist},
        workers(config->worker_threads),
        acceptor(io),
        stop_timer(io) {}

  std::shared_ptr<const ServiceConfig> config;
  ServiceParts parts;
  RateLimiter sign_in_limiter;
  RateLimiter registration_limiter;
  ServiceContext context;
  RouteContext route_context;
  net::io_context io;
  net::thread_pool workers;
  std::optional<net::ssl::context> tls;
  tcp::acceptor acceptor;
  net::steady_timer stop_timer;
  std::atomic<bool> stopping{false};
  // Counted apart from the connections set, so the cap check in accept_loop needs no lock.
  std::atomic<std::size_t> open_connections{0};
  std::mutex connections_mutex;  // guards connections
  std::set<std::shared_ptr<Connection>> connections;

  void log_request(std::string_view method, std::string_view path, int status, std::chrono::steady_clock::duration took) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    // The path only: queries carry confirmation and AniList codes.
    parts.log("yarno-account-service request method=" + std::string(method) + " path=" + std::string(path) +
              " status=" + std::to_string(status) + " ms=" + std::to_string(ms));
  }

  // Each socket gets a new strand before the accept, so the connection's coroutine and stop's
  // posted closes run on the same strand. An accept error ends the loop only when stopping or
  // aborted; any other error just retries.
  net::awaitable<void> accept_loop() {
    for (;;) {
      boost::system::error_code ec;
      auto strand = net::make_strand(io);
      tcp::socket socket(strand);
      co_await acceptor.async_accept(socket, net::redirect_error(net::use_awaitable, ec));
      if (ec) {
        if (stopping || ec == net::error::operation_aborted) co_return;
        continue;
      }
      // With max_connections at 100 and 100 open, the next accepted socket is closed at once and
      // logged without being served.
      if (open_connections.load() >= config->max_connections) {
        parts.log("yarno-account-service refused reason=connection_cap");
        socket.close(ec);
        continue;
      }
      ++open_connections;
      auto connection = std::make_shared<Connection>(Connection{strand, false, {}});
      {
        std::lock_guard lock(connections_mutex);
        connections.insert(connection);
      }
      // The completion handler runs however serve_connection ends, exception included, so the set
      // entry and the count are always released.
      net::co_spawn(strand, serve_connection(std::move(socket), connection), [this, connection](std::exception_ptr) {
        {
          std::lock_guard lock(connections_mutex);
          connections.erase(connection);
        }
        // When the last connection ends during a stop, cancelling the timer keeps its handler from
        // calling io.stop. With the acceptor closed and no connections left, io then runs out of
        // work and run returns early.
        if (--open_connections == 0 && stopping) net::post(io, [this] { stop_timer.cancel(); });
      });
    }
  }

  net::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<Connection> connection) {
    std::string peer = peer_text(socket);
    if (tls) {
      beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
      // close captures the stream by reference, so it is cleared before the stream goes out of
      // scope. stop's posted lambda reads it only on this strand, while this coroutine is
      // suspended.
      connection->close = [&stream] { beast::get_lowest_layer(stream).socket().close(); };
      beast::get_lowest_layer(stream).expires_after(config->io_timeout);
      boost::system::error_code ec;
      co_await stream.async_handshake(net::ssl::stream_base::server, net::redirect_error(net::use_awaitable, ec));
      if (!ec) {
        co_await serve_requests(stream, *connection, peer);
        // The TLS close gets a fresh deadline, since the last read or write may have used most of
        // the previous one.
        beast::get_lowest_layer(stream).expires_after(config->io_timeout);
        co_await stream.async_shutdown(net::redirect_error(net::use_awaitable, ec));
      }
      connection->close = {};
    } else {
      beast::tcp_stream stream(std::move(socket));
      connection->close = [&stream] { stream.socket().close(); };
      co_await serve_requests(stream, *connection, peer);
      boost::system::error_code ec;
      // Plain TCP only half-closes the sending side, so a reply already written still reaches the
      // peer.
      stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      connection->close = {};
    }
  }

  template <class Stream>
  net::awaitable<void> write_reply(Stream& stream, unsigned version, HttpReply reply, bool keep_alive) {
    bhttp::response<bhttp::string_body> response{static_cast<bhttp::status>(reply.status), version};
    response.set(bhttp::field::server, "yarno-account-service");
    // A 204 reply carries no body, so it gets no content type.
    if (reply.status != 204) response.set(bhttp::field::content_type, reply.content_type);
    for (auto& [name, value] : reply.headers) response.set(name, value);
    response.keep_alive(keep_alive);
    response.body() = std::move(reply.body);
    // Sets Content-Length from the body just moved in.
    response.prepare_payload();
    beast::get_lowest_layer(stream).expires_after(config->io_timeout);
    boost::system::error_code ec;
    co_await bhttp::async_write(stream, response, net::redirect_error(net::use_awaitable, ec));
  }

  template <class Stream>
  net::awaitable<void> serve_requests(Stream& stream, Connection& connection, const std::string& peer) {
    beast::flat_buffer buffer;  // bounded by the parser's limits, not by its own
    bool first = true;
    // The first request on a connection is read even if a stop began after the accept. After that,
    // a stop ends the loop before the next read.
    while (!stopping || first) {
      bhttp::request_parser<bhttp::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(config->header_limit_bytes));
      // The parser checks a declared length against this limit while it reads the head, so
      // it starts at the largest route limit; the route's own limit follows below.
      parser.body_limit(largest_body_limit());
      // The first request gets io_timeout. Waits between keep-alive requests get idle_timeout
      // instead.
      beast::get_lowest_layer(stream).expires_after(first ? config->io_timeout : config->idle_timeout);
      // A connection counts as idle only when no bytes of a next request are already buffered. A
      // pipelined request already in the buffer keeps stop from closing it.
      connection.idle = buffer.size() == 0;
      boost::system::error_code ec;
      co_await bhttp::async_read_header(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
      connection.idle = false;
      first = false;
      if (ec) {
        if (ec == bhttp::error::header_limit) {
          // These replies use version 11 because no head was parsed. Timeouts, aborts and end of
          // stream close the connection without any reply.
          co_await write_reply(stream, 11, error_reply(431, "header_too_large", "The request head is too large."), false);
        } else if (ec == bhttp::error::body_limit) {
          co_await write_reply(stream, 11, error_reply(413, "body_too_large", "The request body is too large."), false);
        } else if (ec != bhttp::error::end_of_stream && ec != beast::error::timeout &&
                   ec != net::error::operation_aborted && ec != net::error::eof) {
          co_await write_reply(stream, 11, error_reply(400, "malformed", "The request is not valid HTTP/1.1."), false);
        }
        co_return;
      }
      const auto started = std::chrono::steady_clock::now();
      auto& head = parser.get();
      const std::string method(head.method_string());
      const std::string target(head.target());
      // "/a?b=1" splits into path "/a" and query "b=1". With no '?', substr(0, npos) keeps the
      // whole target as the path and the query stays empty.
      const auto question = target.find('?');
      const std::string path = target.substr(0, question);
      bool path_known = false;
      const Route* route = find_route(method, path, &path_known);
      if (route == nullptr) {
        auto reply = path_known ? error_reply(405, "method_not_allowed", "That method is not served here.")
                                : error_reply(404, "not_found", "There is nothing here.");
        // An unknown path is logged as "-", so arbitrary probe paths never enter the log.
        log_request(method, path_known ? path : "-", reply.status, std::chrono::steady_clock::now() - started);
        co_await write_reply(stream, head.version(), std::move(reply), false);
        co_return;
      }
      // A request without a declared length counts as 0 here. Such a body is held to the route's
      // limit by the parser during the read below.
      if (parser.content_length().value_or(0) > route->body_limit) {
        log_request(method, path, 413, std::chrono::steady_clock::now() - started);
        co_await write_reply(stream, head.version(), error_reply(413, "body_too_large", "The request body is too large."),
                             false);
        co_return;
      }
      // Narrows the parser from the largest route limit to this route's own limit before the body
      // is read.
      parser.body_limit(route->body_limit);
      beast::get_lowest_layer(stream).expires_after(config->io_timeout);
      co_await bhttp::async_read(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
      if (ec) {
        if (ec == bhttp::error::body_limit) {
          log_request(method, path, 413, std::chrono::steady_clock::now() - started);
          co_await write_reply(stream, head.version(), error_reply(413, "body_too_large", "The request body is too large."),
                               false);
        } else if (ec != beast::error::timeout && ec != net::error::operation_aborted) {
          co_await write_reply(stream, head.version(), error_reply(400, "malformed", "The request is not valid HTTP/1.1."),
                               false);
        }
        co_return;
      }
      auto& request = parser.get();
      // Each field of the view refers to target, request or peer, all of which live on this
      // coroutine frame until the handler returns.
      HttpRequestView view{method,
                           path,
                           question == std::string::npos ? std::string_view{} : std::string_view(target).substr(question + 1),
                           request[bhttp::field::authorization],
                           request[bhttp::field::content_type],
                           request.body(),
                           peer};
      // The handler runs on the worker pool, and this coroutine stays suspended until it finishes,
      // so the by-reference captures stay valid. Only std::exception is turned into a 500 reply.
      HttpReply reply = co_await net::co_spawn(
          workers,
          [&]() -> net::awaitable<HttpReply> {
            try {
              co_return route->handle(view, route_context, parts.clock->now());
            } catch (const std::exception&) {
              co_return error_reply(500, "internal", "The account service could not complete the request.");
            }
          },
          net::use_awaitable);
      log_request(method, path, reply.status, std::chrono::steady_clock::now() - started);
      // During a stop, the current reply is sent with keep-alive off and the loop ends.
      const bool keep_alive = request.keep_alive() && !stopping;
      co_await write_reply(stream, request.version(), std::move(reply), keep_alive);
      if (!keep_alive) co_return;
    }
  }
};

// A store value of "postgresql" opens PostgreSQL; any other value opens SQLite at sqlite_path. An
// empty smtp_url gives the no-op mailer.
Result<ServiceParts, std::string> build_parts(const ServiceConfig& config) {
  ServiceParts parts;
  Result<std::unique_ptr<SqlBackend>> backend = config.store == "postgresql"
                                                    ? open_postgres_backend(config.postgres_conninfo,
                                                                            config.postgres_connections)
                                                    : open_sqlite_backend(config.sqlite_path);
  if (!backend.ok()) return fail("could not open the " + config.store + " store: " + backend.error().detail());
  parts.store = std::make_unique<AccountStore>(std::move(backend).value(), config.max_changes_per_reply);
  parts.mailer = config.smtp_url.empty() ? make_no_mailer() : make_smtp_mailer(config);
  parts.anilist = make_anilist_token_exchange(config);
  return parts;
}

Server::Server(std::shared_ptr<const ServiceConfig> config, ServiceParts parts)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(parts))) {}

// stop first, then wait for the worker pool, so no handler is still running when Impl is
// destroyed.
Server::~Server() {
  stop();
  impl_->workers.join();
}

Result<std::uint16_t, std::string> Server::listen() {
  const ServiceConfig& config = *impl_->config;
  if (config.tls_certificate) {
    try {
      net::ssl::context tls(net::ssl::context::tls_server);
      // These options leave TLS 1.2 and later as the only protocols the context accepts.
      tls.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                      net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 |
                      net::ssl::context::single_dh_use);
      tls.use_certificate_chain_file(config.tls_certificate->string());
      tls.use_private_key_file(config.tls_key->string(), net::ssl::context::pem);
      impl_->tls.emplace(std::move(tls));
    } catch (const std::exception& e) {
      return fail("could not load the TLS certificate or key: " + std::string(e.what()));
    }
  }
  boost::system::error_code ec;
  auto address = net::ip::make_address(config.listen_address, ec);
  if (ec) return fail("not an IP address: " + config.listen_address);
  tcp::endpoint endpoint(address, config.port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the previous one succeeded, so one check reports the first failure.
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail("could not listen on " + config.listen_address + ":" + std::to_string(config.port) + ": " + ec.message());
  // With port 0 in the configuration, this answers the port the system actually chose.
  return acceptor.local_endpoint().port();
}

void Server::run() {
  Impl& impl = *impl_;
  net::co_spawn(impl.io, impl.accept_loop(), net::detached);
  std::vector<std::thread> threads;
  // The calling thread is one of the I/O threads. An io_threads of 4 starts 3 extra threads, and 0
  // or 1 starts none.
  for (std::size_t i = 1; i < impl.config->io_threads; ++i) threads.emplace_back([&impl] { impl.io.run(); });
  impl.io.run();
  for (auto& thread : threads) thread.join();
}

void Server::stop() {
  Impl& impl = *impl_;
  // Only the first caller proceeds; later calls return at once.
  if (impl.stopping.exchange(true)) return;
  // The acceptor is touched only from io's threads, where accept_loop also runs.
  net::post(impl.io, [&impl] {
    boost::system::error_code ec;
    impl.acceptor.close(ec);
    std::vector<std::shared_ptr<Connection>> open;
    {
      std::lock_guard lock(impl.connections_mutex);
      open.assign(impl.connections.begin(), impl.connections.end());
    }
    for (auto& connection : open) {
      // Posted to each connection's strand, so idle and close are read only where that
      // connection's coroutine runs. A busy connection is left to finish its request.
      net::post(connection->strand, [connection] {
        if (connection->idle && connection->close) connection->close();
      });
    }
    // With no open connections, no timer is armed; io runs out of work and run returns.
    if (impl.open_connections == 0) return;
    // Busy connections get one I/O timeout to finish; then everything ends.
    impl.stop_timer.expires_after(impl.config->io_timeout);
    // When the timer expires, io is stopped whatever is still open. A cancel by the last finishing
    // connection arrives as an error and does nothing.
    impl.stop_timer.async_wait([&impl](boost::system::error_code ec) {
      if (!ec) impl.io.stop();
    });
  });
}

}  // namespace yarno::account_service
