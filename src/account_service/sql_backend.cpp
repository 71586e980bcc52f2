/*
 * Reads typed values from an SqlRow by index. An index past the row's end, or a value of another
 * alternative, becomes a database AppError with code 0 that names the column.
 */
#include "account_service/sql_backend.hpp"

namespace yarno::account_service {

namespace {

AppError wrong_column(std::size_t index) {
  return AppError::database(0, "unexpected value kind in column " + std::to_string(index));
}

}  // namespace

Result<std::int64_t> column_int(const SqlRow& row, std::size_t index) {
  if (index >= row.size() || !std::holds_alternative<std::int64_t>(row[index])) return wrong_column(index);
  return std::get<std::int64_t>(row[index]);
}

Result<std::string> column_text(const SqlRow& row, std::size_t index) {
  if (index >= row.size() || !std::holds_alternative<std::string>(row[index])) return wrong_column(index);
  return std::get<std::string>(row[index]);
}

// A null at the index answers an empty optional. Anything else goes through column_text, so an
// integer or a missing column is still an error.
Result<std::optional<std::string>> column_optional_text(const SqlRow& row, std::size_t index) {
  if (index < row.size() && std::holds_alternative<std::nullptr_t>(row[index])) {
    return std::optional<std::string>{};
  }
  YARNO_TRY_ASSIGN(std::string text, column_text(row, index));
  return std::optional<std::string>(std::move(text));
}

}  // namespace yarno::account_service
