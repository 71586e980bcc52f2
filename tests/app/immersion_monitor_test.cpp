// The immersion monitor with a scripted player: which ticks record, when a new segment opens,
// the episode context of the launch, the 43,200-tick limit, and whether the learner counts as
// immersed.

#include "app/immersion_monitor.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "database/study_time.hpp"
#include "../database/watching_support.hpp"

namespace yarno::app {
namespace {

// A player that answers a script of polls, then reports no session.
class ScriptedPlayer final : public ImmersionPlayer {
 public:
  // An empty script answers nullopt, which the loop takes as the player being gone.
  std::optional<ImmersionPoll> poll() override {
    if (script.empty()) return std::nullopt;
    ImmersionPoll next = script.front();
    script.pop_front();
    return next;
  }
  // Polls never consult this flag; only immersion_is_active reads it in these tests.
  bool is_playing() override { return playing; }
  void add(const std::string& session, bool is_playing, int ticks) {
    // Appends `ticks` identical polls for one session with one playing state.
    for (int i = 0; i < ticks; ++i) script.push_back({session, is_playing});
  }
  std::deque<ImmersionPoll> script;
  bool playing = false;
};

// The two ids differ only in their last character and must both parse, since Uuid::parse is
// dereferenced on them.
const std::string kSessionA = "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e";
const std::string kSessionB = "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8f";

class ImmersionMonitorTest : public database::testing::WatchingTest {
 protected:
  void SetUp() override {
    WatchingTest::SetUp();
    handles_.player = player_;
    handles_.context = context_;
    handles_.database = database_;
    handles_.running = running_;
    handles_.clock = clock_;
    // Each pause is one second of the test's clock; the record times show the ticks.
    handles_.pause = [this] { clock_->advance(std::chrono::seconds(1)); };
  }
  // "start-end" per immersion segment in seconds from the first tick.
  std::vector<std::string> segments() {
    std::vector<std::string> out;
    // Joins both times with '|' in SQL, splits at the bar, and takes whole seconds from at(0).
    for (const auto& row : rows("SELECT started_at||'|'||last_active_at FROM study_time_segments ORDER BY started_at")) {
      auto bar = row.find('|');
      auto start = parse_rfc3339(row.substr(0, bar)).value() - database::testing::at(0);
      auto last = parse_rfc3339(row.substr(bar + 1)).value() - database::testing::at(0);
      out.push_back(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(start).count()) + "-" +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(last).count()));
    }
    return out;
  }
  void run() {
    // Set before the loop because the loop is expected to clear it on exit.
    running_->store(true);
    run_immersion_loop(handles_);
    EXPECT_FALSE(running_->load());
  }

  std::shared_ptr<ScriptedPlayer> player_ = std::make_shared<ScriptedPlayer>();
  std::shared_ptr<ImmersionContextSlot> context_ = std::make_shared<ImmersionContextSlot>();
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(database::testing::at(0));
  ImmersionMonitorHandles handles_;
};

TEST_F(ImmersionMonitorTest, FortySecondsOfPlayingRecordAtTicksOneSixteenAndThirtyOneInOneSegment) {
  // Episode local_[0] is stored for session A, and its anime uid is anime_[0].
  set_active_immersion_context(*context_, *Uuid::parse(kSessionA), local_[0]);
  // Tick n happens at second n-1, and records come every 15 playing ticks: tick 1 at 0, tick 16 at
  // 15 and tick 31 at 30. Ticks 32 to 40 stay below the next record at tick 46, so the segment is
  // 0-30.
  player_->add(kSessionA, true, 40);
  run();
  EXPECT_EQ(segments(), (std::vector<std::string>{"0-30"}));
  EXPECT_EQ(rows("SELECT anime_episode_uid FROM study_time_segment_anime_context"), (std::vector<std::string>{anime_[0]}));
}

TEST_F(ImmersionMonitorTest, APauseOrANewSessionOpensAnotherSegment) {
  struct Case {
    const char* name;
    std::function<void(ScriptedPlayer&)> script;
    std::vector<std::string> expected;
  };
  // First case: tick 1 records at 0; ticks 11 to 15 are paused; tick 16 plays at 15 and opens a
  // new segment. Second: ticks 1 and 2 load, tick 3 records at 2 and tick 18 at 17. Third: session
  // B's first tick, tick 6, opens a segment at 5.
  const Case cases[] = {
      {"paused for five seconds",
       [](ScriptedPlayer& p) {
         p.add(kSessionA, true, 10);
         p.add(kSessionA, false, 5);
         p.add(kSessionA, true, 3);
       },
       {"0-0", "15-15"}},
      {"loading first, playing from the third tick",
       [](ScriptedPlayer& p) {
         p.add(kSessionA, false, 2);
         p.add(kSessionA, true, 20);
       },
       {"2-17"}},
      {"a second launch without the loop ending",
       [](ScriptedPlayer& p) {
         p.add(kSessionA, true, 5);
         p.add(kSessionB, true, 5);
       },
       {"0-0", "5-5"}},
  };
  for (const Case& c : cases) {
    // Each case clears stored segments and outbox rows and resets the clock, so every script
    // starts at second 0.
    exec("DELETE FROM study_time_outbox");
    exec("DELETE FROM study_time_segments");
    clock_->set(database::testing::at(0));
    c.script(*player_);
    run();
    EXPECT_EQ(segments(), c.expected) << c.name;
  }
}

TEST_F(ImmersionMonitorTest, TheContextFollowsTheSessionItWasStoredFor) {
  set_active_immersion_context(*context_, *Uuid::parse(kSessionA), local_[0]);
  player_->add(kSessionA, true, 2);
  // Session B gets its own segment but no context row, because the stored context belongs to
  // session A.
  player_->add(kSessionB, true, 2);  // launched, but its launcher has not stored its context yet
  run();
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_segments"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_segment_anime_context"), (std::vector<std::string>{"1"}));
  // The lookup answers only for the session the context was stored with.
  EXPECT_EQ(active_immersion_episode_for_session(*context_, kSessionA), local_[0]);
  EXPECT_EQ(active_immersion_episode_for_session(*context_, kSessionB), std::nullopt);
}

TEST_F(ImmersionMonitorTest, TheLoopEndsAfterTwelveHoursOfPlayingNotCountingPauses) {
  player_->add(kSessionA, false, 100);
  // Forty-three thousand two hundred one-second ticks make twelve hours. The 100 paused ticks
  // before them do not count, so the loop stops with exactly the last 50 polls unread.
  player_->add(kSessionA, true, 43'200);
  player_->add(kSessionA, true, 50);
  run();
  EXPECT_EQ(player_->script.size(), 50u);
  // The whole uninterrupted run stays a single segment.
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_segments"), (std::vector<std::string>{"1"}));

  // A launch when the session is already gone ends at once and clears the flag.
  player_->script.clear();
  // The empty script makes the first poll answer nullopt, so no segment is added, and run() checks
  // that the flag was cleared.
  run();
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_segments"), (std::vector<std::string>{"1"}));
}

TEST_F(ImmersionMonitorTest, ImmersedWhileAStudyIsHeldOrThePlayerRuns) {
  StudySlot study;
  EXPECT_FALSE(immersion_is_active(*player_, study));
  player_->playing = true;
  // A player reporting playing counts even if its session is paused.
  EXPECT_TRUE(immersion_is_active(*player_, study)) << "a paused session counts";
  // Next the player is idle, and the study slot is filled through its lock with a default
  // StudyPlayback.
  player_->playing = false;
  (**study.lock()) = StudyPlayback{};
  EXPECT_TRUE(immersion_is_active(*player_, study)) << "reserved, not yet active";
}

}  // namespace
}  // namespace yarno::app
