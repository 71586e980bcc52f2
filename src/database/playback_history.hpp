#pragma once
// The record of watching: playback attempts of linked local episodes, episode completions that
// each rest on one ended attempt, and undos. Nothing here is ever deleted or rewritten; a
// completion recorded for a provider queues its progress intent in the same transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "database/database.hpp"

namespace yarno::database {

inline constexpr std::uint64_t kMaxPlaybackMs = 86'400'000;

struct AnimePlaybackAttemptRecord {
  std::string uid;
  std::string anime_episode_uid;
  std::string immersion_episode_uid;
  std::string started_at;
  std::string last_observed_at;
  std::optional<std::int64_t> duration_ms;
  std::int64_t covered_ms = 0;
  std::optional<std::string> ended_at;
  std::optional<std::string> ended_reason;
  friend bool operator==(const AnimePlaybackAttemptRecord&, const AnimePlaybackAttemptRecord&) = default;
};

struct AnimeCompletionRecord {
  std::string uid;
  std::string anime_episode_uid;
  std::string playback_attempt_uid;
  std::string completed_at;
  std::string completion_reason;
  friend bool operator==(const AnimeCompletionRecord&, const AnimeCompletionRecord&) = default;
};

// A completion and whether a new "pending" progress intent was committed with it.
struct AnimeCompletionOutcome {
  AnimeCompletionRecord completion;
  bool queued = false;
  friend bool operator==(const AnimeCompletionOutcome&, const AnimeCompletionOutcome&) = default;
};

// Asked once, inside the store's transaction and under its lock, whether a freshly written
// intent may stay pending. Must be quick and must not touch the database.
using ProgressGuard = std::function<bool()>;

// "eof", "coverage" or "manual", exactly; otherwise "invalid import".
Result<std::string> validated_completion_reason(std::string_view text);

// Opens an attempt; the two episodes must be linked.
Result<AnimePlaybackAttemptRecord> start_anime_playback_attempt(Database& database, std::string_view anime_episode_uid,
                                                                std::string_view episode_uid, UtcTime started_at);

// Closes an open attempt once: duration 1..86,400,000 ms when known, covered time at most that
// and at most the duration; reason "eof", "error", "manual", "stopped" or "coverage".
Result<AnimePlaybackAttemptRecord> finish_anime_playback_attempt(Database& database, std::string_view attempt_uid,
                                                                 UtcTime ended_at,
                                                                 std::optional<std::uint64_t> duration_ms,
                                                                 std::uint64_t covered_ms, std::string_view reason);

Result<AnimePlaybackAttemptRecord> anime_playback_attempt(Database& database, std::string_view attempt_uid);

// A completion of an attempt of that anime episode that ended with the same reason, no later
// than the completion time.
Result<AnimeCompletionRecord> record_anime_episode_completion(Database& database, std::string_view anime_episode_uid,
                                                              std::string_view attempt_uid, std::string_view reason,
                                                              UtcTime completed_at);

// The same, together with the provider's progress intent; a guard answering false settles the
// new intent at once.
Result<AnimeCompletionOutcome> record_anime_episode_completion_with_progress_guard(
    Database& database, std::string_view anime_episode_uid, std::string_view attempt_uid, std::string_view reason,
    std::string_view provider_key, UtcTime completed_at, const ProgressGuard& guard);

// Marks the local episode's anime episode watched through a synthetic manual attempt, unless
// a live completion exists already (then that one is answered and nothing is written).
Result<AnimeCompletionOutcome> mark_anime_episode_watched_inner(Database& database, std::string_view episode_uid,
                                                                std::optional<std::string_view> provider_key,
                                                                UtcTime completed_at, const ProgressGuard& guard);
Result<AnimeCompletionRecord> mark_anime_episode_watched_without_progress_outbox(Database& database,
                                                                                 std::string_view episode_uid,
                                                                                 UtcTime completed_at);

// Undoes the newest live completion of the local episode's anime episode and settles its open
// progress intents; each call walks one completion further back.
Result<AnimeCompletionRecord> undo_last_anime_episode_completion(Database& database, std::string_view episode_uid,
                                                                 UtcTime undone_at);

}  // namespace yarno::database
