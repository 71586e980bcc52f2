#pragma once
// The order of an official review session, fixed once when it is built: which due items it
// takes and in which order their meaning and reading questions come. "available" and
// "subjectType" are plain sorts; "shuffled" sorts by SHA-256 keys of the session uid, so one
// session always has one order and a new session another. Pure functions, no I/O.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/settings.hpp"

namespace yarno::database {

// One due official assignment that a new session may take.
struct OfficialCandidate {
  std::string uid;
  std::string subject_type;
  std::string available_at;  // RFC 3339 text as stored
  std::int64_t id = 0;       // the row's integer key, unique
  friend bool operator==(const OfficialCandidate&, const OfficialCandidate&) = default;
};

// One question of a session: the item's uid and "meaning" or "reading".
struct OfficialPromptEntry {
  std::string subject_uid;
  std::string question;
  friend bool operator==(const OfficialPromptEntry&, const OfficialPromptEntry&) = default;
};

inline constexpr std::string_view kMeaning = "meaning";
inline constexpr std::string_view kReading = "reading";

// "available", "shuffled" or "subjectType", exactly; anything else is "unsupported database
// version" (the columns' checks keep other texts out of an undamaged file).
Result<OfficialReviewOrdering> parse_official_ordering(std::string_view text);

// 0 radical, 1 kanji, 2 vocabulary, 3 kana_vocabulary, 4 anything else (exact text).
std::uint8_t subject_type_rank(std::string_view subject_type);

// Lower-case hexadecimal SHA-256 of "a:b".
std::string stable_session_key(std::string_view a, std::string_view b);

// Reorders greedily so that two questions of one item stand apart where they can.
void repair_prompt_adjacency(std::vector<OfficialPromptEntry>& prompts);

// All candidates in session order; the caller keeps the first batch-size of them.
std::vector<OfficialCandidate> order_official_items(std::vector<OfficialCandidate> candidates,
                                                    OfficialReviewOrdering ordering, std::string_view session_uid);

// The questions of the session's items (in item order) in asking order: a meaning question
// for each item and a reading question for each whose flag is set (`requires_reading[i]` for
// `items[i]`).
std::vector<OfficialPromptEntry> order_official_prompts(const std::vector<std::string>& items,
                                                        OfficialReviewOrdering ordering, std::string_view session_uid,
                                                        const std::vector<bool>& requires_reading,
                                                        const std::vector<std::string>& subject_types);

}  // namespace yarno::database
