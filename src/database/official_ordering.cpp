/*
 * Decides a session's item order and question order. order_official_items sorts candidates in one
 * of three ways: by availability, by subject-type rank then availability, or by per-session hash.
 * order_official_prompts then expands the kept items into meaning and reading questions in the
 * matching order. For the shuffled order, it calls repair_prompt_adjacency to split up
 * neighbouring questions of one item. Hash keys come from stable_session_key, so the same session
 * uid and item uids always give the same order.
 */
#include "database/official_ordering.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/sha256.hpp"

namespace yarno::database {

namespace {

// available_at is compared as text, and ties fall to the unique integer id, which makes this a
// total order.
bool earlier(const OfficialCandidate& a, const OfficialCandidate& b) {
  return std::tie(a.available_at, a.id) < std::tie(b.available_at, b.id);
}

}  // namespace

Result<OfficialReviewOrdering> parse_official_ordering(std::string_view text) {
  auto ordering = from_stored_text<OfficialReviewOrdering>(text);
  if (!ordering) return AppError::UnsupportedDatabaseVersion;
  return *ordering;
}

std::uint8_t subject_type_rank(std::string_view subject_type) {
  if (subject_type == "radical") return 0;
  if (subject_type == "kanji") return 1;
  if (subject_type == "vocabulary") return 2;
  if (subject_type == "kana_vocabulary") return 3;
  return 4;
}

std::string stable_session_key(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + 1 + b.size());
  // For example, a="s1" and b="x" hash the text "s1:x".
  joined.append(a).append(":").append(b);
  return sha256_hex(joined);
}

// Each round counts the remaining prompts per item. Among prompts not of the item just placed, it
// takes the one whose item has the most remaining prompts, the later index on ties. Trace
// [A:meaning, A:reading, B:meaning]: weights A=2 and B=1 pick A:reading. A is now last, so
// B:meaning is picked, and A:meaning comes last.
void repair_prompt_adjacency(std::vector<OfficialPromptEntry>& prompts) {
  std::vector<OfficialPromptEntry> rest = std::move(prompts);
  std::vector<OfficialPromptEntry> result;
  result.reserve(rest.size());
  while (!rest.empty()) {
    const std::string* last = result.empty() ? nullptr : &result.back().subject_uid;
    std::map<std::string_view, std::size_t> weights;
    for (const auto& entry : rest) ++weights[entry.subject_uid];
    std::size_t chosen = 0;
    std::size_t best = 0;
    bool found = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (last != nullptr && rest[i].subject_uid == *last) continue;
      const std::size_t weight = weights[rest[i].subject_uid];
      // Ties go to the later entry.
      if (!found || weight >= best) {
        chosen = i;
        best = weight;
        found = true;
      }
    }
    // Every remaining prompt belongs to the item just placed, so adjacency cannot be avoided and
    // the first one is taken.
    if (!found) chosen = 0;
    result.push_back(std::move(rest[chosen]));
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(chosen));
  }
  prompts = std::move(result);
}

std::vector<OfficialCandidate> order_official_items(std::vector<OfficialCandidate> candidates,
                                                    OfficialReviewOrdering ordering, std::string_view session_uid) {
  switch (ordering) {
    case OfficialReviewOrdering::Available:
      std::stable_sort(candidates.begin(), candidates.end(), earlier);
      break;
    case OfficialReviewOrdering::SubjectType:
      std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        const auto rank_a = subject_type_rank(a.subject_type);
        const auto rank_b = subject_type_rank(b.subject_type);
        if (rank_a != rank_b) return rank_a < rank_b;
        return earlier(a, b);
      });
      break;
    case OfficialReviewOrdering::Shuffled: {
      if (candidates.empty()) break;
      // first_uid is captured before the candidates are moved into keyed.
      const std::string first_uid = std::min_element(candidates.begin(), candidates.end(), earlier)->uid;
      std::vector<std::pair<std::string, OfficialCandidate>> keyed;
      keyed.reserve(candidates.size());
      for (auto& candidate : candidates)
        keyed.emplace_back(stable_session_key(session_uid, candidate.uid), std::move(candidate));
      // The keys are compared as hexadecimal text, and equal keys keep their input order.
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      candidates.clear();
      for (auto& [key, candidate] : keyed) candidates.push_back(std::move(candidate));
      // The item that became available first never opens a shuffled session.
      if (candidates.size() >= 2 && candidates.front().uid == first_uid) std::swap(candidates[0], candidates[1]);
      break;
    }
  }
  return candidates;
}

std::vector<OfficialPromptEntry> order_official_prompts(const std::vector<std::string>& items,
                                                        OfficialReviewOrdering ordering, std::string_view session_uid,
                                                        const std::vector<bool>& requires_reading,
                                                        const std::vector<std::string>& subject_types) {
  std::vector<OfficialPromptEntry> prompts;
  // requires_reading, and subject_types in the SubjectType case, are indexed by item, so they must
  // be at least as long as items.
  auto add_questions = [&](std::string_view question, auto&& include) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (question == kReading && !requires_reading[i]) continue;
      if (include(i)) prompts.push_back({items[i], std::string(question)});
    }
  };
  switch (ordering) {
    case OfficialReviewOrdering::Available:
      // All meaning questions come in item order, then all readings. Items X and Y, both needing
      // readings, give X:meaning, Y:meaning, X:reading, Y:reading.
      add_questions(kMeaning, [](std::size_t) { return true; });
      add_questions(kReading, [](std::size_t) { return true; });
      break;
    case OfficialReviewOrdering::SubjectType:
      // Ranks are taken from radical up to kana_vocabulary. Within each rank, its meanings come
      // first, then its readings.
      for (std::uint8_t rank = 0; rank <= 3; ++rank) {
        auto of_rank = [&](std::size_t i) { return subject_type_rank(subject_types[i]) == rank; };
        add_questions(kMeaning, of_rank);
        add_questions(kReading, of_rank);
      }
      break;
    case OfficialReviewOrdering::Shuffled: {
      for (std::size_t i = 0; i < items.size(); ++i) {
        prompts.push_back({items[i], std::string(kMeaning)});
        if (requires_reading[i]) prompts.push_back({items[i], std::string(kReading)});
      }
      std::vector<std::pair<std::string, OfficialPromptEntry>> keyed;
      keyed.reserve(prompts.size());
      for (auto& entry : prompts)
        keyed.emplace_back(stable_session_key(session_uid, entry.subject_uid + ":" + entry.question), std::move(entry));
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      prompts.clear();
      for (auto& [key, entry] : keyed) prompts.push_back(std::move(entry));
      repair_prompt_adjacency(prompts);
      break;
    }
  }
  return prompts;
}

}  // namespace yarno::database
