// The pronunciation command's pieces that need no dispatcher: the single-flight gate, the
// diagnostic line (which never carries the attempt id) and the audio's IPC form.

#include <gtest/gtest.h>

#include "integrations/wanikani/commands.hpp"

namespace yarno::integrations::wanikani::commands {
namespace {

TEST(PronunciationGate, OneHolderAtATimeAndClearOnEveryWayOut) {
  auto gate = std::make_shared<PronunciationFetchGate>();
  {
    auto first = PronunciationGateGuard::try_take(gate);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(PronunciationGateGuard::try_take(gate).has_value());
    EXPECT_TRUE(gate->busy.load());
    first->release();
    EXPECT_FALSE(gate->busy.load());
    auto second = PronunciationGateGuard::try_take(gate);
    ASSERT_TRUE(second.has_value());
  }  // dropped without an explicit release
  EXPECT_FALSE(gate->busy.load());
}

TEST(PronunciationGate, TheLineNamesTheShapeOfTheIdNeverTheId) {
  std::vector<std::string> lines;
  DiagnosticSink sink = [&](std::string_view line) { lines.emplace_back(line); };
  log_pronunciation_unavailable(sink, "0190f5b2-7c1e-7a3b-9c4d-5e6f7a8b9c0d", "attempt_not_found");
  log_pronunciation_unavailable(sink, "<secret>", "attempt_not_found");
  log_pronunciation_unavailable(sink, "0190f5b2-7c1e-7a3b-9c4d-5e6f7a8b9c0d", "provider_fetch_failed",
                                "provider unavailable");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Yarno WaniKani pronunciation audio unavailable: attempt_id=uuid reason=attempt_not_found",
                       "Yarno WaniKani pronunciation audio unavailable: attempt_id=invalid reason=attempt_not_found",
                       "Yarno WaniKani pronunciation audio unavailable: attempt_id=uuid reason=provider_fetch_failed "
                       "error=provider unavailable",
                   }));
}

TEST(PronunciationGate, AudioIsItsBytesInBase64) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {std::string("ID3\xff\x00", 5), R"({"contentType":"audio/mpeg","base64":"SUQz/wA="})"},
      {std::string("ID3", 3), R"({"contentType":"audio/mpeg","base64":"SUQz"})"},
      {std::string("\xfb\xff", 2), R"({"contentType":"audio/mpeg","base64":"+/8="})"},
      {std::string(), R"({"contentType":"audio/mpeg","base64":""})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::write(pronunciation_audio_json("audio/mpeg", c.bytes)), c.text);
}

}  // namespace
}  // namespace yarno::integrations::wanikani::commands
