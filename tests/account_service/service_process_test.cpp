// The yarno-account-service program itself: what it acknowledged survives SIGKILL (SQLite
// and PostgreSQL), SIGTERM ends it cleanly, and a bad configuration stops it with a sentence.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "account_service/account_store.hpp"
#include "account_service/secrets.hpp"
#include "core/json.hpp"
#include "core/uuid.hpp"
#include "support/loopback_http.hpp"
#include "support/postgres_cluster.hpp"

extern char** environ;

namespace yarno::account_service {
namespace {

// The path is only built here, never checked; a missing program shows up as a posix_spawn failure
// in ServiceProcess.
std::filesystem::path service_binary() {
  // build/tests/yarno_tests beside build/yarno-account-service.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "yarno-account-service";
}

// Runs the service program as a child process whose stderr goes to a log file. port() polls that
// log for the listening line, and wait() reaps the child. pid_, exited_ and status_ are shared
// between them, so a child already reaped by port() still gives its status to wait() without a
// second waitpid.
class ServiceProcess {
 public:
  // The child does not inherit this process's environment: it gets PATH, the two password-cost
  // settings and then the caller's entries, in that order.
  ServiceProcess(std::vector<std::string> args, std::vector<std::string> env, std::filesystem::path log)
      : log_(std::move(log)) {
    std::vector<std::string> argv_text{service_binary().string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // data() gives the mutable char* that posix_spawn's argv needs. The pointers stay valid
    // because argv_text is not resized after this loop.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", "YARNO_ACCOUNT_PASSWORD_OPERATIONS=1",
                                         "YARNO_ACCOUNT_PASSWORD_MEMORY_BYTES=8192"};
    env_text.insert(env_text.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is opened on the log and truncated at each start, so port() and log_text() see
    // only this run's output.
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // When the spawn fails, pid_ becomes -1. port() then returns 0 at once, and the destructor
    // sends no signal.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Kills and reaps any child still known, so no test leaves a running service or a zombie behind.
  // After a successful wait() pid_ is -1, and this does nothing.
  ~ServiceProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }

  // The port from the "listening" line, within 30 s; 0 when the program never got there.
  std::uint16_t port() {
    // 600 polls of 50 ms make the 30 s limit. The log is read before the exit check, so a line
    // written just before the child exited is still found on the next pass.
    for (int i = 0; i < 600 && pid_ > 0; ++i) {
      std::string text = log_text();
      if (auto at = text.find("listening "); at != std::string::npos) {
        auto port_at = text.find(" port=", at);
        // Adding 6 skips " port=". stoi then reads the leading digits, so "listening ...
        // port=43817 ..." gives 43817.
        if (port_at != std::string::npos) return static_cast<std::uint16_t>(std::stoi(text.substr(port_at + 6)));
      }
      if (exited_) return 0;
      int status = 0;
      // The status is kept because a reaped child cannot be waited for again.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  void signal(int number) { ::kill(pid_, number); }
  // The exit status, waiting at most 30 s; -1 when it did not end.
  int wait() {
    // Returns at once with the stored status when port() already saw the exit.
    for (int i = 0; i < 600 && !exited_; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!exited_) return -1;
    // pid_ is cleared only once the child is reaped, so the destructor never kills a process that
    // has ended. The returned value is the raw wait status, which callers decode with WIFEXITED
    // and WEXITSTATUS.
    pid_ = -1;
    return status_;
  }
  // Reads the whole file on each call. If the file does not exist, this gives an empty string.
  std::string log_text() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

// Each instance gets its own directory, named with a random v4 uid. The directory and everything
// in it, including logs and SQLite data, is removed recursively on destruction.
struct TempFolder {
  TempFolder() : path(std::filesystem::temp_directory_path() / ("yarno-service-" + new_uid_v4())) {
    std::filesystem::create_directories(path);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// Builds a version 1 sync request with one new segment (baseRevision 0) per uid, each under a
// fresh v7 operationId. Even indexes are yarnoCards and odd ones wanikani. For i = 12, the day
// digit is 1 + 12 % 9 = 4 and the lastActiveAt minute is 4 followed by 12 % 10 = 2, which is 42.
// That keeps each segment ending after its start.
std::string sync_body(std::int64_t cursor, const std::vector<std::string>& uids) {
  Json operations = Json::array();
  for (std::size_t i = 0; i < uids.size(); ++i) {
    Json segment = Json::object();
    segment["activity"] = i % 2 ? "wanikani" : "yarnoCards";
    segment["baseRevision"] = 0;
    segment["deletedAt"] = nullptr;
    segment["languageCode"] = "ja";
    segment["lastActiveAt"] = "2026-03-0" + std::to_string(1 + i % 9) + "T07:4" + std::to_string(i % 10) + ":00+00:00";
    segment["startedAt"] = "2026-03-0" + std::to_string(1 + i % 9) + "T07:30:00+00:00";
    segment["uid"] = uids[i];
    Json operation = Json::object();
    operation["operationId"] = new_uid_v7();
    operation["segment"] = std::move(segment);
    operations.push_back(std::move(operation));
  }
  Json body = Json::object();
  body["cursor"] = cursor;
  body["operations"] = std::move(operations);
  body["version"] = 1;
  return json::write(body);
}

struct EngineSetup {
  std::vector<std::string> args;
  std::vector<std::string> env;
  // The kill test keeps this token across the restart, so a session must outlive the first
  // process.
  std::string token;  // empty: sign in through the service (local mode)
};

// The name is printed for a failing parameter and also becomes the test-name suffix. A setup that
// returns nullopt fails the test at its first assertion.
struct Engine {
  std::string name;
  std::function<std::optional<EngineSetup>(const std::filesystem::path& folder)> setup;
  friend void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }
};

std::optional<EngineSetup> sqlite_setup(const std::filesystem::path& folder) {
  // The data folder is the test's temp folder, so the restarted process reopens the same SQLite
  // data. Port 0 lets the system choose a port, which port() then reads from the log.
  return EngineSetup{{"--local", "--data", folder.string(), "--listen", "127.0.0.1:0"}, {}, {}};
}

std::optional<EngineSetup> postgres_setup(const std::filesystem::path&) {
  // The folder is unused here because all data lives in a fresh database. Any failing step returns
  // nullopt.
  auto conninfo = testing::fresh_postgres_database();
  if (!conninfo) return std::nullopt;
  // The account is made in the store directly: outside local mode confirmation needs mail.
  auto backend = open_postgres_backend(*conninfo, 1);
  if (!backend.ok()) return std::nullopt;
  AccountStore store(std::move(backend).value());
  const UtcTime now = utc_now();
  NewRegistration registration{"learner@example.jp", "learner@example.jp", "$argon2id$stub", secret_hash(new_secret()),
                               now + std::chrono::hours(1), std::nullopt, now};
  if (!store.register_account(registration, now).ok()) return std::nullopt;
  auto account = store.find_account("learner@example.jp");
  // Only secret_hash(token) is stored, while the raw token is returned for the Bearer header.
  const std::string token = new_secret();
  if (!account.ok() || !*account ||
      !store.create_session((*account)->id, NewSession{secret_hash(token), now + std::chrono::hours(24)}, now).ok()) {
    return std::nullopt;
  }
  // The mail settings are supplied because the program refuses to start without smtp_url and
  // mail_from outside local mode.
  return EngineSetup{{"--listen", "127.0.0.1:0"},
                     {"YARNO_ACCOUNT_STORE=postgresql", "YARNO_ACCOUNT_POSTGRES_CONNINFO=" + *conninfo,
                      "YARNO_ACCOUNT_SMTP_URL=smtp://127.0.0.1:9", "YARNO_ACCOUNT_MAIL_FROM=accounts@example.test"},
                     token};
}

// Registers and then claims the handoff on the same connection. On any status other than 201 or
// 200, it returns an empty string, which the caller's ASSERT_FALSE catches.
std::string local_sign_in(std::uint16_t port) {
  testing::LoopbackHttp http(port);
  auto registered = http.send("POST", "/api/desktop/accounts",
                              R"({"email":"learner@example.jp","password":"kotoba-no-mori-42"})");
  if (!registered || registered->status != 201) return {};
  auto handoff = json::parse_strict(registered->body);
  auto claimed = http.send("POST", "/api/desktop/session/claim",
                           R"({"handoff":")" + (*handoff)["handoff"].get<std::string>() + R"("})");
  if (!claimed || claimed->status != 200) return {};
  return (*json::parse_strict(claimed->body))["token"].get<std::string>();
}

class ServiceProcessTest : public ::testing::TestWithParam<Engine> {};

// Forty segments are acknowledged, the process is SIGKILLed, and a second process on the same
// store must return every uid. Comparing sets ignores the order of changes.
TEST_P(ServiceProcessTest, AKilledServiceLosesNoAcknowledgedSegment) {
  TempFolder folder;
  auto setup = GetParam().setup(folder.path);
  ASSERT_TRUE(setup) << GetParam().name << " could not be prepared";
  std::vector<std::string> uids;
  for (int i = 0; i < 40; ++i) uids.push_back(new_uid_v7());
  std::string token = setup->token;
  {
    ServiceProcess service(setup->args, setup->env, folder.path / "first.log");
    const std::uint16_t port = service.port();
    ASSERT_NE(port, 0) << service.log_text();
    if (token.empty()) token = local_sign_in(port);
    ASSERT_FALSE(token.empty());
    testing::LoopbackHttp http(port);
    auto reply = http.send("POST", "/api/desktop/study-time/sync", sync_body(0, uids), token);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    EXPECT_EQ((*json::parse_strict(reply->body))["acknowledgements"].size(), uids.size());
    service.signal(SIGKILL);
    // The reap finishes before the second process opens the same data.
    EXPECT_NE(service.wait(), -1);
  }
  ServiceProcess again(setup->args, setup->env, folder.path / "second.log");
  const std::uint16_t port = again.port();
  ASSERT_NE(port, 0) << again.log_text();
  testing::LoopbackHttp http(port);
  // Cursor 0 with no operations asks for every change from the start.
  auto feed = http.send("POST", "/api/desktop/study-time/sync", R"({"cursor":0,"operations":[],"version":1})", token);
  ASSERT_TRUE(feed);
  ASSERT_EQ(feed->status, 200) << feed->body;
  std::set<std::string> kept;
  // A body that is not JSON becomes an empty Json, so the set comparison fails and prints the body
  // instead of the test crashing.
  const Json answer = json::parse_strict(feed->body).value_or(Json());
  for (const auto& change : answer["changes"]) kept.insert(change["uid"].get<std::string>());
  EXPECT_EQ(kept, std::set<std::string>(uids.begin(), uids.end())) << feed->body;
}

// An idle keep-alive connection is left open, and SIGTERM must still end the program with exit
// status 0 and a "stopped" line in the log.
TEST_P(ServiceProcessTest, SigtermEndsTheServiceCleanly) {
  TempFolder folder;
  auto setup = GetParam().setup(folder.path);
  ASSERT_TRUE(setup);
  ServiceProcess service(setup->args, setup->env, folder.path / "service.log");
  const std::uint16_t port = service.port();
  ASSERT_NE(port, 0) << service.log_text();
  testing::LoopbackHttp idle(port);
  ASSERT_TRUE(idle.send("GET", "/health"));
  service.signal(SIGTERM);
  const int status = service.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(service.log_text().find("stopped"), std::string::npos);
}

// The name lambda gives test names ending in /Sqlite and /Postgres.
INSTANTIATE_TEST_SUITE_P(Engines, ServiceProcessTest,
                         ::testing::Values(Engine{"Sqlite", sqlite_setup}, Engine{"Postgres", postgres_setup}),
                         [](const auto& info) { return info.param.name; });

// Every case must exit with status 2 before listening. wait() is called without port(), so a case
// that does start serving ends in -1 after 30 s and fails WIFEXITED.
TEST(ServiceProgramTest, StopsWithASentenceOnAnUnsafeConfiguration) {
  TempFolder folder;
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string sentence;
  };
  const Case cases[] = {
      {"plain http off loopback", {"--listen", "0.0.0.0:0", "--data", folder.path.string()},
       {"YARNO_ACCOUNT_PUBLIC_ORIGIN=https://account.example"}, "plain HTTP is served on a loopback address only"},
      {"no mail relay outside local mode", {"--listen", "127.0.0.1:0", "--data", folder.path.string()}, {},
       "smtp_url and mail_from"},
      {"local mode off loopback", {"--local", "--data", folder.path.string(), "--listen", "192.0.2.1:0"}, {},
       "loopback address only"},
      {"an unknown argument", {"--locale"}, {}, "unknown argument --locale"},
  };
  for (const Case& c : cases) {
    // The cases share bad.log safely: they run one at a time, and each spawn truncates the file.
    ServiceProcess service(c.args, c.env, folder.path / "bad.log");
    const int status = service.wait();
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.name;
    EXPECT_NE(service.log_text().find(c.sentence), std::string::npos) << c.name << ": " << service.log_text();
  }
}

}  // namespace
}  // namespace yarno::account_service
