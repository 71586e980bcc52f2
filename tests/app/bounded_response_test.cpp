/*
 * Tests bounded_response_bytes, which collects a response body frame by frame under a byte limit.
 * The body either fits and comes back whole, or the call answers nullopt. ScriptedBody stands in
 * for a real body: it plays a queue of frames and counts each next_frame call. The counts show
 * that a declared length over the limit is refused before any read and that reading stops at the
 * first frame past the limit. Trailer frames are skipped, and an empty body answers an empty
 * string.
 */
#include <gtest/gtest.h>

#include <deque>

#include "app/bounded_response.hpp"

namespace yarno::app {
namespace {

// A body of scripted frames; counts how many frames were read.
struct ScriptedBody final : ResponseBody {
  std::optional<std::uint64_t> length;
  std::deque<std::optional<Frame>> frames;  // an empty optional in the list is a read error
  int reads = 0;

  std::optional<std::uint64_t> content_length() const override { return length; }
  // Per this stub, false reports a read error and true with a reset frame reports the end of the
  // body.
  bool next_frame(std::optional<Frame>& frame) override {
    ++reads;
    // Once the script runs out the body ends cleanly, so cases only list the frames that carry
    // meaning.
    if (frames.empty()) {
      frame.reset();
      return true;
    }
    auto next = std::move(frames.front());
    frames.pop_front();
    if (!next) return false;
    frame = std::move(next);
    return true;
  }
};

// The first Frame member marks trailers: data frames carry false and trailer frames true, and only
// data bytes count.
ResponseBody::Frame data(std::string bytes) { return {false, std::move(bytes)}; }
ResponseBody::Frame trailers() { return {true, "x-checksum: 1"}; }

TEST(BoundedResponseTest, ReadsBodiesWithinTheLimit) {
  struct Case {
    const char* what;
    std::optional<std::uint64_t> length;
    std::deque<std::optional<ResponseBody::Frame>> frames;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"declared length equal to the limit", 8, {data("abcd"), data("efgh")}, "abcdefgh"},
      {"no declared length, exactly the limit", std::nullopt, {data("abcdefgh")}, "abcdefgh"},
      {"trailers are skipped", std::nullopt, {data("ab"), trailers(), data("cd"), trailers()}, "abcd"},
      {"empty body is empty, not nothing", 0, {}, ""},
      {"growing past the limit", std::nullopt, {data("abcde"), data("fghi")}, std::nullopt},
      {"a read error", std::nullopt, {data("ab"), std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    ScriptedBody body;
    body.length = c.length;
    body.frames = c.frames;
    EXPECT_EQ(bounded_response_bytes(body, 8), c.expected) << c.what;
  }
}

TEST(BoundedResponseTest, AnOversizedDeclaredLengthIsRefusedBeforeReading) {
  ScriptedBody body;
  body.length = 9;
  body.frames = {data("abc")};
  EXPECT_EQ(bounded_response_bytes(body, 8), std::nullopt);
  // Zero reads shows that the declared 9 > 8 was refused before reading.
  EXPECT_EQ(body.reads, 0);
}

TEST(BoundedResponseTest, StopsAtTheFirstFramePastTheLimit) {
  ScriptedBody body;
  body.frames = {data("abcdefgh"), data("i"), data("never read")};
  EXPECT_EQ(bounded_response_bytes(body, 8), std::nullopt);
  // The first read fills exactly 8 bytes, the second pushes the total to 9 and stops, and the
  // third frame is never read.
  EXPECT_EQ(body.reads, 2);
}

}  // namespace
}  // namespace yarno::app
