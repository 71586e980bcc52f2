#pragma once
// The records the official review store hands to the review service: the question to show,
// the review queued for WaniKani, the help after a miss and the outcome of one answer. Plain
// data; their bridge forms live with the commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "database/settings.hpp"
#include "integrations/wanikani/provider/markup.hpp"
#include "integrations/wanikani/provider/subjects.hpp"

namespace yarno::database {

inline constexpr std::string_view kOfficialSourceLabel = "WaniKani \u00b7 official review";

// The downloaded picture of a radical WaniKani draws only as an image (an SVG).
struct OfficialCharacterImage {
  std::string content_type;
  std::string bytes;
  friend bool operator==(const OfficialCharacterImage&, const OfficialCharacterImage&) = default;
};

// One official question, bound to a live review attempt.
struct ReviewPrompt {
  std::string attempt_id;
  std::string characters;  // empty for a radical drawn only as an image
  std::optional<OfficialCharacterImage> character_image;  // that radical's image, once downloaded
  std::optional<std::string> subject_type;
  std::string question;  // "meaning" or "reading"
  std::uint32_t remaining = 0;
  std::optional<std::uint32_t> batch_prompts;
  std::optional<std::uint32_t> batch_prompts_complete;
  std::optional<OfficialReviewOrdering> ordering;
  std::optional<OfficialReviewSettings> session_settings;
  friend bool operator==(const ReviewPrompt&, const ReviewPrompt&) = default;
};

// A completed item's review, queued in the outbox as "pending" until its post ends.
struct PendingOfficialReview {
  std::string outbox_uid;
  std::string created_at;
  std::int64_t assignment_id = 0;
  std::uint32_t incorrect_meaning = 0;
  std::uint32_t incorrect_reading = 0;
  friend bool operator==(const PendingOfficialReview&, const PendingOfficialReview&) = default;
};

// What the learner sees after a wrong answer.
struct IncorrectHelp {
  std::uint8_t level = 0;
  std::string subject_type;
  std::string question;
  std::vector<std::string> parts_of_speech;
  std::vector<std::string> meanings;
  integrations::wanikani::provider::ReadingGroups reading_groups;
  integrations::wanikani::provider::Segments mnemonic;
  integrations::wanikani::provider::Segments hint;
  std::optional<OfficialCharacterImage> character_image;
  friend bool operator==(const IncorrectHelp&, const IncorrectHelp&) = default;
};

// The session goes on with `next_prompt`.
struct OfficialAnswerNext {
  ReviewPrompt next_prompt;
  std::string answered_question;  // the question this answer was given to
  std::string accepted_answer;
  std::optional<IncorrectHelp> incorrect_help;  // exactly when the answer was wrong
  bool correct = false;
  // None when correct; true for a plain miss, false for a refused auxiliary meaning.
  std::optional<bool> ordinary_miss;
};

// The item is complete and its review is queued.
struct OfficialAnswerSubmit {
  PendingOfficialReview pending;
  std::string accepted_answer;
  bool correct = true;
};

using OfficialAnswerStep = std::variant<OfficialAnswerNext, OfficialAnswerSubmit>;

}  // namespace yarno::database
