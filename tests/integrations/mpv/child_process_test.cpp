/*
 * Checks ChildProcess start-up failures, exit status, and the poll, wait_for and kill_and_reap
 * calls. It also checks that arguments reach the program verbatim and that an open descriptor
 * without close-on-exec does not show up in the child.
 */
#include "integrations/mpv/child_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace yarno::integrations::mpv {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcessTest, StartPollAndExitStatus) {
  // spawn gives an empty optional both when the program does not exist and when the path is a
  // folder.
  EXPECT_FALSE(ChildProcess::spawn("/nonexistent/program", {}, true).has_value());
  EXPECT_FALSE(ChildProcess::spawn("/etc", {}, true).has_value());

  const struct {
    const char* script;
    bool succeeded;
  } cases[] = {{"exit 0", true}, {"exit 3", false}, {"kill -9 $$", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto child = ChildProcess::spawn("/bin/sh", {"-c", c.script}, true);
    ASSERT_TRUE(child.has_value());
    ASSERT_TRUE(child->wait_for(10s));
    EXPECT_EQ(child->succeeded(), c.succeeded);
    // Once wait_for has seen the exit, poll keeps answering Exited.
    EXPECT_EQ(child->poll(), ChildProcess::Poll::Exited);
  }

  // exec replaces the shell with sleep, so the spawned pid is the sleeping process itself and
  // kill_and_reap reaches it directly.
  auto sleeper = ChildProcess::spawn("/bin/sh", {"-c", "exec sleep 30"}, true);
  ASSERT_TRUE(sleeper.has_value());
  EXPECT_EQ(sleeper->poll(), ChildProcess::Poll::Running);
  EXPECT_FALSE(sleeper->wait_for(50ms));
  sleeper->kill_and_reap();
  EXPECT_EQ(sleeper->poll(), ChildProcess::Poll::Exited);
  // A child that was killed is not counted as succeeded.
  EXPECT_FALSE(sleeper->succeeded());
}

TEST(ChildProcessTest, ArgumentsAreNotInterpretedAndDescriptorsDoNotLeak) {
  char path[] = "/tmp/yarno-child-XXXXXX";
  // mkstemp leaves the descriptor inheritable, so only spawn itself can keep it out of the child.
  int leaked = ::mkstemp(path);  // opened without close-on-exec
  ASSERT_GE(leaked, 0);
  // In the child, /proc/self/fd/N names the child's own descriptor N, so the path exists only if
  // the descriptor was inherited.
  const std::string fd = "/proc/self/fd/" + std::to_string(leaked);
  // "sh" becomes $0, the fd path becomes $1 and the literal becomes $2. The script succeeds only
  // if $1 is absent and $2 arrives with no command substitution or glob expansion.
  auto child = ChildProcess::spawn("/bin/sh", {"-c", "[ ! -e \"$1\" ] && [ \"$2\" = '$(touch x); *' ]", "sh", fd,
                                               "$(touch x); *"},
                                   true);
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE(child->wait_for(10s));
  EXPECT_TRUE(child->succeeded());
  ::close(leaked);
  ::unlink(path);
}

}  // namespace
}  // namespace yarno::integrations::mpv
