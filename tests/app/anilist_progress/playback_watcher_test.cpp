// The playback watcher's loop over scripted player statuses and a real library: which rows a
// session leaves behind (attempt, completion, progress intent), when it stops polling, and
// whether it starts a progress pass.

#include <gtest/gtest.h>

#include "playback_watcher_support.hpp"

namespace yarno::app::anilist_progress {
namespace {

using integrations::mpv::VideoPlaybackStatus;
using testing::PlaybackWatcherTest;
using Statuses = std::vector<std::optional<VideoPlaybackStatus>>;

const Uuid kSession = *Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
const Uuid kOtherSession = *Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c");

VideoPlaybackStatus status(std::uint64_t position, std::uint64_t duration, bool playing = true) {
  VideoPlaybackStatus s;
  s.session_id = kSession;
  s.position_ms = position;
  s.duration_ms = duration;
  s.player_running = true;
  s.playing = playing;
  return s;
}

// A 20 s clip played from 0 to its end, then paused on the last frame with end of file.
Statuses played_to_end(std::uint64_t duration = 20'000) {
  Statuses out;
  for (std::uint64_t p = 0; p <= duration; p += 500) out.push_back(status(p, duration));
  auto end = status(duration + 10, duration, false);
  end.ended = true;
  out.push_back(end);
  return out;
}

struct Scripted {
  Statuses statuses;
  std::size_t reads = 0;
  std::uint64_t clock = 0;
  std::size_t pauses = 0;
};

class PlaybackWatcherLoopTest : public PlaybackWatcherTest {
 protected:
  // Runs the watcher over the statuses (each read takes the next; past the end, none).
  void watch(Scripted& scripted, std::size_t episode = 0, std::size_t anime_episode = 0) {
    PlaybackStatusSource source = [&scripted]() -> std::optional<VideoPlaybackStatus> {
      if (scripted.reads >= scripted.statuses.size()) return std::nullopt;
      return scripted.statuses[scripted.reads++];
    };
    PlaybackWatcherTiming timing{[&scripted] { return scripted.clock; },
                                 [&scripted] {
                                   scripted.clock += 500;
                                   ++scripted.pauses;
                                 }};
    record_anime_playback_until_finished(database_, source, kSession, domain::LocalEpisodeId{local_[episode]},
                                         domain::AnimeEpisodeId{anime_[anime_episode]}, handle_, timing);
  }
  // Whether the watcher handed a pass to the runtime; the pass is then run to its end.
  bool pass_started() {
    const bool started = io_.poll() > 0;
    io_.restart();
    io_.run_for(std::chrono::seconds(30));
    io_.restart();
    return started;
  }
  // A fresh library and handle.
  void fresh() {
    local_.clear();
    anime_.clear();
    SetUp();
  }
};

TEST_F(PlaybackWatcherLoopTest, SessionsLeaveTheirAttemptCompletionAndIntent) {
  struct Case {
    const char* name;
    Statuses statuses;
    std::uint64_t generation;
    std::vector<std::string> attempts;
    std::vector<std::string> completions;
    std::vector<std::string> outbox;
    bool pass;
  };
  auto replaced = played_to_end();
  auto other = status(0, 30'000);
  other.session_id = kOtherSession;
  replaced.push_back(other);
  auto exited = played_to_end();
  exited.back()->player_running = false;
  exited.push_back(status(0, 20'000));  // never read: the exited status is the last
  Statuses closed_at_half;
  for (std::uint64_t p = 0; p <= 10'000; p += 500) closed_at_half.push_back(status(p, 20'000));
  Statuses no_duration = {status(0, 0), status(500, 0), status(1000, 0)};
  for (auto& s : no_duration) s->duration_ms.reset();

  const Case cases[] = {
      {"played to the end, then closed", played_to_end(), 0, {"20000|20000|eof"}, {"eof"}, {"pending"}, true},
      {"replaced by another session", replaced, 0, {"20000|20000|eof"}, {"eof"}, {"pending"}, true},
      {"the player exited: its last status counts", exited, 0, {"20000|20000|eof"}, {"eof"}, {"pending"}, true},
      {"closed at the half", closed_at_half, 0, {"20000|10000|stopped"}, {}, {}, false},
      {"no status at the first poll", {}, 0, {"-|0|stopped"}, {}, {}, false},
      {"no duration ever", no_duration, 0, {"-|1000|stopped"}, {}, {}, false},
      {"a disconnect runs (odd generation)", played_to_end(), 3, {"20000|20000|eof"}, {"eof"}, {}, false},
  };
  for (const Case& c : cases) {
    fresh();
    handle_.anilist_connection_generation->store(c.generation);
    Scripted scripted{c.statuses};
    watch(scripted);
    EXPECT_EQ(attempts(), c.attempts) << c.name;
    EXPECT_EQ(completions(), c.completions) << c.name;
    EXPECT_EQ(outbox(), c.outbox) << c.name;
    EXPECT_EQ(pass_started(), c.pass) << c.name;
  }
}

TEST_F(PlaybackWatcherLoopTest, ItPollsEvery500MsUntilTheSessionEndsAndNoLonger) {
  Scripted scripted{played_to_end()};
  auto last = played_to_end().back();
  last->player_running = false;
  scripted.statuses.push_back(last);
  scripted.statuses.push_back(status(0, 20'000));
  watch(scripted);
  // Every read but the last is followed by one pause; the exited status ends the loop.
  EXPECT_EQ(scripted.reads, scripted.statuses.size() - 1);
  EXPECT_EQ(scripted.pauses, scripted.reads - 1);
}

TEST_F(PlaybackWatcherLoopTest, EpisodesThatAreNotLinkedAreNotFollowed) {
  Scripted scripted{played_to_end()};
  watch(scripted, 0, 1);
  EXPECT_EQ(scripted.reads, 0u);
  EXPECT_TRUE(attempts().empty());
  EXPECT_TRUE(completions().empty());
}

}  // namespace
}  // namespace yarno::app::anilist_progress
