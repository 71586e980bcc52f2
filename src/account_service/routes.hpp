#pragma once
// The route table: method, path, body limit and the function that decodes the request,
// calls its handler (handlers.hpp) and encodes the reply. Free of sockets; the connection
// loop looks a route up when the request head arrives (to set the body limit) and runs it
// on the worker pool once the body is in.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account_service/anilist_relay.hpp"
#include "account_service/handlers.hpp"
#include "core/clock.hpp"

namespace yarno::account_service {

struct HttpRequestView {
  std::string_view method;
  std::string_view path;
  std::string_view query;  // after "?", without it
  std::string_view authorization;
  std::string_view content_type;
  std::string_view body;
  std::string peer;  // the client's address, for rate limits
};

struct HttpReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct RouteContext {
  ServiceContext& service;
  AniListTokenExchange& anilist;
};

struct Route {
  std::string_view method;
  std::string_view path;
  bool path_is_prefix;
  std::size_t body_limit;
  HttpReply (*handle)(const HttpRequestView& request, RouteContext& context, UtcTime now);
};

const std::vector<Route>& routes();

// The route for the method and path; nullptr with `*path_known` telling 405 from 404.
const Route* find_route(std::string_view method, std::string_view path, bool* path_known);

HttpReply error_reply(int status, std::string_view code, std::string_view message);

}  // namespace yarno::account_service
