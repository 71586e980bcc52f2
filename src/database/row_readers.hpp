#pragma once
// Column readers shared by the anime and episode stores.

#include <cstdint>
#include <limits>

#include "database/sqlite.hpp"

namespace yarno::database {

// An integer column that must fit an unsigned 32-bit value; anything else is a database error.
inline Result<std::uint32_t> column_u32(const Statement& statement, int index) {
  YARNO_TRY_ASSIGN(std::int64_t value, statement.column_int(index));
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
    return AppError::database(20 /* SQLITE_MISMATCH */, "stored number out of range");
  return static_cast<std::uint32_t>(value);
}

// Requires that a statement changed exactly one row; otherwise `otherwise`.
inline Status exactly_one(Result<int> changed, AppError otherwise) {
  if (!changed.ok()) return fail(std::move(changed).error());
  if (*changed != 1) return otherwise;
  return {};
}

}  // namespace yarno::database
