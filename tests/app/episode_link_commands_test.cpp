// The anime link side of the episode pages: the detail page of an AniList-matched episode with
// its cover, characters, completion and progress state, the unlink that waits for the AniList
// sync lock and settles the open progress rows, and the link correction that starts a progress
// pass before it lets the lock go.

#include <gtest/gtest.h>

#include "app/episode_presentation.hpp"
#include "database/anime_catalogue.hpp"
#include "database/anime_characters.hpp"
#include "database/playback_history.hpp"
#include "episode_test_support.hpp"

namespace yarno::app {
namespace {

using namespace std::chrono_literals;
using testing::EpisodeCommandsTest;
using testing::keys_of;

// This cover address is put into the import snapshot and expected back unchanged on the detail
// page.
constexpr const char* kCover = "https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx154587-n1fmjRv4JQUd.jpg";

// Fixed instants are a constant second count plus an offset, so tests order events and compare
// formatted timestamps without reading the real clock.
UtcTime at(int seconds) { return UtcTime(std::chrono::seconds(1'780'000'000 + seconds)); }

// A two-episode series is imported under provider key anilist, the first local episode and the
// anime episode linked to it are recorded, and three characters are stored for the series.
class EpisodeLinkTest : public EpisodeCommandsTest {
 protected:
  void SetUp() override {
    database::AnimeImportInput input;
    input.display_title = "Sousou no Frieren";
    input.provider_key = "anilist";
    input.provider_media_id = "154587";
    input.confidence = 0.96;
    // The snapshot supplies the format, episode count and cover that the detail page reports under
    // the anime link.
    input.snapshot_json = std::string(R"({"title":{"primary":"Sousou no Frieren","native":"葬送のフリーレン"},)") +
                          R"("format":"TV","episodes":28,"coverImageUrl":")" + kCover + R"("})";
    for (int i = 1; i <= 2; ++i) {
      auto video = file("[SubsPlease] Sousou no Frieren - 0" + std::to_string(i) + " (1080p).mkv");
      // Each episode entry holds a title, the media path, season 1, the episode number as text,
      // and the kind "regular".
      input.episodes.push_back({"Sousou no Frieren - 0" + std::to_string(i), video.native(), 1, std::to_string(i),
                                "regular"});
    }
    auto receipt = database::import_anime_draft(db(), input, at(0));
    ASSERT_TRUE(receipt.ok());
    series_ = receipt->series_uid;
    local_ = receipt->first_episode_uid;
    // Exactly one anime episode is linked to the first local episode; its uid becomes anime_,
    // which complete() and the detail page use.
    auto anime = rows("SELECT anime_episode_uid FROM anime_episode_media_links WHERE immersion_episode_uid='" + local_ + "'");
    ASSERT_EQ(anime.size(), 1u);
    anime_ = anime[0];
    namespace anime_types = integrations::anime;
    // The characters are given as Frieren, Stark, Fern. The first test expects Fern, Frieren,
    // Stark, so the page orders them itself.
    ASSERT_TRUE(database::refresh_anime_character_catalog(
                    db(), series_, "anilist", "154587",
                    {{"176754", "Frieren", {"フリーレン"}, anime_types::CharacterRole::main},
                     {"176755", "Stark", {}, anime_types::CharacterRole::supporting},
                     {"176756", "Fern", {"フェルン"}, anime_types::CharacterRole::main}},
                    at(1))
                    .ok());
  }

  // Watches the linked episode to its end at `seconds`; answers the new outbox row's uid.
  std::string complete(int seconds) {
    // The attempt starts 1400 s before the given end and finishes with equal position and duration
    // and the reason "eof". The guard lambda always allows the completion.
    auto attempt = database::start_anime_playback_attempt(db(), anime_, local_, at(seconds - 1400));
    EXPECT_TRUE(attempt.ok());
    EXPECT_TRUE(database::finish_anime_playback_attempt(db(), attempt->uid, at(seconds), 1'400'000u, 1'400'000u, "eof").ok());
    auto outcome = database::record_anime_episode_completion_with_progress_guard(
        db(), anime_, attempt->uid, "eof", "anilist", at(seconds), [] { return true; });
    EXPECT_TRUE(outcome.ok());
    if (!outcome.ok()) return "";
    if (!outcome->queued) {
      // The store queues no second intent while the first is open or sent; a row of an earlier
      // sync history is written as such a history would have left it.
      exec("INSERT INTO anime_provider_progress_outbox(uid,provider_key,provider_link_uid,completion_uid,"
           "anime_episode_uid,intent_type,season_number,episode_number,episode_kind,status,created_at,updated_at) "
           "SELECT '" + new_uid_v7() + "',provider_key,provider_link_uid,'" + outcome->completion.uid +
           "',anime_episode_uid,intent_type,season_number,episode_number,episode_kind,'pending','" +
           format_rfc3339(at(seconds)) + "','" + format_rfc3339(at(seconds)) +
           "' FROM anime_provider_progress_outbox LIMIT 1");
    }
    // The outbox row tied to this completion, or an empty string if none was written.
    auto uid = rows("SELECT uid FROM anime_provider_progress_outbox WHERE completion_uid='" + outcome->completion.uid + "'");
    return uid.empty() ? "" : uid[0];
  }

  // An empty error is written as NULL. next_attempt_at is always set to the same fixed instant, so
  // outbox() can show which rows a later command cleared.
  void set_row(const std::string& uid, const std::string& status, const std::string& error) {
    exec("UPDATE anime_provider_progress_outbox SET status='" + status + "', last_error=" +
         (error.empty() ? std::string("NULL") : "'" + error + "'") +
         ", next_attempt_at='2026-05-29T10:00:00+00:00' WHERE uid='" + uid + "'");
  }

  // Each row reads "status|last_error|next_attempt_at", with "-" for NULL, ordered by created_at.
  std::vector<std::string> outbox() {
    return rows("SELECT status, coalesce(last_error,'-'), coalesce(next_attempt_at,'-') FROM anime_provider_progress_outbox "
                "ORDER BY created_at");
  }

  std::string series_, local_, anime_;
};

// A completed episode whose outbox row is still pending shows needsConfirmation with its outbox
// id. The row uid is compared inside the written JSON, so lastError must appear as an explicit
// null.
TEST_F(EpisodeLinkTest, TheDetailPageShowsTheAnimeLinkWithCoverCharactersAndProgress) {
  std::string row = complete(3000);
  Json page = resolved(call("get_episode_detail", {{"episodeId", local_}}));
  const Json& link = page["animeLink"];
  EXPECT_EQ(keys_of(link), (std::vector<std::string>{"animeEpisodeId", "seriesTitle", "seasonNumber", "episodeNumber",
                                                     "episodeKind", "providerKey", "providerMediaId", "providerFormat",
                                                     "providerEpisodeCount", "coverImageUrl", "characters",
                                                     "completion", "progressSync"}));
  EXPECT_EQ(link["animeEpisodeId"], anime_);
  EXPECT_EQ(link["seriesTitle"], "Sousou no Frieren");
  EXPECT_EQ(link["seasonNumber"], 1);
  EXPECT_EQ(link["episodeNumber"], "1");
  EXPECT_EQ(link["providerKey"], "anilist");
  EXPECT_EQ(link["providerMediaId"], "154587");
  EXPECT_EQ(link["providerFormat"], "TV");
  EXPECT_EQ(link["providerEpisodeCount"], 28);
  EXPECT_EQ(link["coverImageUrl"], kCover);
  EXPECT_EQ(json::write(link["characters"]),
            R"([{"displayName":"Fern","providerRole":"main"},{"displayName":"Frieren","providerRole":"main"},)"
            R"({"displayName":"Stark","providerRole":"supporting"}])");
  EXPECT_EQ(link["completion"]["completionReason"], "eof");
  EXPECT_EQ(link["completion"]["completedAt"], format_rfc3339(at(3000)));
  EXPECT_EQ(json::write(link["progressSync"]),
            R"({"outboxId":")" + row +
                R"(","state":"needsConfirmation","message":"AniList progress is waiting for your choice.","lastError":null})");

  // The short link under episode swaps animeEpisodeId for seriesId and drops progressSync; the key
  // order is checked here too.
  const Json& short_link = page["episode"]["animeLink"];
  EXPECT_EQ(keys_of(short_link), (std::vector<std::string>{"seriesId", "seriesTitle", "seasonNumber", "episodeNumber",
                                                           "episodeKind", "providerKey", "providerMediaId",
                                                           "providerFormat", "providerEpisodeCount", "coverImageUrl",
                                                           "characters", "completion"}));
  EXPECT_EQ(short_link["seriesId"], series_);
  // The list row carries the same short link.
  Json listed = resolved(call("list_episodes"));
  // Both imported episodes are listed, but only the linked local episode's row is compared with
  // the short link.
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& r : listed) {
    if (r["episodeId"] == local_) EXPECT_EQ(r["animeLink"], short_link);
  }
}

// progress_sync_presentation maps a status and last_error to a state and message. Error notes
// match exactly: "Skipped by user" in capitals is not the skip note and reads as ahead. Notes for
// local closures or connection changes show no state at all.
TEST_F(EpisodeLinkTest, ProgressStatesReadAsTheLearnerShouldSeeThem) {
  struct Case {
    const char* status;
    std::optional<std::string> error;
    const char* state;  // nullptr: no progress state shown
    const char* message;
  };
  const Case cases[] = {
      {"pending", std::nullopt, "needsConfirmation", "AniList progress is waiting for your choice."},
      {"needs_user_action", "AniList list is ahead", "needsConfirmation", "AniList progress needs your decision."},
      {"submitted", std::nullopt, "synced", "AniList progress is synced."},
      {"satisfied", "skipped by user", "synced", "AniList progress sync was skipped."},
      {"satisfied", std::nullopt, "ahead", "AniList already has this progress or higher."},
      // Closed locally, never sent: no progress state rather than a false "ahead".
      {"satisfied", "local anime link removed before sync", nullptr, nullptr},
      {"satisfied", "local completion undone before sync", nullptr, nullptr},
      {"satisfied", "Skipped by user", "ahead", "AniList already has this progress or higher."},
      {"failed", "AniList unavailable", "failed", "AniList progress sync will retry later."},
      {"retired", std::nullopt, "failed", "AniList progress status is unavailable."},
      {"pending", "AniList disconnected before sync", nullptr, nullptr},
      {"failed", "connection changed before sync intent became current", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Json shown = progress_sync_presentation(database::AnimeProgressStatusRecord{"row-1", c.status, c.error});
    if (c.state == nullptr) {
      EXPECT_TRUE(shown.is_null()) << c.status << " " << c.error.value_or("");
      continue;
    }
    EXPECT_EQ(shown["state"], c.state) << c.status << " " << c.error.value_or("");
    EXPECT_EQ(shown["message"], c.message) << c.status;
    // lastError repeats the stored error as it stands, or null.
    EXPECT_EQ(shown["lastError"], c.error ? Json(*c.error) : Json(nullptr));
  }
  // With no outbox row there is no progress state.
  EXPECT_TRUE(progress_sync_presentation(std::nullopt).is_null());
}

// Four completions give four outbox rows: three are set to submitted, failed and
// needs_user_action, and one stays pending. While the lock is held elsewhere, the unlink only
// waits, and after polling the outbox and both media links are unchanged.
TEST_F(EpisodeLinkTest, UnlinkWaitsForTheSyncLockThenSettlesTheOpenProgressRows) {
  const std::string submitted = complete(3000), failed = complete(4000), waiting = complete(5000);
  complete(6000);  // stays pending
  set_row(submitted, "submitted", "");
  set_row(failed, "failed", "AniList unavailable");
  set_row(waiting, "needs_user_action", "AniList list is ahead");
  const auto before = outbox();

  auto held = services_.anilist_sync_lock->try_lock();
  ASSERT_TRUE(held.has_value());
  auto responder = std::make_shared<testing::RecordingResponder>();
  ASSERT_TRUE(dispatcher_->dispatch({"unlink_episode_anime", "main", {{"episodeId", local_}}, responder}));
  // restart lets the io context run again after an earlier run or poll returned for lack of work.
  io_.restart();
  io_.poll();
  EXPECT_EQ(responder->answers, 0);
  EXPECT_EQ(outbox(), before);
  EXPECT_EQ(rows("SELECT count(*) FROM anime_episode_media_links").front(), "2");

  // The clock is moved before release, so the rows updated at this instant prove the writes
  // happened after the lock was acquired.
  clock_->set(at(9000));
  held->release();
  io_.restart();
  // This steps handlers one at a time until the responder answers, and gives up once nothing runs
  // within five seconds.
  while (responder->answers == 0 && io_.run_one_for(5s) > 0) {
  }
  ASSERT_TRUE(responder->resolved.has_value()) << responder->rejected.value_or("");
  EXPECT_TRUE((*responder->resolved)["animeLink"].is_null());
  EXPECT_TRUE((*responder->resolved)["episode"]["animeLink"].is_null());
  EXPECT_FALSE(services_.anilist_sync_lock->locked());

  const std::string note = "local anime link removed before sync";
  // The submitted row stays as it was. The three open rows become satisfied with the removal note
  // and a cleared next_attempt_at, and the page returns with both anime links null.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"submitted|-|2026-05-29T10:00:00+00:00", "satisfied|" + note + "|-",
                                                "satisfied|" + note + "|-", "satisfied|" + note + "|-"}));
  // Exactly the three settled rows carry updated_at equal to the clock set before release.
  EXPECT_EQ(rows("SELECT count(*) FROM anime_provider_progress_outbox WHERE status='satisfied' AND updated_at='" +
                 format_rfc3339(at(9000)) + "'")
                .front(),
            "3");
  // The series, its episodes and the watching history stay.
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM anime_episodes), (SELECT count(*) FROM anime_episode_completions)"),
            (std::vector<std::string>{"2|4"}));
  // Unlinking starts no progress pass.
  EXPECT_EQ(passes_started_, 0);
}

// The first unlink resolves with a null link. A second unlink of the same episode fails like an
// unknown or malformed id, leaving the links unchanged and the lock free.
TEST_F(EpisodeLinkTest, UnlinkingWithoutALinkFailsAndChangesNothing) {
  ASSERT_TRUE(resolved(call("unlink_episode_anime", {{"episodeId", local_}}))["animeLink"].is_null());
  const auto links = rows("SELECT * FROM anime_episode_media_links");
  for (const char* id : {local_.c_str(), "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e", "frieren-01"}) {
    EXPECT_EQ(rejected(call("unlink_episode_anime", {{"episodeId", id}})), kGenericPublicError) << id;
  }
  EXPECT_EQ(rows("SELECT * FROM anime_episode_media_links"), links);
  EXPECT_FALSE(services_.anilist_sync_lock->locked());
}

// A waiting row is reopened as pending with its error cleared and the new season and episode
// copied in. One pass starts while the lock is still held, and the lock is free once the call
// resolves. The extra "note" key is ignored.
TEST_F(EpisodeLinkTest, ACorrectedLinkReopensWaitingRowsAndStartsAPassUnderTheLock) {
  const std::string waiting = complete(3000);
  set_row(waiting, "needs_user_action", "AniList list is ahead");
  Json input = {{"episodeId", local_}, {"seasonNumber", 2}, {"episodeNumber", "13"}, {"episodeKind", "regular"},
                {"note", "ignored"}};
  Json page = resolved(call("update_episode_anime_link", {{"input", input}}));
  EXPECT_EQ(page["animeLink"]["seasonNumber"], 2);
  EXPECT_EQ(page["animeLink"]["episodeNumber"], "13");
  EXPECT_EQ(rows("SELECT status, coalesce(last_error,'-'), season_number, episode_number FROM anime_provider_progress_outbox"),
            (std::vector<std::string>{"pending|-|2|13"}));
  EXPECT_EQ(passes_started_, 1);
  EXPECT_TRUE(lock_held_when_pass_started_);
  EXPECT_FALSE(services_.anilist_sync_lock->locked());
}

// Season 0 and 1001, the number "01" and the kind "Regular" are refused with the generic error, as
// is an id naming no episode; season 2 is accepted in the test above.
TEST_F(EpisodeLinkTest, ARefusedCorrectionStartsNoPassAndChangesNothing) {
  const auto before = rows("SELECT season_number, episode_number, episode_kind FROM anime_episodes ORDER BY episode_number");
  struct Case {
    const char* name;
    Json input;
  };
  const Case cases[] = {
      {"season 0", {{"episodeId", local_}, {"seasonNumber", 0}, {"episodeNumber", "1"}, {"episodeKind", "regular"}}},
      {"season 1001", {{"episodeId", local_}, {"seasonNumber", 1001}, {"episodeNumber", "1"}, {"episodeKind", "regular"}}},
      {"leading zero", {{"episodeId", local_}, {"seasonNumber", 1}, {"episodeNumber", "01"}, {"episodeKind", "regular"}}},
      {"capital kind", {{"episodeId", local_}, {"seasonNumber", 1}, {"episodeNumber", "1"}, {"episodeKind", "Regular"}}},
      {"bad id", {{"episodeId", "frieren-01"}, {"seasonNumber", 1}, {"episodeNumber", "1"}, {"episodeKind", "regular"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejected(call("update_episode_anime_link", {{"input", c.input}})), kGenericPublicError) << c.name;
  }
  // A missing key or a value of the wrong type is the bridge's own error.
  for (const Json& input : {Json{{"episodeId", local_}, {"seasonNumber", 1}, {"episodeNumber", "1"}},
                            Json{{"episodeId", local_}, {"seasonNumber", "1"}, {"episodeNumber", "1"}, {"episodeKind", "regular"}},
                            Json("input")}) {
    std::string text = rejected(call("update_episode_anime_link", {{"input", input}}));
    EXPECT_NE(text.find("invalid args `input`"), std::string::npos) << text;
  }
  // No refused case changes the anime episodes, starts a pass, or leaves the lock taken.
  EXPECT_EQ(rows("SELECT season_number, episode_number, episode_kind FROM anime_episodes ORDER BY episode_number"), before);
  EXPECT_EQ(passes_started_, 0);
  EXPECT_FALSE(services_.anilist_sync_lock->locked());
}

// While a progress write holds the lock, the correction neither answers nor starts a pass. After
// release it resolves with kind "special" and number "1.5", and exactly one pass starts.
TEST_F(EpisodeLinkTest, ACorrectionWaitsForAProgressWriteHoldingTheLock) {
  auto held = services_.anilist_sync_lock->try_lock();
  ASSERT_TRUE(held.has_value());
  auto responder = std::make_shared<testing::RecordingResponder>();
  Json input = {{"episodeId", local_}, {"seasonNumber", 1}, {"episodeNumber", "1.5"}, {"episodeKind", "special"}};
  ASSERT_TRUE(dispatcher_->dispatch({"update_episode_anime_link", "main", {{"input", input}}, responder}));
  io_.restart();
  io_.poll();
  EXPECT_EQ(responder->answers, 0);
  EXPECT_EQ(passes_started_, 0);
  held->release();
  io_.restart();
  while (responder->answers == 0 && io_.run_one_for(5s) > 0) {
  }
  ASSERT_TRUE(responder->resolved.has_value()) << responder->rejected.value_or("");
  EXPECT_EQ((*responder->resolved)["animeLink"]["episodeKind"], "special");
  EXPECT_EQ(passes_started_, 1);
}

}  // namespace
}  // namespace yarno::app
