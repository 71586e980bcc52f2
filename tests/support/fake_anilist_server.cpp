/*
 * Turns each POST to / into an AniList-style GraphQL answer. answer() finds the operation by
 * comparing the request's query text with the client's own document constants, counts it, may park
 * it at a one-shot hold, then serves the oldest scripted response for that operation or, when none
 * is queued, falls back to stateful(). All mutable data sits in one shared State under one mutex,
 * and the server's handler threads, the test thread and the destructor coordinate through its
 * condition variable. Tests queue scripts and seed viewers, media and list entries, then inspect
 * counts, requests and stored entries.
 */
#include "support/fake_anilist_server.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "integrations/anilist/documents.hpp"

namespace yarno::testing {

namespace documents = integrations::anilist::documents;
using OJson = nlohmann::ordered_json;

// Only the exact document text matches: a query that differs from the constant even by whitespace
// gives none, and answer() then rejects it with 400.
std::optional<AniListOperation> anilist_operation(std::string_view document) {
  if (document == documents::kViewer) return AniListOperation::Viewer;
  if (document == documents::kAnimeSearch) return AniListOperation::Search;
  if (document == documents::kAnimeDetails) return AniListOperation::Details;
  if (document == documents::kAnimeCharacters) return AniListOperation::Characters;
  if (document == documents::kAnimeListState) return AniListOperation::ListState;
  if (document == documents::kSaveAnimeProgress) return AniListOperation::SaveProgress;
  return std::nullopt;
}

// Only the body is set, from the dumped ordered JSON so key order is kept; status and content type
// stay at the FakeResponse defaults of 200 and application/json.
FakeResponse graphql_answer(const OJson& body) {
  FakeResponse response;
  response.body = body.dump();
  return response;
}

// hold is one-shot and cleared when a request reaches it; holding marks that a request is parked
// there, and released lets it go on.
struct FakeAniListServer::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<AniListOperation, std::deque<FakeResponse>> scripts;
  std::map<AniListOperation, std::size_t> counts;
  std::optional<AniListOperation> hold;
  bool holding = false;  // a request waits at the hold
  bool released = false;
  std::map<std::string, FakeAniListViewer> viewers;
  // Keyed by (media id, user id), the same order as the arguments of set_list_entry and
  // list_entry.
  std::map<std::pair<std::uint64_t, std::uint64_t>, OJson> entries;
  std::map<std::uint64_t, OJson> media;
};

FakeAniListServer::FakeAniListServer()
    : https_(std::make_unique<FakeHttpsServer>(std::vector<std::string>{std::string(kHost)})),
      state_(std::make_shared<State>()) {
  // The handler captures this, so the server must stop before this object's state goes, which the
  // destructor ensures.
  https_->on("POST", "/", [this](const FakeRequest& request) { return answer(request); });
}

FakeAniListServer::~FakeAniListServer() {
  // Release comes first; otherwise a request parked in answer() would keep waiting for released
  // while the server is being stopped below.
  release();
  // Stops the server explicitly while state_ is still alive, since running handlers use it through
  // this.
  https_.reset();
}

integrations::anilist::AniListClient FakeAniListServer::client(std::optional<std::chrono::milliseconds> timeout) const {
  auto options = https_->client_options();
  // Ten seconds total when the caller gives no timeout.
  options.total_timeout = timeout.value_or(std::chrono::seconds(10));
  options.max_redirects = 0;
  auto http = http::make_client(std::move(options));
  if (!http.ok()) throw std::runtime_error("fake AniList server: no HTTP client");
  // The client keeps the real AniList endpoint URL; the options from client_options() route that
  // host to this server's port and trust its test CA.
  return integrations::anilist::AniListClient(std::move(http).value(),
                                              std::string(integrations::anilist::kAniListGraphQlEndpoint));
}

void FakeAniListServer::script(AniListOperation operation, FakeResponse response) {
  std::lock_guard lock(state_->mutex);
  // Scripts are queued per operation and used first in, first out; each request of that operation
  // takes one.
  state_->scripts[operation].push_back(std::move(response));
}

void FakeAniListServer::hold(AniListOperation operation) {
  std::lock_guard lock(state_->mutex);
  // Only one operation can be held at a time, so a new call replaces the previous one; released is
  // cleared so an earlier release() does not let the next request straight through.
  state_->hold = operation;
  state_->released = false;
}

void FakeAniListServer::release() {
  std::lock_guard lock(state_->mutex);
  // Stays true until the next hold(), so the parked request sees it whenever it wakes.
  state_->released = true;
  state_->changed.notify_all();
}

bool FakeAniListServer::wait_until_held(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  // False when no request reached the hold within the timeout; it is also true while a parked
  // request still waits unreleased.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->holding; });
}

std::vector<FakeRequest> FakeAniListServer::requests() const { return https_->requests(); }

std::size_t FakeAniListServer::count(AniListOperation operation) const {
  std::lock_guard lock(state_->mutex);
  // Requests with an unknown document never reach the counter, so they count as 0 here.
  auto it = state_->counts.find(operation);
  return it == state_->counts.end() ? 0 : it->second;
}

void FakeAniListServer::add_viewer(std::string token, FakeAniListViewer viewer) {
  std::lock_guard lock(state_->mutex);
  state_->viewers[std::move(token)] = std::move(viewer);
}

void FakeAniListServer::set_list_entry(std::uint64_t media_id, std::uint64_t user_id, OJson entry) {
  std::lock_guard lock(state_->mutex);
  state_->entries[{media_id, user_id}] = std::move(entry);
}

std::optional<OJson> FakeAniListServer::list_entry(std::uint64_t media_id, std::uint64_t user_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->entries.find({media_id, user_id});
  if (it == state_->entries.end()) return std::nullopt;
  return it->second;
}

void FakeAniListServer::set_media(std::uint64_t media_id, OJson node) {
  std::lock_guard lock(state_->mutex);
  state_->media[media_id] = std::move(node);
}

FakeResponse FakeAniListServer::answer(const FakeRequest& request) {
  // Parses without throwing: a malformed body becomes a discarded value, fails is_object and gets
  // the 400 answer.
  OJson body = OJson::parse(request.body, nullptr, false);
  std::optional<AniListOperation> operation;
  if (body.is_object() && body.contains("query") && body["query"].is_string())
    operation = anilist_operation(body["query"].get<std::string>());
  if (!operation) return FakeResponse{.status = 400, .body = R"({"errors":[{"message":"Unknown document"}]})"};

  std::optional<FakeResponse> scripted;
  {
    std::unique_lock lock(state_->mutex);
    // Counted before the hold and the script, so held and scripted requests are included.
    ++state_->counts[*operation];
    // Comparing the optional with the operation is false when no hold is set; resetting it makes
    // the hold catch only the first matching request.
    if (state_->hold == operation) {
      state_->hold.reset();
      state_->holding = true;
      state_->changed.notify_all();
      // The wait releases the mutex, so the test can script, count or release meanwhile; the
      // script lookup comes after it, so a script queued while the request is held answers that
      // request.
      state_->changed.wait(lock, [&] { return state_->released; });
      state_->holding = false;
    }
    auto& queue = state_->scripts[*operation];
    if (!queue.empty()) {
      scripted = std::move(queue.front());
      queue.pop_front();
    }
  }
  // A scripted answer skips the token check and the stored state entirely.
  if (scripted) return std::move(*scripted);
  // The lock is already dropped here; stateful() takes it again itself.
  return stateful(*operation, request, body);
}

FakeResponse FakeAniListServer::stateful(AniListOperation operation, const FakeRequest& request, const OJson& body) {
  // Without variables an empty object is used, so each value() lookup below falls back to its
  // default, such as an id of 0.
  const OJson& variables = body.contains("variables") ? body["variables"] : OJson::object();
  std::lock_guard lock(state_->mutex);
  std::optional<FakeAniListViewer> viewer;
  std::string authorization = request.header("Authorization");
  // A viewer is found only for "Bearer " followed by a token registered with add_viewer; any other
  // header leaves it empty.
  if (authorization.starts_with("Bearer ")) {
    auto it = state_->viewers.find(authorization.substr(7));
    if (it != state_->viewers.end()) viewer = it->second;
  }
  // A bad token is reported as a GraphQL error with null data inside a 200 answer, since
  // graphql_answer always answers 200.
  auto unauthorized = [] {
    return graphql_answer({{"errors", {{{"message", "Invalid token"}, {"status", 400}}}}, {"data", nullptr}});
  };
  switch (operation) {
    case AniListOperation::Viewer:
      if (!viewer) return unauthorized();
      return graphql_answer({{"data", {{"Viewer", {{"id", viewer->id}, {"name", viewer->name}}}}}});
    case AniListOperation::Details: {
      // A missing id reads as 0, which finds a media only if one was stored under 0.
      auto it = state_->media.find(variables.value("id", std::uint64_t{0}));
      if (it == state_->media.end())
        return graphql_answer({{"errors", {{{"message", "Not Found."}, {"status", 404}}}}, {"data", {{"Media", nullptr}}}});
      return graphql_answer({{"data", {{"Media", it->second}}}});
    }
    case AniListOperation::ListState: {
      auto it = state_->entries.find({variables.value("mediaId", std::uint64_t{0}), variables.value("userId", std::uint64_t{0})});
      // An absent entry is not an error: the answer is 200 with a null MediaList.
      if (it == state_->entries.end()) return graphql_answer({{"data", {{"MediaList", nullptr}}}});
      return graphql_answer({{"data", {{"MediaList", it->second}}}});
    }
    case AniListOperation::SaveProgress: {
      if (!viewer) return unauthorized();
      std::uint64_t media_id = variables.value("mediaId", std::uint64_t{0});
      // operator[] inserts a null entry on the first save, which is then filled with PLANNING
      // defaults; a save of media 7 by viewer 42 with progress 3 thus stores mediaId 7, userId 42,
      // status PLANNING and progress 3.
      auto& entry = state_->entries[{media_id, viewer->id}];
      if (entry.is_null())
        entry = {{"mediaId", media_id}, {"userId", viewer->id}, {"status", "PLANNING"}, {"progress", 0},
                 {"repeat", 0}, {"score", 0}, {"startedAt", {{"year", nullptr}, {"month", nullptr}, {"day", nullptr}}},
                 {"completedAt", {{"year", nullptr}, {"month", nullptr}, {"day", nullptr}}}};
      // progress is overwritten on every save, with 0 when the variable is absent; status changes
      // only when a string is sent.
      entry["progress"] = variables.value("progress", 0);
      if (variables.contains("status") && variables["status"].is_string()) entry["status"] = variables["status"];
      return graphql_answer({{"data", {{"SaveMediaListEntry", entry}}}});
    }
    // Search and Characters have no stateful answer, so without a script they fall through to the
    // 500 below.
    case AniListOperation::Search:
    case AniListOperation::Characters:
      break;
  }
  return FakeResponse{.status = 500, .body = "{}"};
}

}  // namespace yarno::testing
