#pragma once
// Reviews of the user's own cards, language "ja": the next prompt bound to a 30-minute review
// attempt, and a rating scheduled by FSRS with its review event, activity and study time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "domain/native_scheduling.hpp"

namespace yarno::database {

struct NativeReviewPrompt {
  std::string attempt_id;
  std::string characters;
  std::optional<std::string> context_sentence;
  std::optional<std::string> context_translation;
  std::string accepted_answer;
  std::string accepted_reading;
  std::uint32_t remaining = 0;  // due cards now, the shown one included (low 32 bits)
  std::optional<std::string> audio_attachment_id;
  std::optional<std::string> image_attachment_id;
  std::optional<std::string> image_attachment_alt;
  std::optional<std::string> image_attachment_side;
};

// The ten presentation columns both prompt queries select after their id column.
struct NativePromptPresentationRow {
  std::string prompt;
  std::string reading;
  std::string answer;
  std::optional<std::string> context_sentence;
  std::optional<std::string> context_translation;
  std::int64_t due_count = 0;
  std::optional<std::string> audio_attachment_id;
  std::optional<std::string> image_attachment_id;
  std::optional<std::string> image_alt_text;
  std::optional<std::string> image_side;

  // Reads columns 1 to 10; a column of another type is the database error.
  static Result<NativePromptPresentationRow> read_after_id(const Statement& row);
  NativeReviewPrompt into_prompt(std::string attempt_id) &&;
};

struct AnswerReceipt {
  bool correct = false;
  std::string accepted_answer;
  std::string message;
  bool synced = false;
};

inline constexpr auto kNativeAttemptLifetime = std::chrono::minutes(30);

// In one transaction: deletes expired attempts of any owner and consumed own-card attempts
// (consumed WaniKani attempts stay for undo and pronunciation); re-offers the oldest open
// own-card attempt, else opens one on the next due card (due time, review order, id), else
// answers none. A prompt handed out records "yarnoCards" study time.
Result<std::optional<NativeReviewPrompt>> native_prompt(Database& database, UtcTime now);

// Rates an open own-card attempt: schedules the card, consumes the attempt, appends the review
// event and activity, stores the new state and records study time, in one transaction. An
// unknown, expired, consumed or foreign attempt, or an archived card, is "invalid or expired
// review attempt"; unreadable stored memory is "invalid import"; scheduler errors pass through.
Result<AnswerReceipt> rate_native(Database& database, std::string_view attempt_uid, domain::NativeRating rating,
                                  UtcTime now);

}  // namespace yarno::database
