// AniList progress sync end to end inside the process: the episode progress commands and the
// sync mode through the dispatcher, the engine's passes in virtual time, against the stateful
// fake AniList, an in-memory vault and a real database with a linked series.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "app/anilist_progress_commands.hpp"
#include "database/anime_catalogue.hpp"
#include "database/playback_history.hpp"
#include "database/progress_outbox.hpp"
#include "database/settings.hpp"
#include "episode_test_support.hpp"
#include "support/fake_anilist_server.hpp"
#include "support/memory_credential_vault.hpp"

namespace yarno::app {
namespace {

using namespace std::chrono_literals;
using testing::EpisodeCommandsTest;
using testing::RecordingResponder;
using yarno::testing::AniListOperation;
using yarno::testing::FakeAniListServer;
using yarno::testing::FakeResponse;
using yarno::testing::graphql_answer;
using yarno::testing::MemoryCredentialVault;
using OJson = nlohmann::ordered_json;

// Exercises AniList progress sync inside one process: the episode commands through the dispatcher,
// single reconciles called directly, and engine passes, against the fake AniList server, an
// in-memory credential vault and a real database holding one linked three-episode series. SetUp
// imports the series, registers the viewer and media on the fake, and fills the sync handle with
// fresh shared flags, schedule, lock and generation counter. The handle's sleep goes through
// VirtualTime, so a waiting pass wakes only when a test advances the clock. Passes run as
// coroutines on io_, which the tests pump before reading outbox rows and counting server requests.
const std::string kToken = "eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.eyJhdWQiOiIxNTU0MiIsImp0aSI6InByb2dyZXNzIn0.c2ln";
// The fake server answers kToken with this viewer id, and every list entry set in these tests
// belongs to it.
constexpr std::uint64_t kViewer = 5123456;

// Timers that fire only when the test moves the clock on.
struct VirtualTime {
  // This is the fixture's own clock, so the times written to the outbox and the sleepers' wake
  // times are read from the same source.
  std::shared_ptr<ManualClock> clock;
  // Each sleeper's wake time is paired with its timer and stays in the list until an advance
  // reaches that time.
  std::vector<std::pair<UtcTime, std::shared_ptr<asio::steady_timer>>> sleepers;
  // Every delay a pass asks to sleep, in order, including sleeps that are never woken; tests
  // compare this list with the delays they expect.
  std::vector<std::int64_t> asked;

  void advance(std::chrono::seconds by) {
    clock->advance(by);
    for (auto it = sleepers.begin(); it != sleepers.end();) {
      // A sleeper wakes once its wake time is at or before the new time, so advancing by exactly
      // the delay is enough. Cancelling the timer ends its wait, and erasing the entry keeps a
      // later advance from touching it again.
      if (it->first <= clock->now()) {
        it->second->cancel();
        it = sleepers.erase(it);
      } else {
        ++it;
      }
    }
  }
};

// The timer expires at time_point::max, so it never fires on wall time; only VirtualTime::advance
// ends the wait by cancelling it. That cancellation comes back as an exception, which is swallowed
// so the sleeping pass carries on as if the delay had passed.
asio::awaitable<void> virtual_sleep(VirtualTime* time, std::chrono::seconds delay) {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                    asio::steady_timer::time_point::max());
  time->asked.push_back(delay.count());
  time->sleepers.emplace_back(time->clock->now() + delay, timer);
  try {
    co_await timer->async_wait(asio::use_awaitable);
  } catch (...) {
  }
}

// The media node the fake returns for id 154587: a finished TV entry of 28 episodes, matching the
// snapshot imported in SetUp.
OJson frieren_node() {
  return {{"id", 154587},
          {"title", {{"romaji", "Sousou no Frieren"}, {"english", "Frieren: Beyond Journey’s End"}, {"native", "葬送のフリーレン"}}},
          {"format", "TV"}, {"episodes", 28}, {"status", "FINISHED"}, {"isAdult", false}, {"averageScore", nullptr}};
}

// Builds a viewer's list entry with the given status and progress. Its score of 85 and start date
// of 2023-10-01 reappear in the expected remote_state_json as 85.0 and a startedOn object, and the
// all-null completedAt is stored as "completedOn":null.
OJson entry(const char* status, int progress) {
  return {{"mediaId", 154587}, {"userId", kViewer}, {"status", status}, {"progress", progress}, {"repeat", 0},
          {"score", 85}, {"startedAt", {{"year", 2023}, {"month", 10}, {"day", 1}}},
          {"completedAt", {{"year", nullptr}, {"month", nullptr}, {"day", nullptr}}}};
}

class AniListProgressTest : public EpisodeCommandsTest {
 protected:
  void SetUp() override {
    database::AnimeImportInput input;
    input.display_title = "Sousou no Frieren";
    input.provider_key = "anilist";
    input.provider_media_id = "154587";
    input.confidence = 0.96;
    input.snapshot_json = R"({"title":{"primary":"Sousou no Frieren"},"format":"TV","episodes":28,"coverImageUrl":null})";
    // Imports episodes 1 to 3 as regular episodes whose numbers are "1", "2" and "3", each with
    // its own video file.
    for (int i = 1; i <= 3; ++i) {
      auto video = file("[SubsPlease] Sousou no Frieren - 0" + std::to_string(i) + " (1080p).mkv");
      input.episodes.push_back({"Sousou no Frieren - 0" + std::to_string(i), video.native(), 1, std::to_string(i), "regular"});
    }
    ASSERT_TRUE(database::import_anime_draft(db(), input, clock_->now()).ok());
    // Sorting by the cast episode number fixes episodes_[0], [1] and [2] as episodes 1, 2 and 3,
    // whatever order the uids fall in.
    episodes_ = rows("SELECT e.uid FROM immersion_episodes e JOIN anime_episode_media_links l ON l.immersion_episode_uid=e.uid "
                     "JOIN anime_episodes a ON a.uid=l.anime_episode_uid ORDER BY CAST(a.episode_number AS INTEGER)");
    ASSERT_EQ(episodes_.size(), 3u);

    // The viewer and media registered here are what the viewer, details and list requests of every
    // test are answered from.
    server_.add_viewer(kToken, {kViewer, "Mizuki"});
    server_.set_media(154587, frieren_node());
    handle_.database = services_.database;
    handle_.anilist_credentials = vault_;
    handle_.anilist = std::make_shared<integrations::anilist::AniListClient>(server_.client());
    // The running and rerun flags, the schedule and the connection generation start fresh in every
    // test; tests read or set them to drive the engine's pass coalescing and its disconnect
    // checks.
    handle_.anilist_sync_running = std::make_shared<std::atomic<bool>>(false);
    handle_.anilist_sync_rerun = std::make_shared<std::atomic<bool>>(false);
    handle_.anilist_sync_schedule = std::make_shared<Poisonable<std::optional<UtcTime>>>();
    handle_.anilist_connection_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    handle_.anilist_sync_lock = services_.anilist_sync_lock;
    handle_.clock = clock_;
    handle_.executor = io_.get_executor();
    time_.clock = clock_;
    // Every delay the engine asks for goes through virtual_sleep, so no test waits on wall time
    // for a retry or cooldown.
    handle_.sleep = [t = &time_](std::chrono::seconds delay) { return virtual_sleep(t, delay); };
    add_anilist_progress_commands(*dispatcher_, handle_);
  }

  // Sends one episode command with only the episode id and returns its resolved result.
  Json page(const std::string& name, const std::string& episode) { return resolved(call(name, {{"episodeId", episode}})); }
  // Returns "state|message", or "null" when the page has no progress sync block, as after an undo
  // or during a disconnect.
  static std::string sync_text(const Json& page) {
    const Json& sync = page["animeLink"]["progressSync"];
    return sync.is_null() ? "null" : sync["state"].get<std::string>() + "|" + sync["message"].get<std::string>();
  }
  // Writes the mode straight to the database rather than through the command, so a test can switch
  // it while a reconcile is held at the server.
  void set_mode(database::AniListProgressSyncMode mode) {
    ASSERT_TRUE(database::save_anilist_progress_sync_mode(db(), mode, clock_->now()).ok());
  }
  // Marks the episodes watched one minute apart without starting passes (ask-first mode).
  void mark_all() {
    for (const auto& episode : episodes_) {
      EXPECT_EQ(sync_text(page("mark_episode_watched", episode)),
                "needsConfirmation|AniList progress is waiting for your choice.");
      // Spacing the marks a minute apart gives each row a distinct created_at, which fixes the
      // outbox order.
      clock_->advance(1min);
    }
  }
  // A new completion of the episode (the last one undone first), with its own new row.
  Json mark_anew(const std::string& episode) {
    (void)database::undo_last_anime_episode_completion(db(), episode, clock_->now());
    // One second on, so the new row's created_at sorts after the old one and newest_row picks it.
    clock_->advance(1s);
    return page("mark_episode_watched", episode);
  }
  // The last outbox row by created_at, or an empty string when there are no rows.
  std::string newest_row() {
    auto all = outbox();
    return all.empty() ? "" : all.back();
  }
  std::vector<std::string> outbox() {
    // coalesce turns a NULL last_error or next_attempt_at into "-", so the expected strings can
    // spell out an empty field.
    return rows("SELECT status || '|' || coalesce(last_error,'-') || '|' || coalesce(next_attempt_at,'-') || '|' || "
                "attempt_count FROM anime_provider_progress_outbox ORDER BY created_at");
  }
  // Pumps the context for a fixed wall time, which shows that nothing more happens. restart lets
  // the context run again after an earlier pump ran out of work.
  void run_for(std::chrono::milliseconds wall = 1500ms) {
    const auto deadline = std::chrono::steady_clock::now() + wall;
    io_.restart();
    while (std::chrono::steady_clock::now() < deadline) io_.run_one_for(20ms);
  }
  // Pumps until the predicate holds or 30 wall seconds pass, and returns the predicate's last
  // value so that a timeout reads as false.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    io_.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) io_.run_one_for(20ms);
    return done();
  }

  FakeAniListServer server_;
  // The vault starts out holding kToken; a test can clear it to stand for lost credentials.
  std::shared_ptr<MemoryCredentialVault> vault_ = std::make_shared<MemoryCredentialVault>(kToken);
  anilist_progress::AnimeProgressSyncHandle handle_;
  VirtualTime time_;
  std::vector<std::string> episodes_;
};

// --- sync mode

TEST_F(AniListProgressTest, TheModeIsReadSavedAndKeptDuringADisconnect) {
  // With nothing saved yet, the mode reads as askFirst.
  EXPECT_EQ(resolved(call("get_anilist_progress_sync_mode")), "askFirst");
  EXPECT_EQ(resolved(call("save_anilist_progress_sync_mode", {{"mode", "never"}})), "never");
  // Mode names are exact camelCase: snake_case, capitalised and empty values are rejected as
  // invalid arguments.
  for (const char* bad : {"ask_first", "Automatic", ""})
    EXPECT_NE(rejected(call("save_anilist_progress_sync_mode", {{"mode", bad}})).find("invalid args `mode`"),
              std::string::npos);
  EXPECT_EQ(resolved(call("get_anilist_progress_sync_mode")), "never");
  handle_.anilist_connection_generation->store(1);
  // Generation 1, as in the other disconnect tests, stands for a disconnect under way. The save
  // keeps the stored mode and answers with it, and only applies again once the generation is 2.
  EXPECT_EQ(resolved(call("save_anilist_progress_sync_mode", {{"mode", "automatic"}})), "never");
  handle_.anilist_connection_generation->store(2);
  EXPECT_EQ(resolved(call("save_anilist_progress_sync_mode", {{"mode", "automatic"}})), "automatic");
  // From the companion window the command is refused outright.
  EXPECT_EQ(rejected(call("get_anilist_progress_sync_mode", Json::object(), testing::kCompanion)),
            "COMMAND_UNAVAILABLE:This command is unavailable from this window.");
}

// --- the episode progress actions

TEST_F(AniListProgressTest, MarkWatchedWaitsForTheChoiceThenSendNowSyncs) {
  // The command marks episode 2; its completion is recorded with the manual reason.
  Json marked = page("mark_episode_watched", episodes_[1]);
  EXPECT_EQ(sync_text(marked), "needsConfirmation|AniList progress is waiting for your choice.");
  EXPECT_EQ(marked["animeLink"]["completion"]["completionReason"], "manual");
  run_for(300ms);
  EXPECT_TRUE(server_.requests().empty());  // ask first: the pass sends nothing

  // Sending now works even in ask-first mode. Progress 2 of 28 gives CURRENT, not COMPLETED.
  Json sent = page("retry_episode_anilist_progress", episodes_[1]);
  EXPECT_EQ(sync_text(sent), "synced|AniList progress is synced.");
  EXPECT_EQ(server_.list_entry(154587, kViewer)->at("progress"), 2);
  EXPECT_EQ(server_.list_entry(154587, kViewer)->at("status"), "CURRENT");
  // The stored state is the entry as the save returned it: a new entry with no score, stored as
  // 0.0, and no dates.
  EXPECT_EQ(rows("SELECT remote_state_json FROM anime_provider_progress_outbox"),
            std::vector<std::string>{R"({"completedOn":null,"progress":2,"repeat":0,"score":0.0,"startedOn":null,)"
                                     R"("status":"current"})"});
  // Marked again: the completion stands, nothing new is queued.
  EXPECT_EQ(sync_text(page("mark_episode_watched", episodes_[1])), "synced|AniList progress is synced.");
  EXPECT_EQ(outbox().size(), 1u);
}

TEST_F(AniListProgressTest, SendNowSettlesByTheRemoteEntry) {
  struct Case {
    const char* name;
    std::optional<OJson> remote;
    std::optional<FakeResponse> save;
    const char* shown;
    std::string stored;  // status|last_error|next_attempt_at (seconds after the send)|attempt_count
    std::size_t requests;  // viewer included
  };
  // Each case sends episode 2 against a set remote entry. At or above 2 (CURRENT 8, COMPLETED 2)
  // the row is satisfied after the viewer and list requests. PAUSED needs the learner's decision.
  // Behind, the four requests are viewer, list state, details and the save. A save answering below
  // 2 fails for 900 seconds, and a 502 fails for 60, the first back-off step.
  const Case cases[] = {
      {"ahead", entry("CURRENT", 8), std::nullopt, "ahead|AniList already has this progress or higher.",
       "satisfied|-|-|0", 2},
      {"completed at the same episode", entry("COMPLETED", 2), std::nullopt,
       "ahead|AniList already has this progress or higher.", "satisfied|-|-|0", 2},
      {"paused", entry("PAUSED", 9), std::nullopt, "needsConfirmation|AniList progress needs your decision.",
       "needs_user_action|remote list entry is paused, dropped, or repeating|-|0", 2},
      {"behind", entry("CURRENT", 1), std::nullopt, "synced|AniList progress is synced.", "submitted|-|-|1", 4},
      {"save answers less", entry("CURRENT", 1), graphql_answer({{"data", {{"SaveMediaListEntry", entry("CURRENT", 1)}}}}),
       "failed|AniList progress sync will retry later.",
       "failed|remote progress response was below local progress|+900|1", 4},
      {"save unavailable", entry("PLANNING", 0), FakeResponse{.status = 502, .body = "Bad Gateway"},
       "failed|AniList progress sync will retry later.", "failed|AniList progress sync unavailable|+60|1", 4},
  };
  for (const auto& c : cases) {
    server_.set_list_entry(154587, kViewer, *c.remote);
    if (c.save) server_.script(AniListOperation::SaveProgress, *c.save);
    // Each case starts from a fresh completion, so the newest row is always the one this case
    // created.
    mark_anew(episodes_[1]);
    const auto before = server_.requests().size();
    EXPECT_EQ(sync_text(page("retry_episode_anilist_progress", episodes_[1])), c.shown) << c.name;
    std::string expected = c.stored;
    // A "+N" field becomes the RFC 3339 time N seconds after now; the manual clock does not move
    // during the send, so now is the send time.
    if (auto plus = expected.find("|+"); plus != std::string::npos) {
      const auto end = expected.find('|', plus + 1);
      const auto seconds = std::stoi(expected.substr(plus + 2, end - plus - 2));
      expected.replace(plus + 1, end - plus - 1, format_rfc3339(clock_->now() + std::chrono::seconds(seconds)));
    }
    EXPECT_EQ(newest_row(), expected) << c.name;
    EXPECT_EQ(server_.requests().size() - before, c.requests) << c.name;
  }
}

TEST_F(AniListProgressTest, SendNowRefusalsAndSkipAndUndo) {
  // Episode 1 has no open row yet, so there is nothing to send.
  EXPECT_EQ(rejected(call("retry_episode_anilist_progress", {{"episodeId", episodes_[0]}})),
            "Yarno could not complete that local action.");  // no open row
  page("mark_episode_watched", episodes_[0]);

  // With no stored token, the send is refused with an authorization error.
  vault_->set_stored(std::nullopt);
  EXPECT_EQ(rejected(call("retry_episode_anilist_progress", {{"episodeId", episodes_[0]}})),
            "ANILIST_AUTHORIZATION:AniList did not accept the saved connection.");
  vault_->set_stored(kToken);
  // A 429 with no Retry-After gives the default 60-second cooldown. It is recorded on the row
  // while attempt_count stays 0, so a rate limit does not count as an attempt.
  server_.script(AniListOperation::Viewer, FakeResponse{.status = 429, .headers = {{"X-RateLimit-Remaining", "0"}},
                                                        .body = R"({"errors":[{"message":"Too Many Requests."}]})"});
  EXPECT_EQ(rejected(call("retry_episode_anilist_progress", {{"episodeId", episodes_[0]}})),
            "ANILIST_RATE_LIMITED:AniList asked Yarno to wait before trying again.");
  const std::string cooled = format_rfc3339(clock_->now() + 60s);
  EXPECT_EQ(outbox(), std::vector<std::string>{"pending|AniList rate limited progress sync|" + cooled + "|0"});
  // While the cooldown lasts, sending now does nothing.
  const auto asked = server_.requests().size();
  // The stored cooldown makes sending now return the waiting state without making a single
  // request.
  EXPECT_EQ(sync_text(page("retry_episode_anilist_progress", episodes_[0])),
            "needsConfirmation|AniList progress is waiting for your choice.");
  EXPECT_EQ(server_.requests().size(), asked);

  EXPECT_EQ(sync_text(page("skip_episode_anilist_progress", episodes_[0])), "synced|AniList progress sync was skipped.");
  // Skipping a second time gives the same result as the first.
  EXPECT_EQ(sync_text(page("skip_episode_anilist_progress", episodes_[0])), "synced|AniList progress sync was skipped.");

  // Marking episode 3 and undoing it removes both the completion and its sync block; a second undo
  // then has nothing left to undo and is rejected.
  page("mark_episode_watched", episodes_[2]);
  Json undone = page("undo_last_episode_completion", episodes_[2]);
  EXPECT_TRUE(undone["animeLink"]["completion"].is_null());
  EXPECT_TRUE(undone["animeLink"]["progressSync"].is_null());
  EXPECT_EQ(rejected(call("undo_last_episode_completion", {{"episodeId", episodes_[2]}})),
            "Yarno could not complete that local action.");
}

TEST_F(AniListProgressTest, ADisconnectUnderWayRecordsTheCompletionWithoutARow) {
  // Generation 3 marks a disconnect under way. The completion is still recorded, but no outbox row
  // is queued and the page shows no sync block.
  handle_.anilist_connection_generation->store(3);
  Json marked = page("mark_episode_watched", episodes_[0]);
  EXPECT_FALSE(marked["animeLink"]["completion"].is_null());
  EXPECT_TRUE(marked["animeLink"]["progressSync"].is_null());
  EXPECT_TRUE(outbox().empty());
}

// --- the reconcile across concurrent changes

class ReconcileRaceTest : public AniListProgressTest {
 protected:
  // Marks episode 2 in ask-first mode and loads its pending row. If that fails, the EXPECT records
  // it and a blank record is returned.
  database::AnimeProgressOutboxRecord open_row() {
    page("mark_episode_watched", episodes_[1]);
    auto row = database::anime_provider_progress_outbox_for_immersion_episode(db(), "anilist", episodes_[1]);
    EXPECT_TRUE(row.ok() && row->has_value());
    return row.ok() && *row ? **row : database::AnimeProgressOutboxRecord{};
  }
  // Starts one reconcile of an engine pass; `done` turns true when it returns.
  void start(database::AnimeProgressOutboxRecord row, bool* done) {
    // The context holds the generation counter and the lock, plus the generation read now, so the
    // reconcile can notice a generation change while it runs.
    anilist_progress::AnimeProgressMutationContext context{handle_.anilist_connection_generation, handle_.anilist_sync_lock,
                                                           handle_.anilist_connection_generation->load(), true};
    asio::co_spawn(io_, run(handle_, std::move(row), std::move(context), done), asio::detached);
  }
  static asio::awaitable<void> run(anilist_progress::AnimeProgressSyncHandle handle,
                                   database::AnimeProgressOutboxRecord row,
                                   anilist_progress::AnimeProgressMutationContext context, bool* done) {
    // The reconcile gets the fixed token and viewer id directly, so unlike an engine pass it makes
    // no viewer request.
    auto reconcile = anilist_progress::reconcile_anilist_progress_entry_inner(handle.anilist, kToken, std::move(row),
                                                                              std::move(context), handle.store(), kViewer);
    co_await std::move(reconcile);
    *done = true;
  }
};

TEST_F(ReconcileRaceTest, ADisconnectDuringTheListRequestLeavesTheRowAlone) {
  auto row = open_row();
  const auto before = outbox();
  set_mode(database::AniListProgressSyncMode::Automatic);
  // The list request is scripted to fail and is also held at the server, so the generation can
  // change while the request is in flight.
  server_.script(AniListOperation::ListState, FakeResponse{.status = 503, .body = "unavailable"});
  server_.hold(AniListOperation::ListState);
  bool done = false;
  start(row, &done);
  // Wait until the reconcile's list request is actually parked at the server.
  ASSERT_TRUE(run_until([&] { return server_.wait_until_held(10ms); }));
  handle_.anilist_connection_generation->store(1);  // a disconnect begins
  server_.release();
  ASSERT_TRUE(run_until([&] { return done; }));
  EXPECT_EQ(outbox(), before);  // not even the failed request is recorded
}

TEST_F(ReconcileRaceTest, ASwitchAwayFromAutomaticBeforeTheSaveSendsNothing) {
  auto row = open_row();
  set_mode(database::AniListProgressSyncMode::Automatic);
  // The reconcile is held at the details request, after reading the list but before any save.
  server_.hold(AniListOperation::Details);
  bool done = false;
  start(row, &done);
  ASSERT_TRUE(run_until([&] { return server_.wait_until_held(10ms); }));
  set_mode(database::AniListProgressSyncMode::AskFirst);
  server_.release();
  ASSERT_TRUE(run_until([&] { return done; }));
  // The reconcile finds the mode is no longer Automatic and saves nothing; the row stays pending,
  // with no error and no attempt.
  EXPECT_EQ(server_.count(AniListOperation::SaveProgress), 0u);
  EXPECT_EQ(newest_row(), "pending|-|-|0");
}

TEST_F(ReconcileRaceTest, TwoReconcilesOfOneRowSendOneSave) {
  auto row = open_row();
  set_mode(database::AniListProgressSyncMode::Automatic);
  auto held = handle_.anilist_sync_lock->try_lock();  // both wait at the lock with the same snapshot
  ASSERT_TRUE(held.has_value());
  bool first = false, second = false;
  start(row, &first);
  start(row, &second);
  // Both reconciles have passed the list and details requests before either can take the lock.
  ASSERT_TRUE(run_until([&] { return server_.count(AniListOperation::Details) == 2; }));
  // This gives both reconciles time to reach the held lock before it is released.
  run_for(200ms);
  held->release();
  ASSERT_TRUE(run_until([&] { return first && second; }));
  // Only one save is sent: the second reconcile finds the row no longer matching the snapshot it
  // began with, since the first has moved it to submitted with attempt_count 1.
  EXPECT_EQ(server_.count(AniListOperation::SaveProgress), 1u);
  EXPECT_EQ(newest_row(), "submitted|-|-|1");
}

// --- the reconcile's outcomes, one row each

OJson node_with(const char* format, std::optional<int> episodes) {
  OJson node = frieren_node();
  node["format"] = format;
  // A missing count becomes JSON null, which stands for an unknown episode count.
  node["episodes"] = episodes ? OJson(*episodes) : OJson(nullptr);
  return node;
}

TEST_F(ReconcileRaceTest, EveryOutcomeLeavesItsStatusErrorStateRetryAndAttemptCount) {
  struct Case {
    std::string name;
    std::string number;
    std::string kind;
    OJson media;
    std::optional<OJson> remote;                   // the list entry before; none: no entry
    std::optional<std::pair<AniListOperation, FakeResponse>> scripted;
    std::string row;                               // status|last_error|next attempt (+seconds)|attempts
    std::string remote_state;                      // remote_state_json, "-" for NULL
    std::size_t requests;
  };
  // After a save with no prior entry, the stored state is that of a new entry: score 0.0 and no
  // dates.
  const std::string current2 =
      R"({"completedOn":null,"progress":2,"repeat":0,"score":0.0,"startedOn":null,"status":"current"})";
  // This fragment is shared by every state built from entry(): the score of 85 widened to 85.0 and
  // the 2023-10-01 start date.
  const std::string started = R"("repeat":0,"score":85.0,"startedOn":{"day":1,"month":10,"year":2023},)";
  // Builds the full stored JSON for a progress and status around the shared fragment, with the
  // keys in sorted order.
  auto state = [&](int progress, const char* status) {
    return R"({"completedOn":null,"progress":)" + std::to_string(progress) + "," + started + R"("status":")" +
           status + R"("})";
  };
  // A Retry-After of 90 sets the failed row's next attempt 90 seconds on.
  FakeResponse limited{.status = 429, .headers = {{"Retry-After", "90"}}, .body = "{}"};
  // Request counts trace how far the reconcile goes: 1 when the list alone decides, 2 when details
  // are also needed, 3 when a save follows, and 0 when the row is refused before any request.
  // remote_state is "-" when no list state was read.
  const std::vector<Case> cases = {
      {"no list entry: a save of CURRENT", "2", "regular", frieren_node(), std::nullopt, std::nullopt,
       "submitted|-|-|1", current2, 3},
      {"PLANNING at 0: a save", "2", "regular", frieren_node(), entry("PLANNING", 0), std::nullopt,
       "submitted|-|-|1", state(2, "current"), 3},
      {"CURRENT 8 is ahead of 7: left alone", "7", "regular", frieren_node(), entry("CURRENT", 8), std::nullopt,
       "satisfied|-|-|0", state(8, "current"), 1},
      {"COMPLETED 7 at 7: left alone", "7", "regular", frieren_node(), entry("COMPLETED", 7), std::nullopt,
       "satisfied|-|-|0", state(7, "completed"), 1},
      {"COMPLETED 5 behind 7: saved as COMPLETED", "7", "regular", frieren_node(), entry("COMPLETED", 5),
       std::nullopt, "submitted|-|-|1", state(7, "completed"), 3},
      {"CURRENT 7 at 7 of 12: left alone", "7", "regular", node_with("TV", 12), entry("CURRENT", 7), std::nullopt,
       "satisfied|-|-|0", state(7, "current"), 2},
      {"CURRENT 12 at 12 of 12: saved as COMPLETED", "12", "regular", node_with("TV", 12), entry("CURRENT", 12),
       std::nullopt, "submitted|-|-|1", state(12, "completed"), 3},
      {"PAUSED ahead: left to the learner", "7", "regular", frieren_node(), entry("PAUSED", 9), std::nullopt,
       "needs_user_action|remote list entry is paused, dropped, or repeating|-|0", state(9, "paused"), 1},
      {"DROPPED: left to the learner", "7", "regular", frieren_node(), entry("DROPPED", 3), std::nullopt,
       "needs_user_action|remote list entry is paused, dropped, or repeating|-|0", state(3, "dropped"), 1},
      {"REPEATING: left to the learner", "7", "regular", frieren_node(), entry("REPEATING", 3), std::nullopt,
       "needs_user_action|remote list entry is paused, dropped, or repeating|-|0", state(3, "repeating"), 1},
      {"a special: no request", "2", "special", frieren_node(), entry("CURRENT", 1), std::nullopt,
       "needs_user_action|special episodes need a user decision before AniList sync|-|0", "-", 0},
      {"episode 100000 is a progress value", "100000", "regular", node_with("TV", std::nullopt), entry("CURRENT", 1),
       std::nullopt, "submitted|-|-|1", state(100000, "current"), 3},
      {"a movie with no episode count: COMPLETED", "1", "movie", node_with("MOVIE", std::nullopt),
       entry("PLANNING", 0), std::nullopt, "submitted|-|-|1", state(1, "completed"), 3},
      {"a movie of one episode: COMPLETED", "1", "movie", node_with("MOVIE", 1), entry("PLANNING", 0), std::nullopt,
       "submitted|-|-|1", state(1, "completed"), 3},
      {"a movie row of a TV series: left to the learner", "1", "movie", node_with("TV", 12), entry("PLANNING", 0),
       std::nullopt, "needs_user_action|movie progress needs a user decision before AniList sync|-|0",
       state(0, "planning"), 2},
      {"a movie of two episodes: left to the learner", "1", "movie", node_with("MOVIE", 2), entry("PLANNING", 0),
       std::nullopt, "needs_user_action|movie progress needs a user decision before AniList sync|-|0",
       state(0, "planning"), 2},
      {"a save answering less than sent: failed, 15 minutes", "7", "regular", frieren_node(), entry("CURRENT", 3),
       std::pair{AniListOperation::SaveProgress, graphql_answer({{"data", {{"SaveMediaListEntry", entry("CURRENT", 6)}}}})},
       "failed|remote progress response was below local progress|+900|1", state(6, "current"), 3},
      {"a rate-limited list request: failed, after its retry-after", "7", "regular", frieren_node(),
       entry("CURRENT", 3), std::pair{AniListOperation::ListState, limited},
       "failed|AniList rate limited progress sync|+90|1", "-", 1},
  };
  // Each bad number is refused before any request and leaves no remote state.
  std::vector<Case> all = cases;
  // ("07" and "+7" never reach a row: the catalogue refuses them as episode numbers.)
  for (const char* number : {"7.5", "0", "100001"})
    all.push_back({std::string("episode number ") + number, number, "regular", frieren_node(), entry("CURRENT", 1),
                   std::nullopt,
                   "needs_user_action|episode number is not an aggregate AniList progress value|-|0", "-", 0});

  for (const Case& c : all) {
    mark_anew(episodes_[1]);
    // The pending row's number and kind are rewritten in the database, so a case can use numbers
    // the three imported episodes do not have.
    exec("UPDATE anime_provider_progress_outbox SET episode_number='" + c.number + "', episode_kind='" + c.kind +
         "' WHERE status='pending'");
    // The row is reloaded after the update, so the reconcile sees the edited number and kind.
    auto loaded = database::anime_provider_progress_outbox_for_immersion_episode(db(), "anilist", episodes_[1]);
    ASSERT_TRUE(loaded.ok() && loaded->has_value()) << c.name;
    server_.set_media(154587, c.media);
    if (c.remote) server_.set_list_entry(154587, kViewer, *c.remote);
    if (c.scripted) server_.script(c.scripted->first, c.scripted->second);
    const std::size_t before = server_.requests().size();
    const UtcTime began = clock_->now();

    bool done = false;
    // Generation 0 matches the counter, which this test never changes, so no disconnect is seen.
    anilist_progress::AnimeProgressMutationContext context{handle_.anilist_connection_generation,
                                                           handle_.anilist_sync_lock, 0, false};
    asio::co_spawn(io_, run(handle_, **loaded, std::move(context), &done), asio::detached);
    ASSERT_TRUE(run_until([&] { return done; })) << c.name;

    std::string expected = c.row;
    if (auto plus = expected.find("|+"); plus != std::string::npos) {
      auto end = expected.find('|', plus + 1);
      auto seconds = std::stoi(expected.substr(plus + 2, end - plus - 2));
      // began is read before the reconcile, and the manual clock does not move while it runs.
      expected.replace(plus + 1, end - plus - 1, format_rfc3339(began + std::chrono::seconds(seconds)));
    }
    EXPECT_EQ(newest_row(), expected) << c.name;
    auto stored = rows("SELECT coalesce(remote_state_json,'-') FROM anime_provider_progress_outbox "
                       "ORDER BY created_at DESC LIMIT 1");
    EXPECT_EQ(stored, std::vector<std::string>{c.remote_state}) << c.name;
    EXPECT_EQ(server_.requests().size() - before, c.requests) << c.name;
  }
}

// --- the engine

TEST_F(AniListProgressTest, AnAutomaticPassSendsEveryDueRowAfterOneViewerRequest) {
  // Three rows are queued in ask-first mode; after the switch to Automatic, a single pass sends
  // all three, needs only one viewer request, and leaves progress at 3.
  mark_all();
  set_mode(database::AniListProgressSyncMode::Automatic);
  anilist_progress::spawn_anilist_progress_sync_handle(handle_);
  ASSERT_TRUE(run_until([&] { return rows("SELECT uid FROM anime_provider_progress_outbox WHERE status='submitted'").size() == 3; }));
  EXPECT_EQ(server_.count(AniListOperation::Viewer), 1u);
  EXPECT_EQ(server_.count(AniListOperation::SaveProgress), 3u);
  EXPECT_EQ(server_.list_entry(154587, kViewer)->at("progress"), 3);
}

TEST_F(AniListProgressTest, RequestsDuringAPassGiveExactlyOneMorePass) {
  page("mark_episode_watched", episodes_[0]);
  set_mode(database::AniListProgressSyncMode::Automatic);
  // Holding the viewer request keeps the first pass running while five more passes are requested.
  server_.hold(AniListOperation::Viewer);
  anilist_progress::spawn_anilist_progress_sync_handle(handle_);
  ASSERT_TRUE(run_until([&] { return server_.wait_until_held(10ms); }));
  // While a pass is running, each of these requests only marks that another pass is needed.
  for (int i = 0; i < 5; ++i) anilist_progress::spawn_anilist_progress_sync_handle(handle_);
  run_for(200ms);
  server_.release();
  // Wait until the first pass and the one extra pass have both finished.
  ASSERT_TRUE(run_until([&] { return !handle_.anilist_sync_running->load(); }));
  run_for(300ms);
  // The second pass finds nothing due and sends nothing but looks up the next retry.
  EXPECT_EQ(server_.count(AniListOperation::Viewer), 1u);
  // The extra pass cleared the rerun flag, so no third pass follows.
  EXPECT_FALSE(handle_.anilist_sync_rerun->load());

  // The gap between the last swap and clearing the running flag loses no request.
  handle_.anilist_sync_running->store(false);
  handle_.anilist_sync_rerun->store(true);
  // Every row is made due again, so the pass started next has something to send and makes a second
  // viewer request.
  exec("UPDATE anime_provider_progress_outbox SET status='pending'");
  anilist_progress::spawn_anilist_progress_sync_handle(handle_);
  ASSERT_TRUE(run_until([&] { return server_.count(AniListOperation::Viewer) == 2; }));
}

TEST_F(AniListProgressTest, AskFirstSendsNothing) {
  mark_all();
  anilist_progress::spawn_anilist_progress_sync_handle(handle_);
  run_for(300ms);
  // In ask-first mode a pass sends no request and asks for no sleep.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(time_.asked.empty());
}

TEST_F(AniListProgressTest, ARateLimitedViewerCoolsDownAndPassesAgainLater) {
  struct Case {
    std::optional<const char*> retry_after;
    std::int64_t delay;
  };
  set_mode(database::AniListProgressSyncMode::Automatic);
  // The cases match the rules test: a Retry-After of 120 gives 120, 0 gives 1, 999999 is capped at
  // 21600, and a missing header gives 60.
  for (const Case& c : {Case{"120", 120}, Case{"0", 1}, Case{"999999", 21600}, Case{std::nullopt, 60}}) {
    // Clearing the stored cooldowns lets each case start without the previous case's wait.
    exec("DELETE FROM anime_provider_progress_cooldowns");
    // A null entry means the series is not on the viewer's list yet, so the retry ends in a save.
    server_.set_list_entry(154587, kViewer, OJson());  // not on the list yet
    time_.asked.clear();
    FakeResponse limited{.status = 429, .body = R"({"errors":[{"message":"Too Many Requests.","status":429}]})"};
    if (c.retry_after) limited.headers = {{"Retry-After", *c.retry_after}};
    server_.script(AniListOperation::Viewer, limited);
    mark_anew(episodes_[0]);
    const std::string until = format_rfc3339(clock_->now() + std::chrono::seconds(c.delay));
    // The pass started by the mark stores the cooldown, then asks to sleep through it.
    run_until([&] { return !time_.asked.empty(); });
    EXPECT_EQ(newest_row(), "pending|AniList rate limited progress sync|" + until + "|0") << c.delay;
    EXPECT_EQ(rows("SELECT next_attempt_at FROM anime_provider_progress_cooldowns"), std::vector<std::string>{until});
    ASSERT_FALSE(time_.asked.empty());
    EXPECT_EQ(time_.asked.back(), c.delay);
    // Advancing by exactly the delay reaches the sleeper's wake time, which is enough to wake it.
    time_.advance(std::chrono::seconds(c.delay));
    // The extra output shows the clock, the sleepers and the viewer count if the retry never
    // arrives.
    ASSERT_TRUE(run_until([&] { return newest_row().starts_with("submitted"); }))
        << c.delay << " " << newest_row() << " asked " << time_.asked.size() << " sleepers " << time_.sleepers.size()
        << " now " << format_rfc3339(clock_->now()) << " viewer " << server_.count(AniListOperation::Viewer);
  }
}

TEST_F(AniListProgressTest, OnlyTheEarliestDelayedPassRuns) {
  page("mark_episode_watched", episodes_[0]);
  set_mode(database::AniListProgressSyncMode::Automatic);
  // The 600-second pass sleeps first; at 300 the earlier pass also sleeps, while at 900 nothing is
  // asked, because a pass due sooner is already pending.
  anilist_progress::spawn_delayed_anilist_progress_sync_handle(handle_, 600);
  anilist_progress::spawn_delayed_anilist_progress_sync_handle(handle_, 300);
  anilist_progress::spawn_delayed_anilist_progress_sync_handle(handle_, 900);  // later than the pending one: nothing
  run_until([&] { return time_.asked.size() >= 2; });
  run_for(200ms);
  EXPECT_EQ(time_.asked, (std::vector<std::int64_t>{600, 300}));
  time_.advance(299s);
  run_for(200ms);
  // At 299 seconds the 300-second sleeper is still waiting.
  EXPECT_EQ(server_.count(AniListOperation::Viewer), 0u);
  time_.advance(1s);
  ASSERT_TRUE(run_until([&] { return server_.count(AniListOperation::Viewer) == 1; }));
  // This reaches 600 seconds and wakes the first sleeper too, yet no second viewer request
  // follows.
  time_.advance(300s);
  run_for(300ms);
  EXPECT_EQ(server_.count(AniListOperation::Viewer), 1u);
}

TEST_F(AniListProgressTest, AnUnreachableAniListIsTriedAgainAfterFiveMinutes) {
  page("mark_episode_watched", episodes_[0]);
  set_mode(database::AniListProgressSyncMode::Automatic);
  server_.script(AniListOperation::Viewer, FakeResponse{.status = 503, .body = "Service Unavailable"});
  anilist_progress::spawn_anilist_progress_sync_handle(handle_);
  run_until([&] { return !time_.asked.empty(); });
  run_for(200ms);
  // A 503 from the viewer asks for a 300-second sleep and leaves the row untouched, with no error,
  // no next attempt and no attempt counted.
  EXPECT_EQ(time_.asked, std::vector<std::int64_t>{300});
  EXPECT_TRUE(outbox()[0].starts_with("pending|-|-|0"));
  time_.advance(300s);
  ASSERT_TRUE(run_until([&] { return outbox()[0].starts_with("submitted"); }));
}

}  // namespace
}  // namespace yarno::app
