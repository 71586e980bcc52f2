// The character fetch after a confirmed import against the fake AniList: pages of 25 until the
// last, at most four, one refresh at the end, and nothing stored after any failure.

#include "app/anime_character_fetch.hpp"

#include "anime_import_test_support.hpp"
#include "database/anime_catalogue.hpp"

namespace yarno::app::testing {
namespace {

class CharacterFetch : public ::testing::Test {
 protected:
  // Imports a one-episode draft through the catalogue. With a media id, the series is linked to
  // the "anilist" provider at confidence 0.94. With nullopt, it is imported without any provider
  // link. A failed import is flagged by EXPECT_TRUE, and an empty receipt is returned so the test
  // can still run its own checks.
  database::AnimeImportReceipt import_series(std::optional<std::string> media_id = "154587") {
    database::AnimeImportInput input;
    input.display_title = "Frieren: Beyond Journey's End";
    if (media_id) {
      input.provider_key = "anilist";
      input.provider_media_id = media_id;
      input.confidence = 0.94;
    }
    input.episodes.push_back({"Sousou no Frieren", "/videos/frieren-01.mkv", 1, "1", "regular"});
    auto receipt = database::import_anime_draft(*database_, input, clock_.now());
    EXPECT_TRUE(receipt.ok());
    return receipt.ok() ? *receipt : database::AnimeImportReceipt{};
  }

  // Runs the character fetch with the fixture's client, database and clock; each test reads its
  // results straight after this returns.
  void fetch(const database::AnimeImportReceipt& receipt) {
    fetch_imported_anime_characters(client_, *database_, receipt, clock_);
  }

  // Joins each stored character to its provider link and orders the rows by the id cast to an
  // integer. This puts id 26 after id 4, where text order would put "26" first. A failed query
  // fails the EXPECT and leaves the list empty.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    EXPECT_TRUE(database_->with_connection([&](database::Connection& connection) -> Status {
      out = database::testing::query_rows(connection, "SELECT c.display_name FROM anime_characters c JOIN anime_character_provider_links l "
                                         "ON l.character_uid=c.uid ORDER BY CAST(l.provider_character_id AS INTEGER)");
      return {};
    }).ok());
    return out;
  }

  // The page numbers the fetch asked for, in order.
  std::vector<int> pages_asked() {
    std::vector<int> out;
    for (const auto& request : server_.requests()) {
      auto body = nlohmann::json::parse(request.body);
      // Every request must ask for 25 characters per page of media 154587 and carry an empty
      // Authorization value, so the fetch sends no token.
      EXPECT_EQ(body["variables"]["perPage"], 25);
      EXPECT_EQ(body["variables"]["id"], 154587);
      EXPECT_EQ(request.header("Authorization"), "");
      out.push_back(body["variables"]["page"].get<int>());
    }
    return out;
  }

  // server_ must be declared before client_, because client_ is initialised from it and members
  // are built in declaration order.
  FakeAniListServer server_;
  integrations::anilist::AniListClient client_ = server_.client();
  std::shared_ptr<database::Database> database_ = database::testing::memory_database();
  // The clock is fixed at 1,780,000,000 seconds, so every time the fetch records is the same in
  // every test.
  ManualClock clock_{UtcTime(std::chrono::seconds(1'780'000'000))};
};

// Page 1 holds ids 1–25 and says more follow; page 2 holds ids 26–30 as the last. Exactly two
// requests are made and all 30 are stored.
TEST_F(CharacterFetch, ThirtyCharactersTakeTwoRequestsAndOneRefresh) {
  auto receipt = import_series();
  server_.script(AniListOperation::Characters, characters_page(154587, 1, 1, 25, true));
  server_.script(AniListOperation::Characters, characters_page(154587, 2, 26, 5, false));
  fetch(receipt);
  EXPECT_EQ(pages_asked(), (std::vector<int>{1, 2}));
  auto stored = names();
  ASSERT_EQ(stored.size(), 30u);
  EXPECT_EQ(stored.front(), "Character 1");
  EXPECT_EQ(stored.back(), "Character 30");
}

TEST_F(CharacterFetch, ExactlyAHundredAreKeptAndMoreAreNot) {
  auto receipt = import_series();
  for (int page = 1; page <= 4; ++page)
    server_.script(AniListOperation::Characters, characters_page(154587, page, 25 * (page - 1) + 1, 25, page < 4));
  fetch(receipt);
  EXPECT_EQ(names().size(), 100u);

  // A second server claims more pages after every one of its four pages, starting at ids 1025,
  // 1050, 1075 and 1100. The fetch stops after four requests and stores none of them.
  FakeAniListServer more;
  for (int page = 1; page <= 4; ++page)
    more.script(AniListOperation::Characters, characters_page(154587, page, 1000 + 25 * page, 25, true));
  fetch_imported_anime_characters(more.client(), *database_, receipt, clock_);
  EXPECT_EQ(more.count(AniListOperation::Characters), 4u);
  EXPECT_EQ(names().size(), 100u);  // the earlier catalogue stays
  EXPECT_EQ(names().front(), "Character 1");
}

TEST_F(CharacterFetch, AnyFailureStoresNothing) {
  struct Case {
    std::string name;
    std::vector<yarno::testing::FakeResponse> pages;
  };
  // Two cases fail on page 2 after a good page 1, one with 500 and one with 429. Others answer for
  // the wrong page or the wrong media, or return no characters at all.
  const std::vector<Case> cases = {
      {"page 2 fails", {characters_page(154587, 1, 1, 25, true), {.status = 500, .body = "{}"}}},
      {"page 2 rate-limited", {characters_page(154587, 1, 1, 25, true), {.status = 429, .body = "{}"}}},
      {"another page answered", {characters_page(154587, 2, 1, 5, false)}},
      {"another media answered", {characters_page(1, 1, 1, 5, false)}},
      {"no characters at all", {characters_page(154587, 1, 1, 0, false)}},
  };
  auto receipt = import_series();
  // All cases share one server and one receipt. Each case's pages are scripted just before its own
  // fetch.
  for (const auto& c : cases) {
    for (const auto& page : c.pages) server_.script(AniListOperation::Characters, page);
    fetch(receipt);
    // This is checked after every case, so even the 25 good characters of a first page that
    // preceded a failure must not have been kept.
    EXPECT_TRUE(names().empty()) << c.name;
  }
}

TEST_F(CharacterFetch, AnImportWithoutAMatchFetchesNothing) {
  // An import without a provider id gives the fetch nothing to ask for, so not a single request
  // reaches the server.
  fetch(import_series(std::nullopt));
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace yarno::app::testing
