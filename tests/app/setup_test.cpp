#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/seams/account_origin.hpp"
#include "app/setup.hpp"

namespace yarno::app {
namespace {

namespace fs = std::filesystem;

class SetupTest : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("yarno-setup-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  SetupEnvironment environment(fs::path data_dir) {
    SetupEnvironment env;
    env.tls_ready = [] { return true; };
    env.data_dir = [data_dir] { return std::optional<fs::path>(data_dir); };
    return env;
  }
  static void touch(const fs::path& path) { std::ofstream(path) << "x"; }
  static unsigned mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  fs::path root_;
};

TEST_F(SetupTest, CreatesPrivateFoldersAndTheDatabaseAndCanRunAgain) {
  fs::path data = root_ / "share" / "yarno";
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
  for (fs::path folder : {root_ / "share", data, data / "card-media", data / "translation-models",
                          data / "translation-models" / "ja-en"}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(mode(folder), 0700u) << folder;
  }
  EXPECT_TRUE(fs::is_regular_file(data / "yarno.sqlite3"));
}

TEST_F(SetupTest, AnExistingFolderIsKeptAsItIs) {
  fs::path data = root_ / "yarno";
  fs::create_directories(data / "card-media");
  touch(data / "card-media" / "keep.png");
  ::chmod(data.c_str(), 0750);
  ASSERT_TRUE(setup_application(environment(data)).ok());
  EXPECT_EQ(mode(data), 0750u);
  EXPECT_TRUE(fs::exists(data / "card-media" / "keep.png"));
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
         fs::create_directories(data / "yarno.sqlite3");
         return t.environment(data);
       },
       setup_error::kOpenData},
  };
  int index = 0;
  for (const Case& c : cases) {
    fs::path data = root_ / std::to_string(index++) / "yarno";
    fs::create_directories(data.parent_path());
    auto result = setup_application(c.arrange(*this, data));
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), c.sentence) << c.what;
  }
}

TEST(DataDirTest, ResolvesFromTheEnvironment) {
  EXPECT_EQ(resolve_data_dir("/x/data", "/home/u", "yarno"), fs::path("/x/data/yarno"));
  EXPECT_EQ(resolve_data_dir(nullptr, "/home/u", "yarno"), fs::path("/home/u/.local/share/yarno"));
  EXPECT_EQ(resolve_data_dir("relative", "/home/u", "yarno"), fs::path("/home/u/.local/share/yarno"));
  EXPECT_EQ(resolve_data_dir("", nullptr, "yarno"), std::nullopt);
  EXPECT_EQ(resolve_data_dir(nullptr, "relative", "yarno"), std::nullopt);
}

TEST(AccountOriginTest, OnlyThePlainHttpsOriginOfTheServicePasses) {
  struct Case {
    const char* origin;
    bool valid;
  };
  const Case cases[] = {
      {"https://account.yarno.app/", true},
      {"https://account.yarno.app", true},
      {"http://account.yarno.app/", false},
      {"https://account.yarno.app:443/", false},
      {"https://account.yarno.app:8443/", false},
      {"https://user:pw@account.yarno.app/", false},
      {"https://account.yarno.app/api/", false},
      {"https://account.yarno.app/?x=1", false},
      {"https://account.yarno.app/#top", false},
      {"https://evil.example/", false},
      {"https://account.yarno.app.evil.example/", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seams::valid_account_api_origin(c.origin, "account.yarno.app"), c.valid) << c.origin;
  }
}

TEST(AccountOriginTest, AServiceOnThisMachineIsReachedOverPlainHttpOnly) {
  struct Case {
    std::string_view origin;
    std::string_view host;
    bool valid;
  };
  const Case cases[] = {
      {"http://127.0.0.1:47615/", "127.0.0.1", true},
      {"http://127.0.0.1/", "127.0.0.1", true},
      {"http://[::1]:47615/", "::1", true},
      {"https://127.0.0.1:47615/", "127.0.0.1", false},
      {"http://127.0.0.1:47615/api", "127.0.0.1", false},
      {"http://user@127.0.0.1:47615/", "127.0.0.1", false},
      {"http://127.0.0.1:47615/", "account.yarno.app", false},
      {"http://127.0.0.2:47615/", "127.0.0.2", false},
      {"http://localhost:47615/", "localhost", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seams::valid_account_api_origin(c.origin, c.host), c.valid) << c.origin;
  }
}

}  // namespace
}  // namespace yarno::app
