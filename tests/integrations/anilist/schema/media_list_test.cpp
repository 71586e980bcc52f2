#include "integrations/anilist/schema/media_list.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/json.hpp"

namespace yarno::integrations::anilist::schema {
namespace {

using OJson = nlohmann::ordered_json;

// An entry as AniList answers the list-state query.
OJson entry() {
  return OJson::parse(R"({"mediaId":154587,"userId":5423,"status":"CURRENT","progress":12,"repeat":0,"score":85,
      "startedAt":{"year":2024,"month":1,"day":6},"completedAt":{"year":null,"month":null,"day":null}})");
}

Checked<std::optional<MediaListState>> state_of_text(const std::string& text) {
  auto parsed = json::parse_strict(text);
  if (!parsed.ok()) return fail(AniListRequestError{AniListRequestErrorKind::Unavailable, {}});
  auto data = MediaListStateData::decode(*parsed);
  if (!data.ok()) return fail(AniListRequestError{AniListRequestErrorKind::Unavailable, {}});
  return media_list_state(std::move(data).value(), 154587, 5423);
}

Checked<std::optional<MediaListState>> state_of(const OJson& node) {
  return state_of_text(OJson{{"MediaList", node}}.dump());
}

TEST(AniListListEntry, RealEntryChecks) {
  auto state = state_of(entry());
  ASSERT_TRUE(state.ok());
  ASSERT_TRUE(state->has_value());
  const MediaListState& value = **state;
  EXPECT_EQ(value.status, MediaListStatus::Current);
  EXPECT_EQ(value.progress, 12u);
  EXPECT_EQ(value.repeat, 0u);
  EXPECT_EQ(value.score, 85.0f);
  EXPECT_EQ(value.started_on, (FuzzyDate{2024, 1, 6}));
  EXPECT_EQ(value.completed_on, std::nullopt);
}

TEST(AniListListEntry, MissingEntry) {
  EXPECT_EQ(state_of_text(R"({"MediaList":null})").value(), std::nullopt);
  EXPECT_EQ(state_of_text(R"({})").value(), std::nullopt);
  auto saved = [](const std::string& text) {
    return saved_media_list_state(SaveMediaListEntryData::decode(*json::parse_strict(text)).value(), 154587, 5423);
  };
  EXPECT_EQ(saved(R"({"SaveMediaListEntry":null})").error(), AniListRequestError::invalid_data());
  EXPECT_EQ(saved(R"({"SaveMediaListEntry":)" + entry().dump() + "}").value().progress, 12u);
  OJson other_user = entry();
  other_user["userId"] = 1;
  EXPECT_FALSE(saved(R"({"SaveMediaListEntry":)" + other_user.dump() + "}").ok());
}

TEST(AniListListEntry, FieldChecks) {
  using Edit = std::function<void(OJson&)>;
  struct Case {
    const char* name;
    Edit edit;
    bool accepted;
    std::function<void(const MediaListState&)> check = nullptr;
  };
  const std::vector<Case> cases = {
      {"other media", [](OJson& e) { e["mediaId"] = 1; }, false},
      {"no userId", [](OJson& e) { e.erase("userId"); }, false},
      {"other user", [](OJson& e) { e["userId"] = 5424; }, false},
      {"user id beyond 32 bits", [](OJson& e) { e["userId"] = 5423ull + (1ull << 32); }, false},
      {"score null", [](OJson& e) { e["score"] = nullptr; }, true,
       [](const MediaListState& s) { EXPECT_FALSE(s.score); }},
      {"score 0", [](OJson& e) { e["score"] = 0; }, true},
      {"score 100", [](OJson& e) { e["score"] = 100; }, true},
      {"score 72.5", [](OJson& e) { e["score"] = 72.5; }, true,
       [](const MediaListState& s) { EXPECT_EQ(s.score, 72.5f); }},
      {"score 100.5", [](OJson& e) { e["score"] = 100.5; }, false},
      {"score -0.5", [](OJson& e) { e["score"] = -0.5; }, false},
      {"status lower case", [](OJson& e) { e["status"] = "current"; }, false},
      {"status unknown", [](OJson& e) { e["status"] = "WATCHING"; }, false},
      {"status null", [](OJson& e) { e["status"] = nullptr; }, false},
      {"status REPEATING", [](OJson& e) { e["status"] = "REPEATING"; }, true,
       [](const MediaListState& s) { EXPECT_EQ(s.status, MediaListStatus::Repeating); }},
      {"progress 100000", [](OJson& e) { e["progress"] = 100000; }, true},
      {"progress 100001", [](OJson& e) { e["progress"] = 100001; }, false},
      {"progress null", [](OJson& e) { e["progress"] = nullptr; }, false},
      {"progress missing", [](OJson& e) { e.erase("progress"); }, false},
      {"repeat 10000", [](OJson& e) { e["repeat"] = 10000; }, true},
      {"repeat 10001", [](OJson& e) { e["repeat"] = 10001; }, false},
      {"repeat null", [](OJson& e) { e["repeat"] = nullptr; }, false},
      {"repeat missing", [](OJson& e) { e.erase("repeat"); }, false},
      {"start all null", [](OJson& e) { e["startedAt"] = {{"year", nullptr}, {"month", nullptr}, {"day", nullptr}}; },
       true, [](const MediaListState& s) { EXPECT_FALSE(s.started_on); }},
      {"start month without year", [](OJson& e) { e["startedAt"] = {{"year", nullptr}, {"month", 4}}; }, false},
      {"start year only", [](OJson& e) { e["startedAt"] = {{"year", 2024}}; }, true,
       [](const MediaListState& s) { EXPECT_EQ(s.started_on, (FuzzyDate{2024, std::nullopt, std::nullopt})); }},
      {"day without month", [](OJson& e) { e["startedAt"] = {{"year", 2024}, {"day", 5}}; }, false},
      {"year 1899", [](OJson& e) { e["completedAt"] = {{"year", 1899}}; }, false},
      {"year 3001", [](OJson& e) { e["completedAt"] = {{"year", 3001}}; }, false},
      {"year 3000-12-31", [](OJson& e) { e["completedAt"] = {{"year", 3000}, {"month", 12}, {"day", 31}}; }, true,
       [](const MediaListState& s) { EXPECT_EQ(s.completed_on, (FuzzyDate{3000, 12, 31})); }},
      {"month 0", [](OJson& e) { e["startedAt"] = {{"year", 2024}, {"month", 0}}; }, false},
      {"month 13", [](OJson& e) { e["startedAt"] = {{"year", 2024}, {"month", 13}}; }, false},
      {"day 32", [](OJson& e) { e["startedAt"] = {{"year", 2024}, {"month", 1}, {"day", 32}}; }, false},
      {"31 February", [](OJson& e) { e["startedAt"] = {{"year", 2023}, {"month", 2}, {"day", 31}}; }, true},
      {"negative year", [](OJson& e) { e["startedAt"] = {{"year", -5}}; }, false},
      {"unknown key", [](OJson& e) { e["notes"] = "rewatching with friends"; }, true},
  };
  for (const auto& c : cases) {
    OJson node = entry();
    c.edit(node);
    auto state = state_of(node);
    ASSERT_EQ(state.ok(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(state.error(), AniListRequestError::invalid_data()) << c.name;
      continue;
    }
    ASSERT_TRUE(state->has_value()) << c.name;
    if (c.check) c.check(**state);
  }
}

TEST(AniListListEntry, UndecodableEntries) {
  for (const char* text : {R"({"MediaList":{"progress":1,"progress":2}})", R"({"MediaList":{"progress":-1}})",
                           R"({"MediaList":{"progress":1.5}})", R"({"MediaList":{"score":"85"}})",
                           R"({"MediaList":{"startedAt":{"year":2147483648}}})",
                           R"({"MediaList":{"mediaId":18446744073709551616}})"}) {
    auto state = state_of_text(text);
    ASSERT_FALSE(state.ok()) << text;
    EXPECT_EQ(state.error().kind, AniListRequestErrorKind::Unavailable) << text;  // refused at decoding
  }
}

TEST(AniListListEntry, StatusTexts) {
  for (auto status : {MediaListStatus::Planning, MediaListStatus::Current, MediaListStatus::Completed,
                      MediaListStatus::Paused, MediaListStatus::Dropped, MediaListStatus::Repeating})
    EXPECT_EQ(media_list_status_from_text(media_list_status_text(status)), status);
  EXPECT_EQ(media_list_status_text(MediaListStatus::Completed), "COMPLETED");
}

}  // namespace
}  // namespace yarno::integrations::anilist::schema
