/*
 * Turns a failed RFC 3339 parse into a thrown `InvalidImport` instead of returning an empty
 * result.
 */
#include "database/instant.hpp"

#include "core/error.hpp"

namespace yarno::database {

UtcTime parse_instant(std::string_view text) {
  auto parsed = parse_rfc3339(text);
  if (!parsed) throw AppError(AppError::InvalidImport);
  return *parsed;
}

}  // namespace yarno::database
