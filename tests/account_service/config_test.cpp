// The service's configuration: a file, then the environment, then the command line; local
// mode's defaults; and the combinations refused before anything listens.

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "account_service/config.hpp"
#include "core/uuid.hpp"

namespace yarno::account_service {
namespace {

TEST(ServiceConfigTest, LaterSourcesWinAndLocalModeKeepsItsStoreInTheDataFolder) {
  const auto file = std::filesystem::temp_directory_path() / ("yarno-config-" + new_uid_v4() + ".json");
  std::ofstream(file) << R"({"port": 8080, "public_origin": "https://account.example", "max_connections": 64,
                             "smtp_url": "smtps://mail.example:465", "mail_from": "accounts@example"})";
  std::map<std::string, std::string> env = {{"YARNO_ACCOUNT_PORT", "9090"},
                                            {"YARNO_ACCOUNT_ANILIST_CLIENT_SECRET", "from-the-environment"}};
  auto reader = [&](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  auto config = load_config({"--config", file.string(), "--listen", "127.0.0.1:7070", "--data", "/srv/yarno"}, reader, "/home/l/.local/share/yarno/account-service");
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->port, 7070);
  EXPECT_EQ(config->max_connections, 64u);
  EXPECT_EQ(config->anilist_client_secret, "from-the-environment");
  EXPECT_EQ(config->public_origin, "https://account.example");
  EXPECT_EQ(config->sqlite_path, "/srv/yarno/accounts.sqlite3");
  EXPECT_TRUE(validate_config(*config).ok());

  auto local = load_config({"--local"}, [](const std::string&) { return std::nullopt; }, "/home/l/.local/share/yarno/account-service");
  ASSERT_TRUE(local.ok());
  EXPECT_EQ(local->sqlite_path, "/home/l/.local/share/yarno/account-service/accounts.sqlite3");
  EXPECT_EQ(local->public_origin, "http://127.0.0.1:47615");
  EXPECT_TRUE(validate_config(*local).ok());
  std::filesystem::remove(file);
}

TEST(ServiceConfigTest, RefusesSettingsItCannotUse) {
  auto none = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"unknown argument", {"--port", "1"}},
      {"listen without a port", {"--listen", "127.0.0.1"}},
      {"port out of range", {"--listen", "127.0.0.1:70000"}},
      {"missing value", {"--config"}},
      {"unreadable file", {"--config", "/nonexistent/yarno.json"}},
  };
  for (const Case& c : cases) EXPECT_FALSE(load_config(c.args, none, "/tmp/x").ok()) << c.name;

  auto bad_env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "YARNO_ACCOUNT_STORE") return "mysql";
    return std::nullopt;
  };
  EXPECT_FALSE(load_config({"--local"}, bad_env, "/tmp/x").ok());
}

}  // namespace
}  // namespace yarno::account_service
