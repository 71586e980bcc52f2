#pragma once
// A library with one AniList-matched series of three episodes, and shortcuts for watching them.

#include "anime_store_support.hpp"
#include "database/playback_history.hpp"
#include "database/progress_outbox.hpp"

namespace yarno::database::testing {

class WatchingTest : public AnimeStoreTest {
 protected:
  void SetUp() override {
    AnimeStoreTest::SetUp();
    receipt_ = import(import_of(3, "21"));
    for (const auto& line : rows("SELECT ml.immersion_episode_uid, ml.anime_episode_uid FROM anime_episode_media_links ml"
                                 " JOIN anime_episodes ae ON ae.uid=ml.anime_episode_uid ORDER BY ae.episode_number")) {
      auto bar = line.find('|');
      local_.push_back(line.substr(0, bar));
      anime_.push_back(line.substr(bar + 1));
    }
    ASSERT_EQ(local_.size(), 3u);
  }

  // An attempt of episode `i` from `start` to `end` seconds, ended with `reason`.
  AnimePlaybackAttemptRecord watched_attempt(int i, int start, int end, const std::string& reason = "eof") {
    auto attempt = start_anime_playback_attempt(db(), anime_[i], local_[i], at(start));
    EXPECT_TRUE(attempt.ok());
    if (!attempt.ok()) return {};
    auto finished = finish_anime_playback_attempt(db(), attempt->uid, at(end), 1'440'000u, 1'440'000u, reason);
    EXPECT_TRUE(finished.ok());
    return finished.ok() ? *finished : AnimePlaybackAttemptRecord{};
  }

  // Watches episode `i` to its end at `seconds` and records the completion for AniList.
  AnimeCompletionOutcome complete(int i, int seconds, bool guard_answer = true) {
    auto attempt = watched_attempt(i, seconds - 10, seconds);
    auto outcome = record_anime_episode_completion_with_progress_guard(
        db(), anime_[i], attempt.uid, "eof", "anilist", at(seconds), [guard_answer] { return guard_answer; });
    EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : outcome.error().detail());
    return outcome.ok() ? *outcome : AnimeCompletionOutcome{};
  }

  std::vector<AnimeProgressOutboxRecord> due(UtcTime now, std::uint32_t limit = 25) {
    auto rows = due_anime_provider_progress_outbox(db(), "anilist", now, limit);
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? *rows : std::vector<AnimeProgressOutboxRecord>{};
  }

  AnimeImportReceipt receipt_;
  std::vector<std::string> local_;
  std::vector<std::string> anime_;
};

}  // namespace yarno::database::testing
