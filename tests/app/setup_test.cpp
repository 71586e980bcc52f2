// Start-up: the data folders, the database and the managed state in their order, each failing
// step's sentence, and one instance per data folder.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/setup.hpp"
#include "integrations/mpv/child_process.hpp"

namespace yarno::app {
namespace {

namespace fs = std::filesystem;

// Gives each test its own empty folder under the system temp directory. The folder name carries
// the process id and the test name, so concurrent runs of the binary and different tests never
// share a folder. TearDown removes the folder again.
class SetupTest : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("yarno-setup-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes a folder left by an earlier run with the same process id and test name before
    // recreating it, so each test starts empty.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Reports TLS as ready and answers the given folder as the data directory. Every other field
  // keeps its default, which the failure cases below override one at a time.
  SetupEnvironment environment(fs::path data_dir) {
    SetupEnvironment env;
    env.tls_ready = [] { return true; };
    env.data_dir = [data_dir] { return std::optional<fs::path>(data_dir); };
    return env;
  }
  static void touch(const fs::path& path) { std::ofstream(path) << "x"; }
  // Masking with 07777 drops the file-type bits of st_mode, so the result compares directly with
  // 0700. A failed stat is reported as a test failure, and the zeroed struct then gives 0.
  static unsigned mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  fs::path root_;
};

TEST_F(SetupTest, CreatesPrivateFoldersAndTheDatabaseAndCanRunAgain) {
  fs::path data = root_ / "share" / "yarno";
  // `managed` lives only inside the loop, so the first run's state is released before the second
  // start; otherwise the second run would be refused as already running.
  for (int run = 0; run < 2; ++run) {
    auto managed = setup_application(environment(data));
    ASSERT_TRUE(managed.ok()) << managed.error();
    ASSERT_NE(managed->state, nullptr);
    EXPECT_NE(managed->state->database, nullptr);
    EXPECT_NE(managed->state->mpv, nullptr);
    EXPECT_NE(managed->state->http_client, nullptr);
    EXPECT_NE(managed->codex, nullptr);
    EXPECT_NE(managed->updates, nullptr);
    EXPECT_EQ(managed->state->card_media_dir, data / "card-media");
  }
  // Every folder start-up creates, including the parent share folder, must end up with mode 0700.
  for (fs::path folder : {root_ / "share", data, data / "card-media", data / "translation-models",
                          data / "translation-models" / "ja-en"}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(mode(folder), 0700u) << folder;
  }
  EXPECT_TRUE(fs::is_regular_file(data / "yarno.sqlite3"));
}

TEST_F(SetupTest, AnExistingFolderIsMadePrivateAndKeepsItsFiles) {
  fs::path data = root_ / "yarno";
  fs::create_directories(data / "card-media");
  touch(data / "card-media" / "keep.png");
  ::chmod(data.c_str(), 0755);
  ASSERT_TRUE(setup_application(environment(data)).ok());
  EXPECT_EQ(mode(data), 0700u);
  EXPECT_TRUE(fs::exists(data / "card-media" / "keep.png"));
}

// What a running player session keeps in the data folder, which start-up sweeps as leftovers.
const char* const kSessionFiles[] = {"yarno-playback-0190f3a2-7c1d-7b3e-9a4f-1b2c3d4e5f60.state",
                                     "yarno-learning-overlay-0190f3a2-7c1d-7b3e-9a4f-1b2c3d4e5f61.ass"};

TEST_F(SetupTest, ASecondInstanceInOneProcessIsRefusedAndTouchesNothing) {
  fs::path data = root_ / "yarno";
  auto first = setup_application(environment(data));
  ASSERT_TRUE(first.ok()) << first.error();
  // Session files written while the first instance holds the folder; a refused second start must
  // leave them in place.
  for (const char* name : kSessionFiles) touch(data / name);

  auto second = setup_application(environment(data));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), setup_error::kAlreadyRunning);
  for (const char* name : kSessionFiles) EXPECT_TRUE(fs::exists(data / name)) << name;
  // The running instance answers this request by bringing its window to the front.
  EXPECT_TRUE(fs::exists(data / "yarno.raise"));
  // take_raise_request consumes the request: the first call finds it and removes it, so the second
  // finds none.
  EXPECT_TRUE(take_raise_request(data));
  EXPECT_FALSE(take_raise_request(data));

  std::vector<fs::path> raised;
  auto env = environment(data);
  // With a raise callback set, the refused start calls it once with the data folder, as the
  // recorded list shows.
  env.raise_running_instance = [&raised](const fs::path& folder) { raised.push_back(folder); };
  EXPECT_EQ(setup_application(env).error(), setup_error::kAlreadyRunning);
  EXPECT_EQ(raised, std::vector<fs::path>{data});

  // Once the first instance ends, the next start takes the folder over and drops a request
  // left behind.
  request_raise(data);
  // Assigning a failure drops the first managed state and so ends its hold on the folder. The next
  // start then sweeps the session files and the raise request left behind.
  first = fail(std::string("ended"));
  ASSERT_TRUE(setup_application(env).ok());
  for (const char* name : kSessionFiles) EXPECT_FALSE(fs::exists(data / name)) << name;
  EXPECT_FALSE(fs::exists(data / "yarno.raise"));
}

// Runs start-up on another process (this test binary, re-run for the helper test below) and
// answers what it reported: "ok" or its sentence.
std::string start_second_process(const fs::path& data, const fs::path& report) {
  ::setenv("YARNO_SECOND_INSTANCE_DATA", data.c_str(), 1);
  ::setenv("YARNO_SECOND_INSTANCE_REPORT", report.c_str(), 1);
  // Re-runs this binary through /proc/self/exe, filtered to the helper test. The variables are set
  // only around the spawn, so this process does not keep them afterwards.
  auto child = integrations::mpv::ChildProcess::spawn(
      fs::read_symlink("/proc/self/exe"), {"--gtest_filter=SecondInstanceProcess.RunsStartUp"}, true);
  ::unsetenv("YARNO_SECOND_INSTANCE_DATA");
  ::unsetenv("YARNO_SECOND_INSTANCE_REPORT");
  // A failed spawn, or a child that has not finished within the wait, gives "no answer", which
  // matches neither expected result.
  if (!child || !child->wait_for(std::chrono::seconds(60), std::chrono::milliseconds(10))) return "no answer";
  std::ifstream in(report);
  // Reads the whole report; a missing report file yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SetupTest, ASecondProcessOnTheDataFolderLeavesTheRunningSessionIntact) {
  fs::path data = root_ / "yarno";
  auto first = setup_application(environment(data));
  ASSERT_TRUE(first.ok()) << first.error();
  for (const char* name : kSessionFiles) touch(data / name);

  // A separate process must also be refused while this process holds the folder, so the hold
  // reaches across processes and not only within one.
  EXPECT_EQ(start_second_process(data, root_ / "report-1"), setup_error::kAlreadyRunning);
  for (const char* name : kSessionFiles) EXPECT_TRUE(fs::exists(data / name)) << name;

  first = fail(std::string("ended"));
  EXPECT_EQ(start_second_process(data, root_ / "report-2"), "ok");
  for (const char* name : kSessionFiles) EXPECT_FALSE(fs::exists(data / name)) << name;
}

// The second process of the test above; skipped when run on its own.
TEST(SecondInstanceProcess, RunsStartUp) {
  const char* data = std::getenv("YARNO_SECOND_INSTANCE_DATA");
  const char* report = std::getenv("YARNO_SECOND_INSTANCE_REPORT");
  // Without both variables the test is running in the ordinary suite, so it skips instead of
  // starting up with no folder to use.
  if (data == nullptr || report == nullptr) GTEST_SKIP() << "started only by the two-process test";
  SetupEnvironment env;
  env.tls_ready = [] { return true; };
  env.data_dir = [data] { return std::optional<fs::path>(data); };
  // A no-op raise callback: a refused start in this process does nothing beyond writing its
  // report.
  env.raise_running_instance = [](const fs::path&) {};
  auto result = setup_application(env);
  // Writes "ok" or the error sentence; the parent compares that text with the setup_error
  // constants.
  std::ofstream(report) << (result.ok() ? std::string("ok") : result.error());
}

TEST_F(SetupTest, EachFailingStepStopsWithItsSentence) {
  struct Case {
    const char* what;
    std::function<SetupEnvironment(SetupTest&, const fs::path&)> arrange;
    std::string_view sentence;
  };
  const Case cases[] = {
      {"no TLS",
       [](SetupTest& t, const fs::path& data) {
         auto env = t.environment(data);
         env.tls_ready = [] { return false; };
         return env;
       },
       setup_error::kTls},
      {"plain http origin",
       [](SetupTest& t, const fs::path& data) {
         auto env = t.environment(data);
         // A plain http origin for the account API is refused even though TLS reports ready.
         env.config.account_api_origin = "http://account.yarno.app/";
         return env;
       },
       setup_error::kAccountOrigin},
      {"no data folder",
       [](SetupTest& t, const fs::path& data) {
         auto env = t.environment(data);
         env.data_dir = [] { return std::optional<fs::path>(); };
         return env;
       },
       setup_error::kLocateData},
      {"data folder under a file",
       [](SetupTest& t, const fs::path& data) {
         // A regular file stands where a parent folder of the data folder must be, so creating the
         // data folder fails.
         touch(data.parent_path() / "blocker");
         return t.environment(data.parent_path() / "blocker" / "yarno");
       },
       setup_error::kCreateData},
      {"card-media is a file",
       [](SetupTest& t, const fs::path& data) {
         fs::create_directories(data);
         touch(data / "card-media");
         return t.environment(data);
       },
       setup_error::kCardMedia},
      {"translation-models is a file",
       [](SetupTest& t, const fs::path& data) {
         fs::create_directories(data);
         touch(data / "translation-models");
         return t.environment(data);
       },
       setup_error::kTranslation},
      {"database path is a folder",
       [](SetupTest& t, const fs::path& data) {
         // A folder at the database file's path lets every folder step succeed and makes only the
         // database open fail.
         fs::create_directories(data / "yarno.sqlite3");
         return t.environment(data);
       },
       setup_error::kOpenData},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Each case gets its own numbered parent folder, so what one case arranges (a blocker file, a
    // folder at the database path) cannot leak into the next.
    fs::path data = root_ / std::to_string(index++) / "yarno";
    fs::create_directories(data.parent_path());
    auto result = setup_application(c.arrange(*this, data));
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), c.sentence) << c.what;
  }
}

// A database file made in this start names no card media, so the files in the folder are
// left alone; from the next start on they are checked against it.
TEST_F(SetupTest, CardMediaArePrunedOnlyAgainstADatabaseThatExistedBefore) {
  fs::path data = root_ / "yarno";
  fs::create_directories(data / "card-media");
  touch(data / "card-media" / "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e.png");
  int prunes = 0;
  auto env = environment(data);
  // Counts calls instead of pruning, so the test sees when start-up chooses to prune. It also
  // checks that the folder passed in already exists.
  env.prune_card_media = [&prunes](const fs::path& folder, database::Database&) -> Status {
    EXPECT_TRUE(fs::is_directory(folder));
    ++prunes;
    return {};
  };
  struct Step {
    const char* what;
    std::function<void()> before;
    int prunes_after;
  };
  // Trace: the first start creates the database, so no prune (0). The second finds it (1). Once
  // the file is truncated to zero bytes it counts as new again (still 1). The fourth finds the
  // file the third start wrote (2).
  const Step steps[] = {
      {"missing file", [] {}, 0},
      {"existing file", [] {}, 1},
      {"emptied file", [&] { std::ofstream(data / "yarno.sqlite3", std::ios::trunc); }, 1},
      {"existing file again", [] {}, 2},
  };
  for (const Step& step : steps) {
    step.before();
    auto managed = setup_application(env);
    ASSERT_TRUE(managed.ok()) << step.what << ": " << managed.error();
    EXPECT_EQ(prunes, step.prunes_after) << step.what;
  }
  // No real pruning ran, so the file made before the first start is still there.
  EXPECT_TRUE(fs::exists(data / "card-media" / "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e.png"));

  // The prune's own AppError is not passed through; start-up answers its kPruneMedia sentence
  // instead.
  env.prune_card_media = [](const fs::path&, database::Database&) -> Status { return AppError::InvalidImport; };
  auto refused = setup_application(env);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), setup_error::kPruneMedia);
}

// The first argument is used only when it is an absolute path, with the name appended. Otherwise
// the home folder's .local/share plus the name is used, and only if home is absolute. With neither
// usable, there is no folder.
TEST(DataDirTest, ResolvesFromTheEnvironment) {
  EXPECT_EQ(resolve_data_dir("/x/data", "/home/u", "yarno"), fs::path("/x/data/yarno"));
  EXPECT_EQ(resolve_data_dir(nullptr, "/home/u", "yarno"), fs::path("/home/u/.local/share/yarno"));
  EXPECT_EQ(resolve_data_dir("relative", "/home/u", "yarno"), fs::path("/home/u/.local/share/yarno"));
  EXPECT_EQ(resolve_data_dir("", nullptr, "yarno"), std::nullopt);
  EXPECT_EQ(resolve_data_dir(nullptr, "relative", "yarno"), std::nullopt);
}

}  // namespace
}  // namespace yarno::app
