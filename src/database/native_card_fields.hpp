#pragma once
// The rules every writer of own cards shares: trimmed and bounded text fields, the optional
// context translation, and the review order of a new card.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/sqlite.hpp"

namespace yarno::database {

struct NativeCardFields {
  std::string prompt;
  std::string reading;
  std::string answer;
  std::optional<std::string> context_sentence;
};

// Trims all four texts; prompt and answer 1 to 256 characters, reading at most 128, a blank
// context sentence becomes none and a non-blank one has at most 2,000 characters and no control
// character. Anything else is "invalid import". Only the context sentence is checked for
// control characters.
Result<NativeCardFields> validated_native_card_fields(std::string_view prompt, std::string_view reading,
                                                      std::string_view answer,
                                                      const std::optional<std::string>& context_sentence);

// None or blank is none; otherwise at most 2,000 characters without control characters.
Result<std::optional<std::string>> validated_native_context_translation(const std::optional<std::string>& translation);

// One more than the largest review order of all cards of "ja", archived ones included (1 for
// none); "invalid import" at the 64-bit limit instead of wrapping. On the caller's connection.
Result<std::int64_t> next_native_review_order(Connection& connection);

}  // namespace yarno::database
