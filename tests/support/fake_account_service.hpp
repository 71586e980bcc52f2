#pragma once
// A fake Yarno account service over FakeHttpsServer, for the faults the real service never
// shows. It keeps accounts, sessions, hand-offs and per-account segments with revisions and a
// change feed, and can be told to answer anything (any status, a slow or oversize body, a
// bad cursor, another version) or to hold a sync request until the test releases it.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/fake_https_server.hpp"

namespace yarno::testing {

class FakeAccountService {
 public:
  static constexpr const char* kHost = "account.yarno.test";

  struct Segment {
    Json body;  // the segment as stored: uid, languageCode, activity, startedAt, lastActiveAt, deletedAt
    std::int64_t revision = 0;
    std::int64_t cursor = 0;
  };

  FakeAccountService();

  std::string origin() const { return std::string("https://") + kHost; }
  http::ClientOptions client_options() const { return server_.client_options(); }
  FakeHttpsServer& server() { return server_; }
  std::vector<FakeRequest> requests() const { return server_.requests(); }
  std::vector<FakeRequest> requests_to(std::string_view method, std::string_view path) const;

  // A confirmed account; answers its id.
  std::int64_t add_account(const std::string& email, const std::string& password);
  // A session of the account; answers its token (40 ASCII bytes or more).
  std::string open_session(std::int64_t account_id);
  // Registrations answer a hand-off that claims answer 202 for until `confirm`.
  void confirm(const std::string& email);

  // Answers every request for which `intercept` gives an answer with that answer instead.
  void set_intercept(std::function<std::optional<FakeResponse>(const FakeRequest&)> intercept);
  // Holds every sync request until `release` (the test may wait for one to arrive).
  void hold_sync();
  bool wait_for_held_sync(std::chrono::milliseconds limit = std::chrono::seconds(10));
  void release_sync();
  // Sync answers carry at most this many changes (hasMore says whether more wait).
  void set_page_size(std::size_t size);

  // A change of another device in the account's feed.
  void add_remote_segment(std::int64_t account_id, Json segment);
  std::vector<Segment> segments(std::int64_t account_id) const;

 private:
  struct Account {
    std::string email;
    std::string password;
    bool confirmed = false;
    std::vector<Segment> feed;  // by cursor
  };
  FakeResponse sync(const FakeRequest& request);
  std::optional<std::int64_t> session_account(const FakeRequest& request) const;
  Segment& store_segment(Account& account, Json segment);
  FakeResponse route(const FakeRequest& request, const std::function<FakeResponse(const FakeRequest&)>& handler);

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable held_changed_;
  std::map<std::int64_t, Account> accounts_;
  std::map<std::string, std::int64_t> sessions_;
  std::map<std::string, std::string> handoffs_;  // hand-off → e-mail
  std::function<std::optional<FakeResponse>(const FakeRequest&)> intercept_;
  bool hold_ = false;
  int held_ = 0;
  std::int64_t next_id_ = 1;
  std::int64_t next_cursor_ = 1;
  std::size_t page_size_ = 500;
  FakeHttpsServer server_;  // last: stops before the state it reads goes
};

}  // namespace yarno::testing
