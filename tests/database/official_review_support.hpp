/*
 * Shared fixture for official review tests. review_sync turns a list of fixture names into one
 * sync payload with fixed assignment ids and due times, plus two study-material rows.
 * OfficialReviewTest seeds a fresh database with that payload and then drives the session code
 * through thin wrappers. On any error, or on the wrong kind of answer step, a wrapper records a
 * test failure and returns an empty value, so the test keeps running and fails at its next
 * expectation instead of crashing. Times are second offsets passed through sync_time, where 0 is
 * the session start at 10:00.
 */
#pragma once
// Official review sessions over a database filled by the sync store from the real resource
// fixtures: a kanji (一, readings いち and いつ), a vocabulary word (一つ, with the learner's
// synonyms), an image-only radical (ground) and a kana-only word (ありがとう, whose synonyms
// are hidden), due at 08:00, 08:30, 09:00 and 09:30; sessions start at 10:00.

#include <variant>

#include "database/official_answers.hpp"
#include "database/official_session_end.hpp"
#include "database/official_sessions.hpp"
#include "wanikani_store_support.hpp"

namespace yarno::database::testing {

// Assignment ids given to the four fixtures. Prompts and rows name each subject as official-<id>,
// for example official-80463006.
inline constexpr std::int64_t kKanji = 80463006;
inline constexpr std::int64_t kVocabulary = 80463007;
inline constexpr std::int64_t kRadical = 80463008;
inline constexpr std::int64_t kKana = 80463009;

// due.at throws for a fixture name that is not in this table. The order of the names given is the
// order of sync.due.
inline wk::OfficialSync review_sync(std::vector<std::string> fixtures = {"kanji.json", "vocabulary.json",
                                                                         "radical.json", "kana_vocabulary.json"}) {
  const std::map<std::string, std::pair<std::int64_t, std::string>> due = {
      {"kanji.json", {kKanji, "2026-03-01T08:00:00+00:00"}},
      {"vocabulary.json", {kVocabulary, "2026-03-01T08:30:00+00:00"}},
      {"radical.json", {kRadical, "2026-03-01T09:00:00+00:00"}},
      {"kana_vocabulary.json", {kKana, "2026-03-01T09:30:00+00:00"}},
  };
  wk::OfficialSync sync;
  for (const auto& name : fixtures) {
    const auto& [id, time] = due.at(name);
    sync.due.push_back(due_item(name, static_cast<std::uint64_t>(id), time));
  }
  // The vocabulary row carries the learner's two synonyms. The kana_vocabulary row has its true
  // field set, which goes with its synonyms being hidden.
  sync.study_materials = {{65231, 2467, "vocabulary", {"single thing", "one item"}, false, "2026-02-28T12:00:00+00:00"},
                          {65232, 9210, "kana_vocabulary", {"cheers"}, true, "2026-02-28T12:00:00+00:00"}};
  return sync;
}

inline OfficialReviewSettings review_settings(std::uint32_t batch = 20,
                                              OfficialReviewOrdering ordering = OfficialReviewOrdering::Available,
                                              bool audio = true) {
  return {batch, ordering, audio};
}

class OfficialReviewTest : public WaniKaniStoreTest {
 public:
  // A fresh database synced at 09:55 with the given fixtures.
  void seed(std::vector<std::string> fixtures = {"kanji.json", "vocabulary.json", "radical.json",
                                                 "kana_vocabulary.json"}) {
    fresh_database();
    // sync_time(-300) is five minutes before the session start at offset 0.
    sync_ok(review_sync(std::move(fixtures)), sync_time(-300));
  }

  // Returns nullopt both when there is nothing to ask and when the call fails; a failure is also
  // recorded.
  std::optional<ReviewPrompt> prompt(std::optional<OfficialReviewSettings> settings, std::int64_t at = 0) {
    auto result = official_prompt_inner(db(), sync_time(at), settings);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : std::string(result.error().text()));
    return result.ok() ? *result : std::nullopt;
  }
  // Falls back to an empty prompt, so later steps fail on empty ids instead of throwing.
  ReviewPrompt start(OfficialReviewSettings settings = review_settings(), std::int64_t at = 0) {
    auto first = prompt(settings, at);
    EXPECT_TRUE(first.has_value());
    return first.value_or(ReviewPrompt{});
  }

  OfficialAnswerStep answer(const std::string& attempt, const std::string& text, std::int64_t at = 1) {
    auto step = answer_official(db(), attempt, text, sync_time(at));
    EXPECT_TRUE(step.ok()) << text << ": " << (step.ok() ? "" : std::string(step.error().text()));
    return step.ok() ? std::move(step).value() : OfficialAnswerStep{};
  }
  // next expects the answer to lead to another prompt and submit expects the OfficialAnswerSubmit
  // step. Either one records a failure and returns an empty value when it gets the other kind.
  OfficialAnswerNext next(const std::string& attempt, const std::string& text, std::int64_t at = 1) {
    auto step = answer(attempt, text, at);
    EXPECT_TRUE(std::holds_alternative<OfficialAnswerNext>(step)) << text;
    return std::holds_alternative<OfficialAnswerNext>(step) ? std::get<OfficialAnswerNext>(step)
                                                            : OfficialAnswerNext{};
  }
  OfficialAnswerSubmit submit(const std::string& attempt, const std::string& text, std::int64_t at = 1) {
    auto step = answer(attempt, text, at);
    EXPECT_TRUE(std::holds_alternative<OfficialAnswerSubmit>(step)) << text;
    return std::holds_alternative<OfficialAnswerSubmit>(step) ? std::get<OfficialAnswerSubmit>(step)
                                                              : OfficialAnswerSubmit{};
  }

  // The session that started most recently.
  std::string session_uid() { return text("SELECT uid FROM official_review_sessions ORDER BY started_at DESC LIMIT 1"); }
  std::vector<std::string> prompt_rows() {
    return rows("SELECT subject_uid,question,position,state,incorrect_count FROM official_review_session_prompts "
                "ORDER BY position");
  }
};

}  // namespace yarno::database::testing
