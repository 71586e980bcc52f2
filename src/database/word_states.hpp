#pragma once
// Whether the learner knows a word, must review it now, or does not know it, and which source
// says so. Three sources count, first match wins: the learner's unarchived native cards (by
// prompt or reading), official WaniKani assignments (by characters), then notes imported
// from Anki (by expression). Words match by exact text; nothing is trimmed or case-folded
// here. Every statement binds the study language "ja" and runs on a connection the caller
// holds under the database lock.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "line_analysis/breakdown.hpp"

namespace yarno::database {

using line_analysis::SubtitleStudyState;
using line_analysis::SubtitleTokenSource;

// Words per batched native-card statement (each word is bound twice) and per other statement:
// no statement binds more than 802 values.
inline constexpr std::size_t kNativeCardWordBatch = 400;
inline constexpr std::size_t kWordBatch = 800;

struct WaniKaniWordEntry {
  std::string available_at;
  std::optional<std::string> completed_locally_at;
};

struct ImmersionWordPresentation {
  std::string word;
  SubtitleStudyState state = SubtitleStudyState::Unknown;
  std::optional<SubtitleTokenSource> source;
  friend bool operator==(const ImmersionWordPresentation&, const ImmersionWordPresentation&) = default;
};

// The state rule. A native due time decides first ("review" once it is at or before now,
// else "known"); then an assignment ("known" when completed locally, else by its available
// time); then an imported note ("known"); else "unknown" without a source. A time that must
// be examined and is not RFC 3339 fails with "unsupported database version". Pure.
Result<ImmersionWordPresentation> present_word_state(std::string_view word, const std::optional<std::string>& native_due,
                                                     const std::optional<WaniKaniWordEntry>& wanikani, bool imported,
                                                     UtcTime now);

// One word looked up directly: three small queries, the first that finds something decides.
Result<ImmersionWordPresentation> word_state(Connection& connection, std::string_view word, UtcTime now);

// The same rule for many words at once, loaded with a few batched statements and then asked
// per word from memory. Built and dropped inside one request; never shared between threads.
class EpisodeWordStateIndex {
 public:
  // The words need not be distinct; their order does not matter. The session uid only selects
  // the pending card intents. An empty list runs no statement.
  static Result<EpisodeWordStateIndex> load(Connection& connection, std::string_view session_uid,
                                            const std::vector<std::string>& words);

  Result<ImmersionWordPresentation> presentation(std::string_view word, UtcTime now) const;
  bool has_native_card(std::string_view word) const { return native_due_.contains(word); }
  bool has_wanikani(std::string_view word) const { return wanikani_.contains(word); }
  // The oldest pending card intent of the session for this expression.
  std::optional<std::string> pending_intent(std::string_view word) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  template <class V>
  using Map = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

  Map<std::string> native_due_;
  Map<WaniKaniWordEntry> wanikani_;
  std::unordered_set<std::string, Hash, std::equal_to<>> imported_;
  Map<std::string> pending_intents_;
};

}  // namespace yarno::database
