// The progress outbox: enqueueing with completions, due rows, cooldowns, retry times, status
// writes by uid and by compare-and-set, look-ups and the disconnect reset.

#include "database/progress_outbox.hpp"

#include "database/settings.hpp"
#include "watching_support.hpp"

namespace yarno::database {
namespace {

using testing::at;

class ProgressOutbox : public testing::WatchingTest {
 protected:
  // Returns the newest outbox row of anime episode i, with ties on created_at broken by uid, or an
  // empty string when it has none.
  std::string outbox_uid_of(int i) {
    auto lines = rows("SELECT uid FROM anime_provider_progress_outbox WHERE anime_episode_uid='" + anime_[i] +
                      "' ORDER BY created_at DESC, uid DESC LIMIT 1");
    return lines.empty() ? std::string() : lines.front();
  }

  AnimeProgressOutboxUpdate update(const std::string& status, std::int32_t increment = 0) {
    // A status write that sets no last error, remote state or retry time, uses a fixed update
    // time, and adds increment to the attempt count.
    return {status, std::nullopt, std::nullopt, at(500), std::nullopt, increment};
  }
};

TEST_F(ProgressOutbox, ACompletionQueuesOnePendingRowWhileItIsLive) {
  auto first = complete(0, 100);
  EXPECT_TRUE(first.queued);
  const std::string t = format_rfc3339(at(100));
  // The queued row is pending: intent episode_completed, season 1, episode 1, regular kind,
  // created and updated at the completion time, no attempts, and no retry time, error or remote
  // state.
  EXPECT_EQ(rows("SELECT provider_key, provider_link_uid, completion_uid, anime_episode_uid, intent_type,"
                 " season_number, episode_number, episode_kind, status, created_at, updated_at, attempt_count,"
                 " next_attempt_at, last_error, remote_state_json FROM anime_provider_progress_outbox"),
            (std::vector<std::string>{"anilist|" + *receipt_.provider_link_uid + "|" + first.completion.uid + "|" +
                                      anime_[0] + "|episode_completed|1|1|regular|pending|" + t + "|" + t +
                                      "|0|<null>|<null>|<null>"}));

  // Even a submitted row blocks a new intent while its completion is live.
  exec("UPDATE anime_provider_progress_outbox SET status='submitted'");
  auto second = complete(0, 200);
  EXPECT_FALSE(second.queued);
  EXPECT_EQ(count("anime_provider_progress_outbox"), 1);
  EXPECT_EQ(count("anime_episode_completions"), 2);

  // The first undo removes only the newer completion; the first completion stays live and keeps
  // blocking the completion at 400.
  ASSERT_TRUE(undo_last_anime_episode_completion(db(), local_[0], at(300)).ok());
  EXPECT_FALSE(complete(0, 400).queued);  // the first completion is still live
  ASSERT_TRUE(undo_last_anime_episode_completion(db(), local_[0], at(500)).ok());
  ASSERT_TRUE(undo_last_anime_episode_completion(db(), local_[0], at(501)).ok());
  // Only once both remaining live completions are undone does a new completion queue a second row.
  EXPECT_TRUE(complete(0, 600).queued);
  EXPECT_EQ(count("anime_provider_progress_outbox"), 2);
}

TEST_F(ProgressOutbox, ACooldownAheadBecomesTheNewRowsNextAttempt) {
  // A cooldown still ahead of the completion becomes the new row's next_attempt_at.
  exec("INSERT INTO anime_provider_progress_cooldowns VALUES('anilist','" + format_rfc3339(at(150)) + "','2026-01-01T00:00:00Z')");
  EXPECT_TRUE(complete(0, 100).queued);
  exec("UPDATE anime_provider_progress_cooldowns SET next_attempt_at='" + format_rfc3339(at(200)) + "'");
  EXPECT_TRUE(complete(1, 200).queued);  // a cooldown ending exactly now has passed
  // The second row has no retry time, because its cooldown ends exactly at its completion time.
  EXPECT_EQ(rows("SELECT next_attempt_at FROM anime_provider_progress_outbox ORDER BY created_at"),
            (std::vector<std::string>{format_rfc3339(at(150)), "<null>"}));
}

TEST_F(ProgressOutbox, DueRowsRespectNextAttemptCooldownOrderAndLimit) {
  complete(0, 100);
  complete(1, 101);
  complete(2, 102);
  // Due rows come back in creation order, and each carries the linked media id "21"; a limit of 2
  // cuts the list.
  auto all = due(at(102));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].anime_episode_uid, anime_[0]);
  EXPECT_EQ(all[0].provider_media_id, "21");
  EXPECT_EQ(all[2].anime_episode_uid, anime_[2]);
  EXPECT_EQ(due(at(102), 2).size(), 2u);

  // A failed row due at exactly now, written with "Z" and a longer fraction, is due.
  exec("UPDATE anime_provider_progress_outbox SET status='failed', next_attempt_at='" +
       format_rfc3339(at(200)).substr(0, 19) + ".000000Z' WHERE anime_episode_uid='" + anime_[0] + "'");
  exec("UPDATE anime_provider_progress_outbox SET status='failed', next_attempt_at='" + format_rfc3339(at(201)) +
       "' WHERE anime_episode_uid='" + anime_[1] + "'");
  exec("UPDATE anime_provider_progress_outbox SET status='needs_user_action' WHERE anime_episode_uid='" + anime_[2] +
       "'");
  // A failed row is due once its next_attempt_at is not after now, and a needs_user_action row is
  // never due.
  auto now_due = due(at(200));
  ASSERT_EQ(now_due.size(), 1u);
  EXPECT_EQ(now_due[0].anime_episode_uid, anime_[0]);
  EXPECT_EQ(now_due[0].status, "failed");
  EXPECT_EQ(due(at(201)).size(), 2u);

  // An active cooldown hides every due row until its end, and at the end they return.
  exec("INSERT INTO anime_provider_progress_cooldowns VALUES('anilist','" + format_rfc3339(at(300)) + "','2026-01-01T00:00:00Z')");
  EXPECT_TRUE(due(at(299)).empty());
  EXPECT_EQ(due(at(300)).size(), 2u);

  // The limit must lie between 1 and 25, and the provider key is matched case-sensitively.
  for (std::uint32_t limit : {0u, 26u}) {
    auto refused = due_anime_provider_progress_outbox(db(), "anilist", at(300), limit);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "invalid import");
  }
  EXPECT_EQ(due_anime_provider_progress_outbox(db(), "AniList", at(300), 8).error(), AppError::InvalidImport);
}

TEST_F(ProgressOutbox, DeferKeepsTheLaterCooldownAndLeavesLaterRows) {
  complete(0, 100);
  complete(1, 101);
  complete(2, 102);
  exec("UPDATE anime_provider_progress_outbox SET next_attempt_at='" + format_rfc3339(at(250)) +
       "' WHERE anime_episode_uid='" + anime_[1] + "'");
  exec("UPDATE anime_provider_progress_outbox SET status='submitted' WHERE anime_episode_uid='" + anime_[2] + "'");
  // Only the two pending rows are deferred, so the count is 2; the submitted row is skipped.
  auto first = defer_due_anime_provider_progress_outbox(db(), "anilist", at(110), at(300), "AniList rate limited");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, 2);
  // Row 1's retry time is set back to 250, so the second defer, at 120, finds nothing due and
  // touches no row.
  exec("UPDATE anime_provider_progress_outbox SET next_attempt_at='" + format_rfc3339(at(250)) +
       "' WHERE anime_episode_uid='" + anime_[1] + "'");
  auto second = defer_due_anime_provider_progress_outbox(db(), "anilist", at(120), at(200), "again");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, 0);
  // The cooldown keeps the later end of 300 instead of the second call's 200, while its updated_at
  // moves to 120.
  EXPECT_EQ(rows("SELECT next_attempt_at, updated_at FROM anime_provider_progress_cooldowns"),
            (std::vector<std::string>{format_rfc3339(at(300)) + "|" + format_rfc3339(at(120))}));
  // Deferring writes the message as last error but leaves the attempt count at 0.
  EXPECT_EQ(rows("SELECT status, next_attempt_at, last_error, attempt_count FROM anime_provider_progress_outbox"
                 " ORDER BY created_at"),
            (std::vector<std::string>{"pending|" + format_rfc3339(at(300)) + "|AniList rate limited|0",
                                      "pending|" + format_rfc3339(at(250)) + "|AniList rate limited|0",
                                      "submitted|<null>|<null>|0"}));
  // The message must be between 1 and 512 bytes; empty and 513 bytes both fail.
  for (const std::string& text : {std::string(), std::string(513, 'e')})
    EXPECT_EQ(defer_due_anime_provider_progress_outbox(db(), "anilist", at(1), at(2), text).error(),
              AppError::InvalidImport);
}

TEST_F(ProgressOutbox, RetryAndCooldownTimesInWholeSeconds) {
  // With no rows and no cooldown there is nothing to wait for, so the answer is no value.
  EXPECT_EQ(*next_anime_provider_progress_retry_after(db(), "anilist", at(0)), std::nullopt);
  complete(0, 100);
  exec("UPDATE anime_provider_progress_outbox SET status='failed', next_attempt_at='" + format_rfc3339(at(160, 500)) +
       "'");
  EXPECT_EQ(*next_anime_provider_progress_retry_after(db(), "anilist", at(100)), 60);
  // A remaining gap shorter than a whole second still reports 1, while a retry due exactly now
  // reports no value.
  EXPECT_EQ(*next_anime_provider_progress_retry_after(db(), "anilist", at(160, 100)), 1);
  EXPECT_EQ(*next_anime_provider_progress_retry_after(db(), "anilist", at(160, 500)), std::nullopt);
  EXPECT_EQ(*next_anime_provider_progress_cooldown_after(db(), "anilist", at(100)), std::nullopt);

  exec("INSERT INTO anime_provider_progress_cooldowns VALUES('anilist','" + format_rfc3339(at(130)) + "','2026-01-01T00:00:00Z')");
  // With a cooldown set, the retry wait reports the same 30 as the cooldown, not the row's later
  // time.
  EXPECT_EQ(*next_anime_provider_progress_retry_after(db(), "anilist", at(100)), 30);
  EXPECT_EQ(*next_anime_provider_progress_cooldown_after(db(), "anilist", at(100)), 30);
  // Once the cooldown has passed, the row's own retry time decides again.
  EXPECT_EQ(*next_anime_provider_progress_retry_after(db(), "anilist", at(140)), 20);

  // A stored time that julianday reads but that is not RFC 3339.
  exec("UPDATE anime_provider_progress_cooldowns SET next_attempt_at='2099-01-01 00:00:00'");
  EXPECT_EQ(next_anime_provider_progress_cooldown_after(db(), "anilist", at(100)).error(), AppError::InvalidImport);
}

TEST_F(ProgressOutbox, PlainStatusWritesCheckTheirValues) {
  complete(0, 100);
  const std::string uid = outbox_uid_of(0);
  AnimeProgressOutboxUpdate full{"failed", "timeout", "{}", at(120), at(180), 1};
  // A full update writes every field and adds its increment to the attempt count, taking it from 0
  // to 1.
  ASSERT_TRUE(update_anime_provider_progress_outbox_status(db(), uid, full).ok());
  EXPECT_EQ(rows("SELECT status, updated_at, attempt_count, next_attempt_at, last_error, remote_state_json"
                 " FROM anime_provider_progress_outbox"),
            (std::vector<std::string>{"failed|" + format_rfc3339(at(120)) + "|1|" + format_rfc3339(at(180)) +
                                      "|timeout|{}"}));
  // A write that supplies no value clears the retry time, last error and remote state to null, but
  // the attempt count keeps its 1.
  ASSERT_TRUE(update_anime_provider_progress_outbox_status(db(), uid, update("satisfied")).ok());
  EXPECT_EQ(rows("SELECT status, attempt_count, next_attempt_at, last_error, remote_state_json"
                 " FROM anime_provider_progress_outbox"),
            (std::vector<std::string>{"satisfied|1|<null>|<null>|<null>"}));

  struct Case {
    std::string name;
    std::string uid;
    AnimeProgressOutboxUpdate update;
    AppError::Variant error;
  };
  auto with = [&](auto change) {
    auto u = update("pending");
    change(u);
    return u;
  };
  // Argument errors fail with InvalidImport: last error must be 1..512 bytes and remote state
  // 2..4096 bytes. An attempt count pushed outside 0..1000 (1 + 1000 or 1 - 2) fails with Database
  // instead.
  const std::vector<Case> cases = {
      {"unknown uid", new_uid_v7(), update("pending"), AppError::InvalidImport},
      {"uid not a UUID", "x", update("pending"), AppError::InvalidImport},
      {"unknown status", uid, update("Pending"), AppError::InvalidImport},
      {"empty last error", uid, with([](auto& u) { u.last_error = ""; }), AppError::InvalidImport},
      {"last error of 513 bytes", uid, with([](auto& u) { u.last_error = std::string(513, 'e'); }),
       AppError::InvalidImport},
      {"remote state of 1 byte", uid, with([](auto& u) { u.remote_state_json = "1"; }), AppError::InvalidImport},
      {"remote state of 4097 bytes", uid, with([](auto& u) { u.remote_state_json = std::string(4097, ' '); }),
       AppError::InvalidImport},
      {"attempts above 1000", uid, with([](auto& u) { u.attempt_increment = 1000; }), AppError::Database},
      {"attempts below 0", uid, with([](auto& u) { u.attempt_increment = -2; }), AppError::Database},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update_anime_provider_progress_outbox_status(db(), c.uid, c.update).error(), c.error) << c.name;
  // The upper edges, 512 and 4096 bytes, are accepted.
  auto edges = with([](auto& u) {
    u.last_error = std::string(512, 'e');
    u.remote_state_json = std::string(4096, ' ');
  });
  EXPECT_TRUE(update_anime_provider_progress_outbox_status(db(), uid, edges).ok());
}

TEST_F(ProgressOutbox, CompareAndSetWritesOnlyAnUnchangedRow) {
  complete(0, 100);
  auto entry = anime_provider_progress_outbox_entry(db(), outbox_uid_of(0));
  ASSERT_TRUE(entry.ok());
  const AnimeProgressOutboxRecord snapshot = *entry;

  // Last error and remote state are not compared.
  exec("UPDATE anime_provider_progress_outbox SET last_error='other', remote_state_json='[1]', attempt_count=3");
  // The snapshot still matches on the compared columns, so the write succeeds and adds its
  // increment to the stored 3, giving 4.
  auto written = update_anime_provider_progress_outbox_status_if_current(db(), snapshot, update("submitted", 1));
  ASSERT_TRUE(written.ok());
  EXPECT_TRUE(*written);
  EXPECT_EQ(rows("SELECT status, attempt_count FROM anime_provider_progress_outbox"),
            (std::vector<std::string>{"submitted|4"}));

  // The row's status moved on: the old snapshot loses.
  auto lost = update_anime_provider_progress_outbox_status_if_current(db(), snapshot, update("failed"));
  ASSERT_TRUE(lost.ok());
  EXPECT_FALSE(*lost);

  struct Case {
    std::string name;
    std::function<void(AnimeProgressOutboxRecord&)> change;
    std::optional<AppError::Variant> error;  // none: answered false
  };
  // The expected status is set to the current "submitted" so that only the changed field differs:
  // a stale but well-formed value is answered false, and a malformed value fails with
  // InvalidImport.
  const std::vector<Case> cases = {
      {"other media id", [](auto& r) { r.provider_media_id = "22"; }, std::nullopt},
      {"other episode number", [](auto& r) { r.episode_number = "2"; }, std::nullopt},
      {"other season", [](auto& r) { r.season_number = 2; }, std::nullopt},
      {"other completion", [](auto& r) { r.completion_uid = new_uid_v7(); }, std::nullopt},
      {"uid not a UUID", [](auto& r) { r.uid = "x"; }, AppError::InvalidImport},
      {"link uid not a UUID", [](auto& r) { r.provider_link_uid = "x"; }, AppError::InvalidImport},
      {"bad key", [](auto& r) { r.provider_key = "Ani"; }, AppError::InvalidImport},
      {"bad media id", [](auto& r) { r.provider_media_id = ""; }, AppError::InvalidImport},
      {"bad status", [](auto& r) { r.status = "done"; }, AppError::InvalidImport},
      {"bad number", [](auto& r) { r.episode_number = "01"; }, AppError::InvalidImport},
      {"bad kind", [](auto& r) { r.episode_kind = "ova"; }, AppError::InvalidImport},
  };
  for (const auto& c : cases) {
    auto expected = snapshot;
    expected.status = "submitted";
    c.change(expected);
    auto result = update_anime_provider_progress_outbox_status_if_current(db(), expected, update("failed"));
    if (c.error) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(result.ok()) << c.name;
      EXPECT_FALSE(*result) << c.name;
    }
  }
  // None of the cases wrote anything, so the row is still submitted.
  EXPECT_EQ(rows("SELECT status FROM anime_provider_progress_outbox"), (std::vector<std::string>{"submitted"}));
}

TEST_F(ProgressOutbox, LookUpsByUidAndByLocalEpisode) {
  EXPECT_EQ(anime_provider_progress_outbox_entry(db(), new_uid_v7()).error(), AppError::InvalidImport);
  // With no row for the episode, the look-up succeeds and returns an empty optional.
  EXPECT_FALSE(anime_provider_progress_outbox_for_immersion_episode(db(), "anilist", local_[0])->has_value());
  complete(0, 100);
  exec("UPDATE anime_provider_progress_outbox SET status='needs_user_action'");
  // The provider key is accepted with surrounding spaces, and a needs_user_action row counts as
  // open.
  auto open = anime_provider_progress_outbox_for_immersion_episode(db(), " anilist ", local_[0]);
  ASSERT_TRUE(open.ok() && open->has_value());
  EXPECT_EQ(**open, *anime_provider_progress_outbox_entry(db(), outbox_uid_of(0)));
  EXPECT_EQ((*open)->status, "needs_user_action");
  exec("UPDATE anime_provider_progress_outbox SET status='submitted'");
  // A submitted row is no longer open, so the look-up returns nothing.
  EXPECT_FALSE(anime_provider_progress_outbox_for_immersion_episode(db(), "anilist", local_[0])->has_value());
  EXPECT_EQ(anime_provider_progress_outbox_for_immersion_episode(db(), "Bad", "x").error(), AppError::InvalidImport);
}

TEST_F(ProgressOutbox, DisconnectParksOpenRowsResetsTheModeAndDropsTheCooldown) {
  complete(0, 100);
  complete(1, 101);
  complete(2, 102);
  exec("UPDATE anime_provider_progress_outbox SET status='failed', next_attempt_at='2099-01-01T00:00:00Z'"
       " WHERE anime_episode_uid='" + anime_[1] + "'");
  exec("UPDATE anime_provider_progress_outbox SET status='submitted' WHERE anime_episode_uid='" + anime_[2] + "'");
  exec("INSERT INTO anime_provider_progress_cooldowns VALUES('anilist','2099-01-01T00:00:00Z','2026-01-01T00:00:00Z')");
  ASSERT_TRUE(save_anilist_progress_sync_mode(db(), AniListProgressSyncMode::Automatic, at(0)).ok());

  // Disconnecting moves the pending row and the failed row to needs_user_action, with a message,
  // no retry time and updated_at set to now; the submitted row keeps its old update time.
  ASSERT_TRUE(reset_anilist_progress_sync_on_disconnect(db(), "anilist", at(200)).ok());
  const std::string t = format_rfc3339(at(200));
  EXPECT_EQ(rows("SELECT status, last_error, next_attempt_at, updated_at FROM anime_provider_progress_outbox"
                 " ORDER BY created_at"),
            (std::vector<std::string>{"needs_user_action|AniList disconnected before sync|<null>|" + t,
                                      "needs_user_action|AniList disconnected before sync|<null>|" + t,
                                      "submitted|<null>|<null>|" + format_rfc3339(at(102))}));
  // The sync mode falls back from Automatic to AskFirst, and the provider's cooldown row is
  // deleted.
  EXPECT_EQ(*anilist_progress_sync_mode(db()), AniListProgressSyncMode::AskFirst);
  EXPECT_EQ(count("anime_provider_progress_cooldowns"), 0);
}

// Only the five exact lower-case statuses pass; case, a leading space and other words all fail.
TEST(ProgressOutboxStatus, AcceptsExactlyTheFiveStatuses) {
  for (std::string_view ok : {"pending", "failed", "needs_user_action", "submitted", "satisfied"})
    EXPECT_EQ(*validated_progress_outbox_status(ok), ok);
  for (std::string_view bad : {"", "Pending", " pending", "done"})
    EXPECT_EQ(validated_progress_outbox_status(bad).error(), AppError::InvalidImport) << bad;
}

}  // namespace
}  // namespace yarno::database
