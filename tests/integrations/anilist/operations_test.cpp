#include <gtest/gtest.h>

#include <thread>

#include "integrations/anilist/client.hpp"
#include "integrations/anilist/documents.hpp"
#include "integrations/anilist/schema/media_list.hpp"
#include "support/fake_anilist_server.hpp"

namespace yarno::integrations::anilist {
namespace {

using testing::AniListOperation;
using testing::FakeAniListServer;
using testing::FakeResponse;
using testing::graphql_answer;
using Kind = AniListRequestErrorKind;
using OJson = nlohmann::ordered_json;

const std::vector<std::pair<std::string, std::string>> kLimits = {{"X-RateLimit-Limit", "90"},
                                                                   {"X-RateLimit-Remaining", "88"}};

anime::ProviderMediaId media(std::string_view text) { return anime::ProviderMediaId::create(text).value(); }

FakeResponse answer(const OJson& body) {
  FakeResponse response = graphql_answer(body);
  response.headers = kLimits;
  return response;
}

OJson node(std::uint64_t id) {
  return {{"id", id},
          {"title", {{"romaji", "Cowboy Bebop"}, {"english", "Cowboy Bebop"}, {"native", "カウボーイビバップ"}}},
          {"format", "TV"},
          {"episodes", 26},
          {"isAdult", false},
          {"coverImage", {{"large", "https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx1-CXtrrkMpJ8Zq.png"}}}};
}

TEST(AniListOperations, DetailsCarryRateLimitAndCheckTheMedia) {
  FakeAniListServer server;
  server.script(AniListOperation::Details, answer({{"data", {{"Media", node(1)}}}}));
  server.script(AniListOperation::Details, answer({{"data", {{"Media", nullptr}}}}));
  server.script(AniListOperation::Details, answer({{"data", {{"Media", node(2)}}}}));
  auto client = server.client();
  auto details = client.media_details_by_id(media("1"));
  ASSERT_TRUE(details.ok());
  EXPECT_EQ(details->value.provider_media_id, "1");
  EXPECT_EQ(details->value.title.native, "カウボーイビバップ");
  EXPECT_EQ(details->rate_limit, (AniListRateLimit{90, 88, std::nullopt}));
  for (const char* name : {"Media null", "another media"}) {
    auto refused = client.media_details_by_id(media("1"));
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error(), AniListRequestError::invalid_data()) << name;
  }
}

TEST(AniListOperations, SearchChecksTheWholeList) {
  FakeAniListServer server;
  OJson twenty_one = OJson::array();
  for (std::uint64_t id = 1; id <= 21; ++id) twenty_one.push_back(node(id));
  OJson two = {node(1), node(5)};
  server.script(AniListOperation::Search, answer({{"data", {{"Page", {{"media", two}}}}}}));
  server.script(AniListOperation::Search, answer({{"data", {{"Page", {{"media", OJson::array()}}}}}}));
  server.script(AniListOperation::Search, answer({{"data", {{"Page", {{"media", twenty_one}}}}}}));
  auto client = server.client();
  auto query = anime::MediaSearchQuery::create("Cowboy Bebop").value();
  auto found = client.search_media_candidates(query);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->value.size(), 2u);
  EXPECT_EQ(found->value[1].provider_media_id, "5");
  EXPECT_EQ(found->rate_limit.limit, 90u);
  auto none = client.search_media_candidates(query);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->value.empty());
  auto too_many = client.search_media_candidates(query);
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error(), AniListRequestError::invalid_data());
}

TEST(AniListOperations, CharactersMustBeThePageAskedFor) {
  FakeAniListServer server;
  auto page = [](std::uint32_t number) {
    return answer({{"data",
                    {{"Media",
                      {{"id", 1},
                       {"isAdult", false},
                       {"characters",
                        {{"pageInfo", {{"currentPage", number}, {"hasNextPage", false}}},
                         {"edges", {{{"role", "MAIN"},
                                     {"node", {{"id", 1}, {"name", {{"full", "Spike Spiegel"}, {"native", "スパイク・スピーゲル"}}}}}}}}}}}}}}});
  };
  server.script(AniListOperation::Characters, page(1));
  server.script(AniListOperation::Characters, page(2));
  auto client = server.client();
  auto first = client.characters_by_media_id(media("1"), 1, 12);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->value.characters.size(), 1u);
  EXPECT_EQ(first->value.characters[0].name, "Spike Spiegel");
  EXPECT_FALSE(first->value.has_next_page);
  EXPECT_EQ(first->rate_limit.remaining, 88u);
  auto wrong = client.characters_by_media_id(media("1"), 1, 12);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), AniListRequestError::invalid_data());
}

TEST(AniListOperations, RateLimitedAnswersCarryRetryAfter) {
  FakeAniListServer server;
  FakeResponse limited{.status = 429, .headers = {{"Retry-After", "60"}, {"X-RateLimit-Remaining", "0"}},
                       .body = R"({"errors":[{"message":"Too Many Requests.","status":429}],"data":null})"};
  for (auto operation : {AniListOperation::Details, AniListOperation::Search, AniListOperation::Characters})
    server.script(operation, limited);
  auto client = server.client();
  const AniListRequestError expected{Kind::RateLimited, {std::nullopt, 0, 60}};
  EXPECT_EQ(client.media_details_by_id(media("1")).error(), expected);
  EXPECT_EQ(client.search_media_candidates(anime::MediaSearchQuery::create("Bebop").value()).error(), expected);
  EXPECT_EQ(client.characters_by_media_id(media("1"), 1, 25).error(), expected);
}

TEST(AniListOperations, StatefulFakePlaysViewerListStateAndSave) {
  FakeAniListServer server;
  const std::string token(64, 't');
  server.add_viewer(token, {5423, "yarno-tester"});
  server.set_media(1, node(1));
  auto client = server.client();

  auto viewer = client.viewer_for_progress_sync(token);
  ASSERT_TRUE(viewer.ok());
  EXPECT_EQ(viewer->value.id, 5423u);
  EXPECT_EQ(client.viewer_for_progress_sync(std::string(64, 'x')).error().kind, Kind::Unauthorized);
  EXPECT_TRUE(client.media_details_by_id(media("1")).ok());

  auto list_state = [&] {
    auto answer = client.graphql<schema::MediaListStateData>(token, documents::kAnimeListState,
                                                             OJson{{"mediaId", 1}, {"userId", 5423}});
    return schema::media_list_state(std::move(answer.value().value), 1, 5423).value();
  };
  EXPECT_EQ(list_state(), std::nullopt);

  auto saved = client.graphql<schema::SaveMediaListEntryData>(
      token, documents::kSaveAnimeProgress, OJson{{"mediaId", 1}, {"progress", 3}, {"status", "CURRENT"}});
  ASSERT_TRUE(saved.ok());
  auto state = schema::saved_media_list_state(std::move(saved->value), 1, 5423);
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state->progress, 3u);
  EXPECT_EQ(state->status, schema::MediaListStatus::Current);
  ASSERT_TRUE(list_state());
  EXPECT_EQ(list_state()->progress, 3u);
  EXPECT_EQ(server.list_entry(1, 5423)->at("progress"), 3);
  EXPECT_EQ(server.count(AniListOperation::SaveProgress), 1u);
  EXPECT_EQ(server.requests().back().body,
            graphql_body(documents::kAnimeListState, OJson{{"mediaId", 1}, {"userId", 5423}}));
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer " + token);
}

TEST(AniListOperations, HeldAnswerWaitsForRelease) {
  FakeAniListServer server;
  server.add_viewer(std::string(64, 't'), {1, "a"});
  server.hold(AniListOperation::Viewer);
  auto client = server.client();
  std::optional<AniListResult<AniListUser>> result;
  std::thread caller([&] { result = client.viewer_for_progress_sync(std::string(64, 't')); });
  ASSERT_TRUE(server.wait_until_held());
  EXPECT_FALSE(result.has_value());
  server.release();
  caller.join();
  ASSERT_TRUE(result && result->ok());
}

}  // namespace
}  // namespace yarno::integrations::anilist
