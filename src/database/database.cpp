#include "database/database.hpp"

namespace yarno::database {

namespace {
Status configure(Connection& connection) {
  return connection.exec(
      "PRAGMA foreign_keys = ON;"
      "PRAGMA busy_timeout = 5000;");
}
}  // namespace

Result<std::shared_ptr<Database>> Database::open(const std::filesystem::path& path) {
  YARNO_TRY_ASSIGN(auto connection, Connection::open(path));
  YARNO_TRY(connection->exec("PRAGMA journal_mode = WAL;"));
  YARNO_TRY(configure(*connection));
  return std::make_shared<Database>(std::move(connection));
}

Result<std::shared_ptr<Database>> Database::open_in_memory() {
  YARNO_TRY_ASSIGN(auto connection, Connection::open_in_memory());
  YARNO_TRY(configure(*connection));
  return std::make_shared<Database>(std::move(connection));
}

}  // namespace yarno::database
