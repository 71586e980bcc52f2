#include "support/fake_account_service.hpp"

namespace yarno::testing {

namespace {

FakeResponse json_answer(int status, const Json& body) { return FakeResponse{.status = status, .body = json::write(body)}; }

FakeResponse session_answer(std::int64_t id, const std::string& email, const std::string& token) {
  Json body = Json::object();
  body["accountId"] = id;
  body["email"] = email;
  body["token"] = token;
  return json_answer(200, body);
}

}  // namespace

FakeAccountService::FakeAccountService() : server_({kHost}) {
  server_.on("POST", "/api/desktop/accounts", [this](const FakeRequest& r) {
    return route(r, [this](const FakeRequest& request) {
      auto body = json::parse_strict(request.body);
      if (!body.ok() || !body->contains("email")) return FakeResponse{.status = 400};
      std::lock_guard lock(mutex_);
      std::int64_t id = next_id_++;
      accounts_[id] = Account{(*body)["email"].get<std::string>(), (*body)["password"].get<std::string>(), false, {}};
      std::string handoff = "handoff-" + std::to_string(id);
      handoffs_[handoff] = accounts_[id].email;
      Json answer = Json::object();
      answer["handoff"] = handoff;
      return json_answer(201, answer);
    });
  });
  server_.on("POST", "/api/desktop/session", [this](const FakeRequest& r) {
    return route(r, [this](const FakeRequest& request) {
      auto body = json::parse_strict(request.body);
      if (!body.ok()) return FakeResponse{.status = 400};
      std::int64_t found = 0;
      {
        std::lock_guard lock(mutex_);
        for (auto& [id, account] : accounts_) {
          if (account.confirmed && account.email == (*body)["email"] && account.password == (*body)["password"]) found = id;
        }
      }
      if (found == 0) return FakeResponse{.status = 401, .body = "{}"};
      std::string token = open_session(found);
      std::lock_guard lock(mutex_);
      return session_answer(found, accounts_[found].email, token);
    });
  });
  server_.on("POST", "/api/desktop/session/claim", [this](const FakeRequest& r) {
    return route(r, [this](const FakeRequest& request) {
      auto body = json::parse_strict(request.body);
      if (!body.ok()) return FakeResponse{.status = 400};
      std::int64_t found = 0;
      {
        std::lock_guard lock(mutex_);
        auto handoff = handoffs_.find((*body)["handoff"].get<std::string>());
        if (handoff == handoffs_.end()) return FakeResponse{.status = 404, .body = "{}"};
        for (auto& [id, account] : accounts_) {
          if (account.email == handoff->second) found = id;
        }
        if (!accounts_[found].confirmed) return FakeResponse{.status = 202, .body = "{\"status\":\"pending\"}"};
      }
      std::string token = open_session(found);
      std::lock_guard lock(mutex_);
      return session_answer(found, accounts_[found].email, token);
    });
  });
  server_.on("GET", "/api/desktop/session", [this](const FakeRequest& r) {
    return route(r, [this](const FakeRequest& request) {
      auto id = session_account(request);
      if (!id) return FakeResponse{.status = 401, .body = "{}"};
      std::lock_guard lock(mutex_);
      Json body = Json::object();
      body["email"] = accounts_[*id].email;
      body["accountId"] = *id;
      return json_answer(200, body);
    });
  });
  server_.on("DELETE", "/api/desktop/session", [this](const FakeRequest& r) {
    return route(r, [this](const FakeRequest& request) {
      std::lock_guard lock(mutex_);
      std::string authorization = request.header("authorization");
      if (authorization.starts_with("Bearer ")) sessions_.erase(authorization.substr(7));
      return FakeResponse{.status = 204};
    });
  });
  server_.on("POST", "/api/desktop/study-time/sync",
             [this](const FakeRequest& r) { return route(r, [this](const FakeRequest& request) { return sync(request); }); });
}

FakeResponse FakeAccountService::route(const FakeRequest& request,
                                       const std::function<FakeResponse(const FakeRequest&)>& handler) {
  std::function<std::optional<FakeResponse>(const FakeRequest&)> intercept;
  {
    std::lock_guard lock(mutex_);
    intercept = intercept_;
  }
  if (intercept) {
    if (auto answer = intercept(request)) return *answer;
  }
  return handler(request);
}

std::vector<FakeRequest> FakeAccountService::requests_to(std::string_view method, std::string_view path) const {
  std::vector<FakeRequest> out;
  for (auto& request : server_.requests()) {
    if (request.method == method && request.path == path) out.push_back(request);
  }
  return out;
}

std::int64_t FakeAccountService::add_account(const std::string& email, const std::string& password) {
  std::lock_guard lock(mutex_);
  std::int64_t id = next_id_++;
  accounts_[id] = Account{email, password, true, {}};
  return id;
}

std::string FakeAccountService::open_session(std::int64_t account_id) {
  std::lock_guard lock(mutex_);
  std::string token = "yarno-session-" + std::to_string(account_id) + "-" + std::to_string(sessions_.size()) +
                      "-0123456789abcdefghijklmnopqrstuvwxyz";
  sessions_[token] = account_id;
  return token;
}

void FakeAccountService::confirm(const std::string& email) {
  std::lock_guard lock(mutex_);
  for (auto& [id, account] : accounts_) {
    if (account.email == email) account.confirmed = true;
  }
}

void FakeAccountService::set_intercept(std::function<std::optional<FakeResponse>(const FakeRequest&)> intercept) {
  std::lock_guard lock(mutex_);
  intercept_ = std::move(intercept);
}

void FakeAccountService::hold_sync() {
  std::lock_guard lock(mutex_);
  hold_ = true;
}

bool FakeAccountService::wait_for_held_sync(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return held_changed_.wait_for(lock, limit, [this] { return held_ > 0; });
}

void FakeAccountService::release_sync() {
  std::lock_guard lock(mutex_);
  hold_ = false;
  held_changed_.notify_all();
}

void FakeAccountService::set_page_size(std::size_t size) {
  std::lock_guard lock(mutex_);
  page_size_ = size;
}

std::optional<std::int64_t> FakeAccountService::session_account(const FakeRequest& request) const {
  std::string authorization = request.header("authorization");
  if (!authorization.starts_with("Bearer ")) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(authorization.substr(7));
  if (found == sessions_.end()) return std::nullopt;
  return found->second;
}

FakeAccountService::Segment& FakeAccountService::store_segment(Account& account, Json segment) {
  std::string uid = segment["uid"].get<std::string>();
  std::int64_t revision = 1;
  for (auto it = account.feed.begin(); it != account.feed.end(); ++it) {
    if (it->body["uid"] == uid) {
      revision = it->revision + 1;
      account.feed.erase(it);
      break;
    }
  }
  segment.erase("baseRevision");
  account.feed.push_back(Segment{std::move(segment), revision, next_cursor_++});
  return account.feed.back();
}

void FakeAccountService::add_remote_segment(std::int64_t account_id, Json segment) {
  std::lock_guard lock(mutex_);
  store_segment(accounts_[account_id], std::move(segment));
}

std::vector<FakeAccountService::Segment> FakeAccountService::segments(std::int64_t account_id) const {
  std::lock_guard lock(mutex_);
  auto found = accounts_.find(account_id);
  return found == accounts_.end() ? std::vector<Segment>{} : found->second.feed;
}

FakeResponse FakeAccountService::sync(const FakeRequest& request) {
  auto account_id = session_account(request);
  if (!account_id) return FakeResponse{.status = 401, .body = "{}"};
  {
    std::unique_lock lock(mutex_);
    if (hold_) {
      ++held_;
      held_changed_.notify_all();
      held_changed_.wait(lock, [this] { return !hold_; });
      --held_;
    }
  }
  auto body = json::parse_strict(request.body);
  if (!body.ok()) return FakeResponse{.status = 400};
  std::lock_guard lock(mutex_);
  Account& account = accounts_[*account_id];
  Json acknowledgements = Json::array();
  auto as_remote = [](const Segment& s) {
    Json out = s.body;
    out["revision"] = s.revision;
    out["cursor"] = s.cursor;
    return out;
  };
  for (const Json& operation : (*body)["operations"]) {
    Segment& stored = store_segment(account, operation["segment"]);
    Json ack = Json::object();
    ack["operationId"] = operation["operationId"];
    ack["segment"] = as_remote(stored);
    acknowledgements.push_back(std::move(ack));
  }
  const std::int64_t since = (*body)["cursor"].get<std::int64_t>();
  Json changes = Json::array();
  std::int64_t cursor = since;
  bool has_more = false;
  for (const Segment& segment : account.feed) {
    if (segment.cursor <= since) continue;
    if (changes.size() == page_size_) {
      has_more = true;
      break;
    }
    changes.push_back(as_remote(segment));
    cursor = segment.cursor;
  }
  Json answer = Json::object();
  answer["version"] = 1;
  answer["cursor"] = cursor;
  answer["hasMore"] = has_more;
  answer["acknowledgements"] = std::move(acknowledgements);
  answer["changes"] = std::move(changes);
  return json_answer(200, answer);
}

}  // namespace yarno::testing
