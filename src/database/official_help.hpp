#pragma once
// The help shown after a wrong official answer, read from the local copy of the assignment,
// and the strict readers of the JSON lists the sync stores (a list that does not read is
// "provider unavailable").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/official_review_records.hpp"
#include "database/sqlite.hpp"

namespace yarno::database {

// One JSON array of JSON strings.
Result<std::vector<std::string>> read_official_text_list(std::string_view stored);

// The stored segments; when there are none, the plain text as one "text" segment (unless it
// is absent or empty).
Result<integrations::wanikani::provider::Segments> official_text_segments(std::string_view stored,
                                                                         const std::optional<std::string>& plain);

// The help for a miss of `question` on the attempt's item, inside the caller's transaction.
// No such official attempt, or a NULL level, type or meaning mnemonic: the database error.
Result<IncorrectHelp> incorrect_official_help(Connection& connection, std::string_view attempt_uid,
                                              std::string_view question, std::vector<std::string> meanings,
                                              const std::vector<std::string>& readings);

}  // namespace yarno::database
