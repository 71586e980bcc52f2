// Reading the study-time sync answer: every key required, segments strict, lists bounded.

#include "integrations/account/study_time_sync.hpp"

#include <gtest/gtest.h>

namespace yarno::integrations::account {
namespace {

// Builds a version-1 answer around the given changes list. `rest` replaces the hasMore pair so a
// case can drop or retype it. The trailing "extra" key is one the reader must ignore. The one
// acknowledged segment has no languageCode and no deletedAt, so the checks below see the defaults.
std::string answer(std::string changes, std::string rest = "\"hasMore\":true") {
  return "{\"version\":1,\"cursor\":7," + rest + ",\"acknowledgements\":[{\"operationId\":\"op\",\"segment\":{\"uid\":"
         "\"u\",\"activity\":\"immersion\",\"startedAt\":\"s\",\"lastActiveAt\":\"l\",\"revision\":2,\"cursor\":6}}],"
         "\"changes\":" + changes + ",\"extra\":{}}";
}

// A full answer is read first, then each broken variant must be refused as a whole rather than
// read in part.
TEST(StudyTimeSyncAnswerTest, ReadsSegmentsStrictly) {
  auto read = parse_study_time_sync_response(answer(
      "[{\"uid\":\"v\",\"activity\":\"wanikani\",\"startedAt\":\"s\",\"lastActiveAt\":\"l\",\"deletedAt\":\"d\","
      "\"revision\":3,\"cursor\":7,\"languageCode\":\"ja\",\"device\":\"x\"}]"));
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->has_more);
  ASSERT_EQ(read->acknowledgements.size(), 1u);
  EXPECT_EQ(read->acknowledgements[0].second.language_code, "ja") << "a missing language reads as ja";
  // The acknowledgement carried no deletedAt, so it reads as absent. A change that does carry one,
  // like the "d" below, keeps it as text.
  EXPECT_EQ(read->acknowledgements[0].second.deleted_at, std::nullopt);
  ASSERT_EQ(read->changes.size(), 1u);
  EXPECT_EQ(read->changes[0].deleted_at, "d");

  struct Case {
    const char* name;
    std::string body;
  };
  // Each body differs from a readable answer in exactly one respect: a missing or mistyped key, a
  // version other than 1 (both 2 and 300), a changes value that is an object, or any byte after
  // the closing brace.
  const Case cases[] = {
      {"a change without a revision", answer("[{\"uid\":\"v\",\"activity\":\"a\",\"startedAt\":\"s\","
                                             "\"lastActiveAt\":\"l\",\"cursor\":7}]")},
      {"a revision as a string", answer("[{\"uid\":\"v\",\"activity\":\"a\",\"startedAt\":\"s\",\"lastActiveAt\":\"l\","
                                        "\"revision\":\"3\",\"cursor\":7}]")},
      {"a deletion mark that is a number", answer("[{\"uid\":\"v\",\"activity\":\"a\",\"startedAt\":\"s\","
                                                  "\"lastActiveAt\":\"l\",\"deletedAt\":1,\"revision\":3,\"cursor\":7}]")},
      {"no hasMore", answer("[]", "\"more\":true")},
      {"hasMore as a number", answer("[]", "\"hasMore\":1")},
      {"version 2", "{\"version\":2,\"cursor\":0,\"hasMore\":false,\"acknowledgements\":[],\"changes\":[]}"},
      {"version 300", "{\"version\":300,\"cursor\":0,\"hasMore\":false,\"acknowledgements\":[],\"changes\":[]}"},
      {"changes not a list", answer("{}")},
      {"trailing data", answer("[]") + "x"},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse_study_time_sync_response(c.body).has_value()) << c.name;

  // Joins 501 identical changes, putting a comma before every entry except the first.
  std::string changes = "[";
  for (int i = 0; i < 501; ++i) {
    changes += std::string(i ? "," : "") +
               "{\"uid\":\"v\",\"activity\":\"a\",\"startedAt\":\"s\",\"lastActiveAt\":\"l\",\"revision\":1,\"cursor\":1}";
  }
  EXPECT_FALSE(parse_study_time_sync_response(answer(changes + "]")).has_value());
  // rfind finds the separator before the last object, and erase cuts from there to the end,
  // leaving 500 entries. The limit is therefore pinned exactly: 501 fails and 500 passes.
  changes.erase(changes.rfind(",{"));
  EXPECT_TRUE(parse_study_time_sync_response(answer(changes + "]")).has_value()) << "500 changes pass";
}

}  // namespace
}  // namespace yarno::integrations::account
