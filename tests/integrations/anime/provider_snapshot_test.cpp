// The provider media snapshot: its exact written form and its tolerant read-back.

#include "integrations/anime/provider_snapshot.hpp"

#include <gtest/gtest.h>

#include "integrations/anilist/cover_image_host.hpp"
#include "integrations/anime/episode_number.hpp"

namespace yarno::integrations::anime {
namespace {

// A cover URL on the AniList image host. Both CoverImageUrl::create and is_anilist_cover_image_url
// accept it.
constexpr std::string_view kCover = "https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx21-abc.jpg";

// Builds a title for a test and records a failure if MediaTitle::create refuses it.
MediaTitle title(std::optional<std::string> romaji, std::optional<std::string> english,
                 std::optional<std::string> native) {
  auto made = MediaTitle::create(std::move(romaji), std::move(english), std::move(native));
  EXPECT_TRUE(made.ok());
  return *made;
}

// A cover check that lets every URL through, so summary rows see the cover key as written.
bool accept_all(std::string_view) { return true; }

// The written form is exact. The keys come as title, format, episodes, coverImageUrl in that
// order, and the title parts as primary, romaji, english, native. Absent parts are written as
// null, and the format is written as display text such as TV short.
TEST(ProviderSnapshot, FromMediaFieldsWritesExactlyTheFourKeys) {
  auto cover = CoverImageUrl::create(kCover);
  ASSERT_TRUE(cover.ok());
  // MediaTitle::create trims the romaji, so both primary and romaji hold Kimetsu no Yaiba without
  // the padding.
  auto json = ProviderMediaSnapshot::from_media_fields(title(" Kimetsu no Yaiba ", std::nullopt, "鬼滅の刃"),
                                                       MediaFormat::tv_short, 26u, *cover)
                  .to_json();
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json,
            R"({"title":{"primary":"Kimetsu no Yaiba","romaji":"Kimetsu no Yaiba","english":null,"native":"鬼滅の刃"},)"
            R"("format":"TV short","episodes":26,"coverImageUrl":")" +
                std::string(kCover) + R"("})");

  // An english-only title with quotes and a backslash checks JSON escaping. It also checks that
  // format none and an absent episode count and cover are written as null rather than left out.
  auto bare = ProviderMediaSnapshot::from_media_fields(title(std::nullopt, "A \"quoted\" \\ title", std::nullopt),
                                                       MediaFormat::none, std::nullopt, std::nullopt)
                  .to_json();
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(*bare, R"({"title":{"primary":"A \"quoted\" \\ title","romaji":null,"english":"A \"quoted\" \\ title",)"
                   R"("native":null},"format":null,"episodes":null,"coverImageUrl":null})");
}

TEST(ProviderSnapshot, FromMediaDetailsWritesPresentExtrasInOrderAndReadsBack) {
  // Positional fields, in this order: title, format, episode count, cover, description, genres,
  // average score, season year, duration and status.
  MediaDetails details{title("Romaji", "English", std::nullopt), MediaFormat::movie, 1u, std::nullopt,
                       "A story.", {"Action", "Drama"}, 84u, 2019u, 110u, "Finished"};
  auto snapshot = ProviderMediaSnapshot::from_media_details(details);
  auto json = snapshot.to_json();
  ASSERT_TRUE(json.ok());
  // The extras follow the four fixed keys in the order description, genres, averageScore,
  // seasonYear, durationMinutes, status.
  EXPECT_EQ(*json, R"({"title":{"primary":"English","romaji":"Romaji","english":"English","native":null},)"
                   R"("format":"Movie","episodes":1,"coverImageUrl":null,"description":"A story.",)"
                   R"("genres":["Action","Drama"],"averageScore":84,"seasonYear":2019,"durationMinutes":110,)"
                   R"("status":"Finished"})");
  // Reading the written text back must give a snapshot equal to the one written.
  EXPECT_EQ(ProviderMediaSnapshot::from_json(*json), snapshot);
}

// A byte that is not UTF-8 makes to_json fail instead of writing it.
TEST(ProviderSnapshot, TextThatIsNotUtf8CannotBeWritten) {
  ProviderMediaSnapshot snapshot;
  snapshot.title.primary = std::string("bad \xff");
  EXPECT_FALSE(snapshot.to_json().ok());
}

// summary_from_json never fails: it yields format, episodes and cover, or an empty summary. These
// give the empty summary: no text, a repeated key at any depth, trailing data, a non-object or a
// syntax error. So does a wrongly typed value under a key the snapshot defines, such as a null
// title or genres or a text score. Unknown keys are skipped whatever they hold, and the format
// text is taken as is. Only the episode count is dropped on its own when it falls outside 1 to
// 100000.
TEST(ProviderSnapshot, SummaryReadsTolerantly) {
  struct Case {
    std::string name;
    std::optional<std::string> json;
    ProviderMediaSnapshotSummary expected;
  };
  const std::string cover(kCover);
  const std::vector<Case> cases = {
      {"no text", std::nullopt, {}},
      {"empty object", "{}", {}},
      {"full", R"({"format":"TV","episodes":12,"coverImageUrl":")" + cover + R"("})", {"TV", 12u, cover}},
      {"keys in any order, extra keys skipped",
       R"({"extra":{"deep":[1,2]},"coverImageUrl":")" + cover + R"(","episodes":100000,"format":"anything"})",
       {"anything", 100000u, cover}},
      {"episodes 0 dropped", R"({"format":"TV","episodes":0})", {"TV", std::nullopt, std::nullopt}},
      {"episodes 100001 dropped", R"({"format":"TV","episodes":100001})", {"TV", std::nullopt, std::nullopt}},
      {"nulls", R"({"title":{"primary":null},"format":null,"episodes":null,"coverImageUrl":null,"status":null})", {}},
      {"duplicate key", R"({"format":"TV","format":"OVA","episodes":3})", {}},
      {"nested duplicate key", R"({"format":"TV","title":{"primary":"a","primary":"b"}})", {}},
      {"negative episodes", R"({"format":"TV","episodes":-1})", {}},
      {"fractional episodes", R"({"format":"TV","episodes":1.5})", {}},
      {"episodes above u32", R"({"format":"TV","episodes":4294967296})", {}},
      {"episodes as text", R"({"format":"TV","episodes":"12"})", {}},
      {"title null", R"({"format":"TV","title":null})", {}},
      {"genres null", R"({"format":"TV","genres":null})", {}},
      {"genre not text", R"({"format":"TV","genres":[1]})", {}},
      {"score as text", R"({"format":"TV","averageScore":"80"})", {}},
      {"trailing data", R"({"format":"TV"} x)", {}},
      {"white space after", "{\"format\":\"TV\"} \n", {"TV", std::nullopt, std::nullopt}},
      {"array", R"(["TV"])", {}},
      {"syntax error", R"({"format":)", {}},
  };
  // accept_all is passed, so the cover in each row depends only on the JSON.
  for (const auto& c : cases)
    EXPECT_EQ(ProviderMediaSnapshot::summary_from_json(c.json, accept_all), c.expected) << c.name;
}

// The cover is kept only when the check passed in accepts it. A null check, or one that refuses,
// leaves the cover out while the rest is still read.
TEST(ProviderSnapshot, CoverNeedsACheckThatAcceptsIt) {
  const std::string json = R"({"format":"TV","coverImageUrl":")" + std::string(kCover) + R"("})";
  EXPECT_EQ(ProviderMediaSnapshot::summary_from_json(json, anilist::schema::is_anilist_cover_image_url).cover_image_url,
            std::string(kCover));
  EXPECT_EQ(ProviderMediaSnapshot::summary_from_json(json, nullptr).cover_image_url, std::nullopt);
  EXPECT_EQ(ProviderMediaSnapshot::summary_from_json(json, [](std::string_view) { return false; }).cover_image_url,
            std::nullopt);
}

// The host must be exactly s4.anilist.co, so a longer host or the host name placed in the path
// fails. Only https passes, :443 is allowed, and any query, fragment or user part refuses. The
// 534-byte address is refused.
TEST(AniListCoverImage, OnlySecureAddressesOnTheImageHost) {
  struct Case {
    std::string url;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {std::string(kCover), true},
      {"https://s4.anilist.co:443/file/a.png", true},
      {"http://s4.anilist.co/file/a.png", false},
      {"https://s4.anilist.co/file/a.png?x=1", false},
      {"https://s4.anilist.co/file/a.png#top", false},
      {"https://user@s4.anilist.co/file/a.png", false},
      {"https://s4.anilist.co.example.com/a.png", false},
      {"https://example.com/s4.anilist.co/a.png", false},
      {"https://s4.anilist.co/" + std::string(512, 'a'), false},
      {"s4.anilist.co/file/a.png", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(anilist::schema::is_anilist_cover_image_url(c.url), c.accepted) << c.url;
}

// The same rule as the media value tests, with a 17-digit number among the refusals.
TEST(ProgressEpisodeNumberRule, AcceptsOnlyCanonicalNumbers) {
  struct Case {
    std::string input;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {"12", "12"}, {"0", "0"}, {"12.5", "12.5"}, {"0.25", "0.25"}, {" 7 ", "7"},
      {"012", {}}, {"12.", {}}, {".5", {}}, {"12.50", {}}, {"12.0", {}}, {"1.2.3", {}}, {"12a", {}},
      {"12345678901234567", {}}, {"7\n", {}},
  };
  for (const auto& c : cases) {
    auto number = ProgressEpisodeNumber::create(c.input);
    // Acceptance must match whether a canonical value is listed for the row.
    ASSERT_EQ(number.ok(), c.value.has_value()) << c.input;
    if (c.value) EXPECT_EQ(number->text(), *c.value);
    else EXPECT_EQ(number.error(), AppError::InvalidImport);
  }
}

}  // namespace
}  // namespace yarno::integrations::anime
