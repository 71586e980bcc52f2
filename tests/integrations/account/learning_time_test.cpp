// The checks of a learning-time observation before anything is stored.

#include "integrations/account/learning_time.hpp"

#include <gtest/gtest.h>

namespace yarno::integrations::account {
namespace {

constexpr std::string_view kSites[] = {"https://www.youtube.com", "https://www.netflix.com"};

TEST(LearningTimeObservationTest, OnlyAnExactAllowedOriginAndAnHonestSpanPass) {
  struct Case {
    const char* name;
    std::string site;
    std::string ended;
    std::uint32_t seconds;
    std::uint8_t version = 1;
    bool valid = false;
  };
  const std::string start = "2026-03-01T10:00:00Z";
  const Case cases[] = {
      {"600 seconds", "https://www.youtube.com", "2026-03-01T10:10:00Z", 600, 1, true},
      {"Netflix", "https://www.netflix.com", "2026-03-01T10:10:00Z", 600, 1, true},
      {"a span of 600.9 s counts as 600", "https://www.youtube.com", "2026-03-01T10:10:00.900Z", 600, 1, true},
      {"active time one short", "https://www.youtube.com", "2026-03-01T10:10:00Z", 599},
      {"a span of 0", "https://www.youtube.com", start, 0},
      {"21601 seconds", "https://www.youtube.com", "2026-03-01T16:00:01Z", 21601},
      {"21600 seconds", "https://www.youtube.com", "2026-03-01T16:00:00Z", 21600, 1, true},
      {"ended before started", "https://www.youtube.com", "2026-03-01T09:50:00Z", 0},
      {"a trailing slash", "https://www.youtube.com/", "2026-03-01T10:10:00Z", 600},
      {"port 443", "https://www.youtube.com:443", "2026-03-01T10:10:00Z", 600},
      {"an upper-case host", "https://WWW.youtube.com", "2026-03-01T10:10:00Z", 600},
      {"a path", "https://www.youtube.com/watch", "2026-03-01T10:10:00Z", 600},
      {"a query", "https://www.youtube.com?v=1", "2026-03-01T10:10:00Z", 600},
      {"a fragment", "https://www.youtube.com#t", "2026-03-01T10:10:00Z", 600},
      {"a user name", "https://me@www.youtube.com", "2026-03-01T10:10:00Z", 600},
      {"plain http", "http://www.youtube.com", "2026-03-01T10:10:00Z", 600},
      {"another site", "https://www.example.com", "2026-03-01T10:10:00Z", 600},
      {"129 bytes", "https://www.youtube.com" + std::string(106, 'x'), "2026-03-01T10:10:00Z", 600},
      {"version 2", "https://www.youtube.com", "2026-03-01T10:10:00Z", 600, 2},
      {"an end that is no time", "https://www.youtube.com", "soon", 600},
  };
  for (const Case& c : cases) {
    domain::LearningTimeObservation observation{c.version, c.site, start, c.ended, c.seconds};
    EXPECT_EQ(validate_extension_observation(observation, kSites).ok(), c.valid) << c.name;
  }
}

TEST(LearningTimeObservationTest, TheArgumentIsAnObjectOrAnArrayOfFive) {
  auto object = json::parse_strict(R"({"version":1,"site":"https://www.youtube.com","startedAt":"a","endedAt":"b",)"
                                   R"("activeSeconds":5,"extra":true})");
  auto read = read_learning_time_observation(*object);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->active_seconds, 5u);
  auto array = json::parse_strict(R"([1,"https://www.youtube.com","a","b",5])");
  EXPECT_TRUE(read_learning_time_observation(*array).ok());
  for (const char* bad : {R"({"version":256,"site":"s","startedAt":"a","endedAt":"b","activeSeconds":5})",
                          R"({"version":1,"site":"s","startedAt":"a","endedAt":"b","activeSeconds":-1})",
                          R"({"version":1,"site":2,"startedAt":"a","endedAt":"b","activeSeconds":5})",
                          R"({"version":1,"site":"s","startedAt":"a","endedAt":"b"})"}) {
    EXPECT_FALSE(read_learning_time_observation(*json::parse_strict(bad)).ok()) << bad;
  }
}

}  // namespace
}  // namespace yarno::integrations::account
