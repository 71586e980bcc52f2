#pragma once
// Column readers and argument checks shared by the anime, episode and watching stores.

#include <cstdint>
#include <limits>

#include <string_view>

#include "core/uuid.hpp"
#include "database/sqlite.hpp"

namespace yarno::database {

// An integer column that must fit an unsigned 32-bit value; anything else is a database error.
inline Result<std::uint32_t> column_u32(const Statement& statement, int index) {
  YARNO_TRY_ASSIGN(std::int64_t value, statement.column_int(index));
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
    return AppError::database(20 /* SQLITE_MISMATCH */, "stored number out of range");
  return static_cast<std::uint32_t>(value);
}

// An id argument must parse as a UUID (in any form); statements then use the text as given.
inline Status require_uuid(std::string_view text, AppError otherwise = AppError::InvalidImport) {
  if (!Uuid::parse(text)) return otherwise;
  return {};
}

// Requires that a statement changed exactly one row; otherwise `otherwise`.
inline Status exactly_one(Result<int> changed, AppError otherwise) {
  if (!changed.ok()) return fail(std::move(changed).error());
  if (*changed != 1) return otherwise;
  return {};
}

}  // namespace yarno::database
