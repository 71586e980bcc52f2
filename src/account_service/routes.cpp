/*
 * Maps each method and path to a function that checks the content type, decodes the body with the
 * records readers, calls the handler and turns its result into an HttpReply. Handler errors become
 * JSON error bodies through error_reply. The confirmation link is the exception and answers with a
 * small HTML page a browser can show. The table is built once and searched in order, and
 * find_route reports whether the path exists under another method so the caller can tell 405 from
 * 404.
 */
#include "account_service/routes.hpp"

#include "account_service/update_manifest.hpp"
#include "core/json.hpp"

namespace yarno::account_service {

namespace {

// Body limits per route; the GET and DELETE routes use 0 in the table below.
constexpr std::size_t kCredentialsLimit = 4 * 1024;
constexpr std::size_t kClaimLimit = 1024;
constexpr std::size_t kSyncLimit = 128 * 1024;

HttpReply json_reply(int status, std::string body) { return HttpReply{status, "application/json", std::move(body), {}}; }

HttpReply from_error(const ServiceError& error) { return error_reply(error.status, error.code, error.message); }

HttpReply html_reply(int status, std::string_view title, std::string_view sentence) {
  // no-store keeps the page out of caches, so each visit to the link asks the service again.
  HttpReply reply{status, "text/html; charset=utf-8", {}, {{"Cache-Control", "no-store"}}};
  reply.body = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + std::string(title) +
               "</title></head><body><h1>" + std::string(title) + "</h1><p>" + std::string(sentence) +
               "</p></body></html>";
  return reply;
}

bool is_json(std::string_view content_type) {
  // The media type is compared without its parameters and trailing spaces: "application/json;
  // charset=utf-8" becomes "application/json" and matches.
  auto semicolon = content_type.find(';');
  std::string_view media = content_type.substr(0, semicolon);
  while (!media.empty() && media.back() == ' ') media.remove_suffix(1);
  return media == "application/json";
}

HttpReply bad_body(std::string_view sentence) { return error_reply(400, "invalid_request", sentence); }

// "Bearer <token>" or "" when the header is something else.
std::string_view bearer(std::string_view authorization) {
  constexpr std::string_view kScheme = "Bearer ";
  // Any other scheme, or a missing header, yields an empty token, which check_session and sign_out
  // then receive.
  if (!authorization.starts_with(kScheme)) return {};
  return authorization.substr(kScheme.size());
}

template <class Read>
auto read_json_body(const HttpRequestView& request, Read read) -> decltype(read(request.body)) {
  if (!is_json(request.content_type)) return fail(std::string("the body must be application/json"));
  return read(request.body);
}

HttpReply post_registration(const HttpRequestView& request, RouteContext& context, UtcTime now) {
  auto body = read_json_body(request, read_credentials);
  if (!body.ok()) return bad_body(body.error());
  auto reply = register_account(*body, request.peer, context.service, now);
  if (!reply.ok()) return from_error(reply.error());
  return json_reply(201, write_registration(*reply));
}

HttpReply post_session(const HttpRequestView& request, RouteContext& context, UtcTime now) {
  auto body = read_json_body(request, read_credentials);
  if (!body.ok()) return bad_body(body.error());
  auto reply = sign_in(*body, request.peer, context.service, now);
  if (!reply.ok()) return from_error(reply.error());
  return json_reply(200, write_session(*reply));
}

HttpReply post_claim(const HttpRequestView& request, RouteContext& context, UtcTime now) {
  auto body = read_json_body(request, read_claim);
  if (!body.ok()) return bad_body(body.error());
  auto reply = claim(*body, context.service, now);
  if (!reply.ok()) return from_error(reply.error());
  // An empty value means there is no session yet and gives 202 with status pending; a session
  // gives 200.
  if (!*reply) return json_reply(202, "{\"status\":\"pending\"}");
  return json_reply(200, write_session(**reply));
}

HttpReply get_session(const HttpRequestView& request, RouteContext& context, UtcTime now) {
  auto reply = check_session(bearer(request.authorization), context.service, now);
  if (!reply.ok()) return from_error(reply.error());
  return json_reply(200, write_identity(*reply));
}

HttpReply delete_session(const HttpRequestView& request, RouteContext& context, UtcTime) {
  auto reply = sign_out(bearer(request.authorization), context.service);
  if (!reply.ok()) return from_error(reply.error());
  return HttpReply{204, {}, {}, {}};
}

HttpReply post_sync(const HttpRequestView& request, RouteContext& context, UtcTime now) {
  // The session is checked before the body is read, so a stranger learns nothing of the rules.
  auto identity = check_session(bearer(request.authorization), context.service, now);
  if (!identity.ok()) return from_error(identity.error());
  auto body = read_json_body(request, read_sync_request);
  if (!body.ok()) return bad_body(body.error());
  auto reply = sync_study_time(*identity, *body, context.service, now);
  if (!reply.ok()) return from_error(reply.error());
  return json_reply(200, write_sync_reply(*reply));
}

HttpReply get_confirm(const HttpRequestView& request, RouteContext& context, UtcTime now) {
  auto code = query_value(request.query, "code");
  // A missing code is passed on as an empty text rather than refused here. A store failure then
  // gets a page asking to retry, and false from confirm_registration gets the expired-link page.
  auto confirmed = confirm_registration(code.value_or(""), context.service, now);
  if (!confirmed.ok()) return html_reply(500, "Something went wrong", "Try the link again in a few minutes.");
  if (!*confirmed) {
    return html_reply(404, "This link has expired",
                      "The account may be confirmed already. Otherwise register again in Yarno.");
  }
  return html_reply(200, "Your Yarno account is confirmed", "Return to Yarno: it signs you in by itself.");
}

HttpReply get_anilist_start(const HttpRequestView& request, RouteContext& context, UtcTime) {
  auto redirect = anilist_start(request.query, context.service.config, context.anilist);
  if (!redirect.ok()) return html_reply(redirect.error().status, "AniList sign-in", redirect.error().message);
  return HttpReply{302,
                   "text/plain; charset=utf-8",
                   {},
                   {{"Location", redirect->location}, {"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}}};
}

HttpReply get_anilist_callback(const HttpRequestView&, RouteContext&, UtcTime) {
  return html_reply(200, "AniList sign-in", "You can close this window and return to Yarno.");
}

HttpReply get_update(const HttpRequestView& request, RouteContext& context, UtcTime) {
  constexpr std::string_view kPrefix = "/desktop/update/";
  // This is a prefix route, so the path is known to start with kPrefix and substr cannot run past
  // its end; "/desktop/update/x" passes "x".
  auto answer = update_manifest(context.service.config.update_folder, request.path.substr(kPrefix.size()));
  // No answer means 404. Otherwise the answer's status picks a 500 error, an empty 204, or 200
  // with the manifest body.
  if (!answer) return error_reply(404, "not_found", "There is nothing here.");
  if (answer->status == 500) return error_reply(500, "manifest_unreadable", "The update manifest is not readable.");
  if (answer->status == 204) return HttpReply{204, {}, {}, {}};
  return json_reply(200, std::move(answer->body));
}

HttpReply get_health(const HttpRequestView&, RouteContext&, UtcTime) { return json_reply(200, "{\"status\":\"ok\"}"); }

}  // namespace

HttpReply error_reply(int status, std::string_view code, std::string_view message) {
  Json error = Json::object();
  // The body has the shape {"error": {"code": ..., "message": ...}}.
  error["code"] = code;
  error["message"] = message;
  Json body = Json::object();
  body["error"] = std::move(error);
  return json_reply(status, json::write(body));
}

const std::vector<Route>& routes() {
  // A function-local static, built on the first call and shared after that; C++ runs the
  // initialiser once even when several threads call at the same time.
  static const std::vector<Route> table = {
      {"POST", "/api/desktop/accounts", false, kCredentialsLimit, post_registration},
      {"GET", "/api/desktop/accounts/confirm", false, 0, get_confirm},
      {"POST", "/api/desktop/session", false, kCredentialsLimit, post_session},
      {"GET", "/api/desktop/session", false, 0, get_session},
      {"DELETE", "/api/desktop/session", false, 0, delete_session},
      {"POST", "/api/desktop/session/claim", false, kClaimLimit, post_claim},
      {"POST", "/api/desktop/study-time/sync", false, kSyncLimit, post_sync},
      {"GET", "/oauth/anilist/start", false, 0, get_anilist_start},
      {"GET", "/oauth/anilist/callback", false, 0, get_anilist_callback},
      {"GET", "/desktop/update/", true, 0, get_update},
      {"GET", "/health", false, 0, get_health},
  };
  return table;
}

const Route* find_route(std::string_view method, std::string_view path, bool* path_known) {
  *path_known = false;
  for (const Route& route : routes()) {
    // Prefix routes match any path that starts with theirs, and the others need an exact match;
    // the query does not take part because it is held in its own field.
    bool matches = route.path_is_prefix ? path.starts_with(route.path) : path == route.path;
    if (!matches) continue;
    *path_known = true;
    if (route.method == method) return &route;
  }
  return nullptr;
}

}  // namespace yarno::account_service
