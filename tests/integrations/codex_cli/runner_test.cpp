// The Codex CLI runner with the fake `codex`: both streams in full, the per-stream limit,
// the deadline killing the whole process group, cancellation by id, by owner and at
// shutdown, the allow-listed environment and the private throw-away workspace.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "integrations/codex_cli/service.hpp"
#include "support/fake_codex.hpp"

namespace yarno::integrations::codex_cli {
namespace {

using testing::FakeCodex;

// Checks OpenAiCliService::run_process_with_environment against the FakeCodex script. The scenario
// JSON chooses what each `run` invocation does, such as output sizes, sleeping or spawning a
// grandchild, and the fake's log records the environment and working folder each child saw. Each
// test builds a request with run_request, which passes the single argument `run` and a 5-second
// default deadline, then checks the returned output or RunFailure. Background threads cancel
// through reservation ids, owners or shut_down, and eventually polls until they or a killed
// process catch up. The workspace tests call isolated_workspace directly to check folder modes,
// the linked credential file, cleanup when the workspace is destroyed, and each refused credential
// setup.
ProcessRequest run_request(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  ProcessRequest request;
  request.arguments = {"run"};
  request.timeout = timeout;
  return request;
}

// Running or sleeping; a zombie waiting for a reaper counts as gone.
bool process_alive(pid_t pid) {
  // Once the process has been reaped its /proc entry is gone, so getline fails and the process
  // counts as not alive.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The command name in parentheses may itself contain ')' or spaces, so the state letter is found
  // two characters after the last ')'. For example, "123 (codex) S 1 ..." gives 'S'.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

template <class Predicate>
bool eventually(Predicate predicate) {
  // The predicate is tested before each 20 ms sleep, so a condition that is already true returns
  // at once. Giving up takes 250 tries, about 5 seconds.
  for (int i = 0; i < 250; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(CodexRunner, ReturnsBothStreamsInFullAndAcceptsExactlyTheLimit) {
  FakeCodex fake;
  OpenAiCliService service(fake.options());
  // 4096 bytes is accepted on stdout, and the loop below shows that 4097 on either stream fails,
  // so the limit is 4096 bytes per stream rather than per run.
  fake.set_scenario({{"run", {{"stdout_size", 4096}, {"stderr_size", 3000}}}});
  auto output = service.run_process_with_environment(fake.executable(), run_request());
  ASSERT_TRUE(output.ok()) << output.error().message;
  EXPECT_EQ(output->stdout_bytes, std::string(4096, 'o'));
  EXPECT_EQ(output->stderr_bytes, std::string(3000, 'e'));
  EXPECT_TRUE(output->exited_zero());

  // Each stream is pushed over the limit alone, so a check on only one stream or on the combined
  // size would fail one of the two rounds.
  for (const char* stream : {"stdout_size", "stderr_size"}) {
    fake.set_scenario({{"run", {{stream, 4097}}}});
    auto over = service.run_process_with_environment(fake.executable(), run_request());
    ASSERT_FALSE(over.ok()) << stream;
    EXPECT_EQ(over.error(), (RunFailure{RunErrorKind::InvalidData, "Codex output exceeded limit"})) << stream;
  }
}

TEST(CodexRunner, DeadlineKillsTheChildAndItsGrandchild) {
  FakeCodex fake;
  OpenAiCliService service(fake.options());
  // The grandchild writes its pid into the fake's bin folder, which the test reads after the run.
  // Its 30-second sleep is far past the 3-second deadline.
  fake.set_scenario({{"run", {{"grandchild", true}, {"sleep", 30}}}});
  auto started = std::chrono::steady_clock::now();
  auto output = service.run_process_with_environment(fake.executable(), run_request(std::chrono::milliseconds(3000)));
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error().kind, RunErrorKind::TimedOut);
  // 8 seconds leaves room above the 3-second deadline but stays far below the 30-second sleep, so
  // passing means the child was killed and not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  std::ifstream pid_file(fake.bin() / "grandchild.pid");
  pid_t grandchild = 0;
  pid_file >> grandchild;
  ASSERT_GT(grandchild, 0);
  // The grandchild is not the direct child, so its death shows the kill reached the whole process
  // group. Signal delivery is asynchronous, hence the polling.
  EXPECT_TRUE(eventually([&] { return !process_alive(grandchild); }));
  EXPECT_FALSE(service.cancel()) << "nothing stays registered";
}

TEST(CodexRunner, CancellationByIdOwnerAndShutdown) {
  FakeCodex fake;
  fake.set_scenario({{"run", {{"sleep", 30}}}});
  // A UUID is required here; ReservationChecks shows that a non-UUID id is refused.
  const std::string id = "0190f5a0-0000-7000-8000-000000000001";

  {  // by id while the child runs
    OpenAiCliService service(fake.options());
    ASSERT_TRUE(service.reserve_explanation(id, "main").ok());
    auto request = run_request();
    request.request_id = id;
    std::thread canceller([&] {
      // One log entry means the child has started, so the cancel hits a running child instead of
      // racing the spawn.
      eventually([&] { return fake.log().size() >= 1; });
      // The wrong owner must not cancel the request: this returns false and the child keeps
      // running until cancel_explanation succeeds.
      EXPECT_FALSE(service.cancel_explanation_for_request_owner(id, "study-companion-x"));
      EXPECT_TRUE(service.cancel_explanation(id));
    });
    auto output = service.run_process_with_environment(fake.executable(), request);
    canceller.join();
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error(), (RunFailure{RunErrorKind::Interrupted, "Codex request cancelled"}));
    // A cancelled request spawns nothing more.
    auto again = service.run_process_with_environment(fake.executable(), request);
    ASSERT_FALSE(again.ok());
    // The message differs from the in-flight "Codex request cancelled", which shows the refusal
    // happened before any spawn.
    EXPECT_EQ(again.error().message, "AI explanation cancelled");
    // The cancelled id still holds the reservation until finish_explanation, so a different id is
    // refused as in progress.
    EXPECT_EQ(service.reserve_explanation("0190f5a0-0000-7000-8000-000000000002", "main").error(),
              AppError::AiOperationInProgress);
    service.finish_explanation(id);
  }
  {  // by the owner window closing
    OpenAiCliService service(fake.options());
    ASSERT_TRUE(service.reserve_explanation(id, "study-companion-a").ok());
    // Ownership is matched by name, so "main" cannot cancel a reservation made by another window.
    EXPECT_FALSE(service.cancel_explanation_for_owner("main"));
    EXPECT_TRUE(service.cancel_explanation_for_owner("study-companion-a"));
    EXPECT_EQ(service.ensure_request_active(id).error(), AppError::AiCancelled);
  }
  {  // at shutdown: the running child is killed, later children never register
    OpenAiCliService service(fake.options());
    std::thread stopper([&] {
      // The fake's log is shared across the blocks. The first block logged one run, its second run
      // spawned nothing, and the owner block ran nothing, so a second entry means this block's
      // child has started.
      eventually([&] { return fake.log().size() >= 2; });
      service.shut_down();
    });
    auto output = service.run_process_with_environment(fake.executable(), run_request());
    stopper.join();
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error().kind, RunErrorKind::Interrupted);
    auto after = service.run_process_with_environment(fake.executable(), run_request());
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), (RunFailure{RunErrorKind::Interrupted, "Yarno is shutting down"}));
    // After shut_down both new runs and new reservations are refused, each with its own error.
    EXPECT_EQ(service.reserve_explanation(id, "main").error(), AppError::CodexUnavailable);
  }
}

TEST(CodexRunner, ReservationChecks) {
  // No child process is started here, so a default-constructed service is enough.
  OpenAiCliService service;
  EXPECT_EQ(service.reserve_explanation("not-a-uuid", "main").error(), AppError::InvalidAiRequest);
  ASSERT_TRUE(service.reserve_explanation("0190f5a0-0000-7000-8000-000000000001", "main").ok());
  // Finishing an id that was never reserved leaves the real reservation in place, as the next call
  // shows.
  service.finish_explanation("0190f5a0-0000-7000-8000-000000000009");
  EXPECT_EQ(service.reserve_explanation("0190f5a0-0000-7000-8000-000000000003", "main").error(),
            AppError::AiOperationInProgress);
  EXPECT_FALSE(service.cancel_explanation("0190f5a0-0000-7000-8000-000000000009"));
}

TEST(CodexRunner, ChildSeesOnlyTheAllowListedEnvironment) {
  FakeCodex fake;
  // These entries feed the environment the service reads through fake.options(). SECRET_TOKEN must
  // not reach the child, and the relative CODEX_HOME must be dropped.
  fake.environment["DISPLAY"] = ":9";
  fake.environment["SECRET_TOKEN"] = "must-not-leak";
  fake.environment["CODEX_HOME"] = "relative/codex";
  OpenAiCliService service(fake.options());
  // An empty scenario makes `run` succeed with no output, so only the logged environment matters.
  fake.set_scenario(Json::object());
  ASSERT_TRUE(service.run_process_with_environment(fake.executable(), run_request()).ok());
  Json env = fake.log().back()["env"];
  // The comparison is exact: any extra variable, including SECRET_TOKEN or CODEX_HOME, makes it
  // fail. NO_COLOR is always "1" and HOME is the fake's home.
  Json expected = {{"DISPLAY", ":9"},
                   {"HOME", fake.home().string()},
                   {"NO_COLOR", "1"},
                   {"PATH", child_search_path(fake.executable(), fake.environment["PATH"])}};
  EXPECT_EQ(env, expected);

  auto workspace = isolated_workspace(fake.reader(), fake.temp());
  EXPECT_FALSE(workspace.ok()) << "a relative CODEX_HOME never falls back to HOME";
  fake.environment.erase("CODEX_HOME");
  // The service is rebuilt from fresh options after CODEX_HOME is erased.
  service = OpenAiCliService(fake.options());
  auto isolated = isolated_workspace(fake.reader(), fake.temp());
  ASSERT_TRUE(isolated.ok());
  auto request = run_request();
  // With isolation, HOME and CODEX_HOME both point at the workspace's codex_home, and the three
  // temp variables and the working folder point at work. DISPLAY is absent although it is still
  // set in the fake's environment.
  request.isolation = isolated->isolation();
  ASSERT_TRUE(service.run_process_with_environment(fake.executable(), request).ok());
  Json entry = fake.log().back();
  const std::string home = isolated->codex_home().string(), work = isolated->work().string();
  Json isolated_env = {{"CODEX_HOME", home}, {"HOME", home}, {"NO_COLOR", "1"},
                       {"PATH", child_search_path(fake.executable(), fake.environment["PATH"])},
                       {"TEMP", work}, {"TMP", work}, {"TMPDIR", work}};
  EXPECT_EQ(entry["env"], isolated_env);
  EXPECT_EQ(entry["cwd"], work);
}

TEST(CodexRunner, ChildPathIsTheFolderAndTheFirst63AbsoluteEntries) {
  // A relative entry followed by 70 absolute ones, /p0 to /p69.
  std::string path = "relative/bin";
  for (int i = 0; i < 70; ++i) path += ":/p" + std::to_string(i);
  // The executable's folder comes first, the relative entry is dropped, and only /p0 to /p62
  // follow, so 64 entries in all.
  std::string expected = "/opt/codex";
  for (int i = 0; i < 63; ++i) expected += ":/p" + std::to_string(i);
  EXPECT_EQ(child_search_path("/opt/codex/codex", path), expected);
  // A folder containing ':' cannot be written as a PATH entry, so the whole result is empty.
  EXPECT_EQ(child_search_path("/odd:dir/codex", std::string_view("/usr/bin")), "");
  // A bare name has no folder to put first, and the relative "." is dropped, leaving only
  // /usr/bin.
  EXPECT_EQ(child_search_path("codex", std::string_view("/usr/bin:.")), "/usr/bin");
}

TEST(CodexWorkspace, IsPrivateAndLinksTheCredentialFile) {
  FakeCodex fake;
  // The root is declared outside the scope so its removal can be checked after the workspace is
  // destroyed.
  std::filesystem::path root;
  {
    auto workspace = isolated_workspace(fake.reader(), fake.temp());
    ASSERT_TRUE(workspace.ok()) << workspace.error().message;
    root = workspace->root();
    for (const auto& folder : {root, workspace->codex_home(), workspace->work()}) {
      struct stat info {};
      ASSERT_EQ(::stat(folder.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_TRUE(root.filename().string().starts_with("yarno-ai-"));
    // auth.json is a link to the user's own credential file, not a copy, and config.toml is
    // created empty.
    EXPECT_EQ(std::filesystem::read_symlink(workspace->codex_home() / "auth.json"), fake.auth_file());
    EXPECT_EQ(std::filesystem::file_size(workspace->codex_home() / "config.toml"), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_TRUE(std::filesystem::exists(fake.auth_file())) << "the user's file is untouched";
}

TEST(CodexWorkspace, CredentialFileRules) {
  struct Case {
    const char* name;
    std::function<void(FakeCodex&)> arrange;
    std::optional<RunFailure> expected;
  };
  // A missing file, a relative CODEX_HOME and a missing HOME all give this NotConnected failure.
  // Only a file that exists but is unsuitable gives InvalidInput.
  const RunFailure unavailable{RunErrorKind::NotConnected, "Codex authentication unavailable"};
  const std::vector<Case> cases = {
      {"0600 passes", [](FakeCodex&) {}, std::nullopt},
      {"0400 passes", [](FakeCodex& f) { ::chmod(f.auth_file().c_str(), 0400); }, std::nullopt},
      {"missing", [](FakeCodex& f) { std::filesystem::remove(f.auth_file()); }, unavailable},
      {"0640", [](FakeCodex& f) { ::chmod(f.auth_file().c_str(), 0640); },
       RunFailure{RunErrorKind::InvalidInput, "auth file is not private"}},
      {"a link", [](FakeCodex& f) {
         // The target stays private, but a link in the credential file's place is still refused.
         std::filesystem::rename(f.auth_file(), f.home() / "real.json");
         std::filesystem::create_symlink(f.home() / "real.json", f.auth_file());
       }, RunFailure{RunErrorKind::InvalidInput, "invalid auth file"}},
      {"relative CODEX_HOME", [](FakeCodex& f) { f.environment["CODEX_HOME"] = "codex"; }, unavailable},
      {"no HOME", [](FakeCodex& f) { f.environment.erase("HOME"); }, unavailable},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh fake, so a chmod, removal or link from one case cannot affect the
    // next.
    FakeCodex fake;
    c.arrange(fake);
    auto workspace = isolated_workspace(fake.reader(), fake.temp());
    if (c.expected) {
      ASSERT_FALSE(workspace.ok()) << c.name;
      EXPECT_EQ(workspace.error(), *c.expected) << c.name;
      // A refused workspace leaves nothing in the temp folder, so any partly made folders are
      // removed.
      EXPECT_TRUE(std::filesystem::is_empty(fake.temp())) << c.name << ": nothing left behind";
    } else {
      EXPECT_TRUE(workspace.ok()) << c.name;
    }
  }
}

}  // namespace
}  // namespace yarno::integrations::codex_cli
