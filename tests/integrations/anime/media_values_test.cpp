/*
 * Tests the value types that carry anime data between the file matcher and the provider. Each
 * create call trims its text, checks its bounds, and returns either the value or an AppError. The
 * cases sit just inside and just outside each bound. Episode numbers and search queries refuse
 * with InvalidImport, while titles and cover URLs refuse with ProviderUnavailable.
 */
#include <gtest/gtest.h>

#include <string>

#include "integrations/anime/episode_kind.hpp"
#include "integrations/anime/episode_number.hpp"
#include "integrations/anime/media_candidate.hpp"
#include "integrations/anime/media_search_query.hpp"

namespace yarno::integrations::anime {
namespace {

// Only canonical decimals pass. There may be no leading zero except a lone 0, no empty part around
// the point, and no trailing zero in the fraction, so 012, .5, 12.50 and 12.0 all fail.
// Surrounding spaces are trimmed, but a trailing newline refuses. 16 digits pass and 17 do not.
TEST(ProgressEpisodeNumberTest, AcceptsOnlyCanonicalNumbers) {
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"12", "12"},       {"0", "0"},       {"12.5", "12.5"},   {"0.25", "0.25"},
      {" 7 ", "7"},       {"012", {}},      {"12.", {}},        {".5", {}},
      {"12.50", {}},      {"12.0", {}},     {"1.2.3", {}},      {"12a", {}},
      {"", {}},           {"   ", {}},      {std::string(16, '1'), std::string(16, '1')},
      {std::string(17, '1'), {}},           {"7\n", {}},        {"\x7f" "7", {}},
  };
  for (const Case& c : cases) {
    auto number = ProgressEpisodeNumber::create(c.input);
    if (c.expected) {
      ASSERT_TRUE(number.ok()) << c.input;
      EXPECT_EQ(number->text(), *c.expected);
    } else {
      ASSERT_FALSE(number.ok()) << c.input;
      EXPECT_EQ(number.error(), AppError::InvalidImport);
    }
  }
}

// A query is trimmed and limited to 100 characters. Inner tabs, path separators, file extensions
// and release markers refuse it, such as a group tag, resolution, hash, codec or source tag.
TEST(MediaSearchQueryTest, RefusesRawReleaseNamesAndBadText) {
  EXPECT_EQ(MediaSearchQuery::create("  show title \t")->text(), "show title");
  EXPECT_EQ(MediaSearchQuery::create(std::string(100, 'a'))->text(), std::string(100, 'a'));
  // 100 characters of three bytes each are still 100 characters.
  std::string kana;
  for (int i = 0; i < 100; ++i) kana += "\u3042";
  EXPECT_TRUE(MediaSearchQuery::create(kana).ok());

  const std::string refused[] = {
      "",       std::string(101, 'a'), "show\ttitle",    "show/title",   "show\\title",   "Show.MKV",
      "show.ass", "[Group] Show",       "Show 1080p60",  "Show ab12cd34", "show x265",     "Show WEB-DL",
  };
  for (const std::string& text : refused) {
    auto query = MediaSearchQuery::create(text);
    ASSERT_FALSE(query.ok()) << text;
    EXPECT_EQ(query.error(), AppError::InvalidImport);
  }
}

// The check works on tokens and parts of words. HEVC inside showHEVCx counts, and so does a lone
// ]. An eight-character mix of letters and digits counts in either case, while nine characters or
// abcdefgh do not. A plain number or a year in parentheses is not a release marker.
TEST(MediaSearchQueryTest, RawReleaseStem) {
  EXPECT_TRUE(looks_like_raw_release_stem("Show 1080p60"));
  EXPECT_TRUE(looks_like_raw_release_stem("Show ab12cd34"));
  EXPECT_TRUE(looks_like_raw_release_stem("Show_AB12CD34_x"));
  EXPECT_TRUE(looks_like_raw_release_stem("Show]"));
  EXPECT_TRUE(looks_like_raw_release_stem("showHEVCx"));
  EXPECT_FALSE(looks_like_raw_release_stem("Show 2"));
  EXPECT_FALSE(looks_like_raw_release_stem("Show abcdefgh"));
  EXPECT_FALSE(looks_like_raw_release_stem("Show ab12cd345"));
  EXPECT_FALSE(looks_like_raw_release_stem("Show (2019)"));
}

// english wins over romaji, and romaji over native. Each part is trimmed before it is stored, as
// the romaji of english_first shows.
TEST(MediaTitleTest, PicksThePrimaryTitle) {
  auto romaji_first = MediaTitle::create("Shingeki no Kyojin", std::nullopt, "\u9032\u6483\u306e\u5de8\u4eba");
  ASSERT_TRUE(romaji_first.ok());
  EXPECT_EQ(romaji_first->primary, "Shingeki no Kyojin");

  auto english_first = MediaTitle::create(" Shingeki no Kyojin ", "Attack on Titan", std::nullopt);
  ASSERT_TRUE(english_first.ok());
  EXPECT_EQ(english_first->primary, "Attack on Titan");
  EXPECT_EQ(english_first->romaji, "Shingeki no Kyojin");

  auto native_only = MediaTitle::create(std::nullopt, std::nullopt, "\u9032\u6483");
  ASSERT_TRUE(native_only.ok());
  EXPECT_EQ(native_only->primary, "\u9032\u6483");

  // 200 characters pass; 201 characters, blank text or a control character refuse. At least one of
  // the three titles must be present.
  EXPECT_TRUE(MediaTitle::create(std::string(200, 'a'), std::nullopt, std::nullopt).ok());
  const std::optional<std::string> bad[] = {std::string(201, 'a'), "   ", "A\x01"};
  for (const auto& text : bad) {
    auto title = MediaTitle::create("Romaji", text, std::nullopt);
    ASSERT_FALSE(title.ok()) << *text;
    EXPECT_EQ(title.error(), AppError::ProviderUnavailable);
  }
  EXPECT_EQ(MediaTitle::create(std::nullopt, std::nullopt, std::nullopt).error(), AppError::ProviderUnavailable);
}

// The text is kept byte for byte, so a mixed-case host and port 8443 survive unchanged.
TEST(CoverImageUrlTest, AcceptsOnlyPlainHttpsUrlsAndKeepsTheText) {
  const std::string kept = "https://S4.AniList.co:8443/file/Cover.JPG";
  auto url = CoverImageUrl::create(kept);
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->text(), kept);

  // 22 prefix bytes plus 490 reach exactly the 512-byte limit, and the last refused entry is one
  // byte over it.
  std::string longest = "https://s4.anilist.co/" + std::string(512 - 22, 'a');
  EXPECT_TRUE(CoverImageUrl::create(longest).ok());

  // Only https passes. Any query (even a bare ?), fragment or user part refuses, as does a missing
  // scheme or host.
  const std::string refused[] = {
      "http://s4.anilist.co/a.jpg",
      "ftp://s4.anilist.co/a.jpg",
      "https://s4.anilist.co/a.jpg?size=large",
      "https://s4.anilist.co/a.jpg?",
      "https://s4.anilist.co/a.jpg#top",
      "https://user@s4.anilist.co/a.jpg",
      "https://user:pw@s4.anilist.co/a.jpg",
      "https://:pw@s4.anilist.co/a.jpg",
      "s4.anilist.co/a.jpg",
      "https://",
      "",
      longest + "a",
  };
  for (const std::string& text : refused) {
    auto refused_url = CoverImageUrl::create(text);
    ASSERT_FALSE(refused_url.ok()) << text;
    EXPECT_EQ(refused_url.error(), AppError::ProviderUnavailable);
  }
}

// Only the exact upper-case AniList words map. Anything else, lower case included, becomes
// MediaFormat::none rather than an error.
TEST(MediaFormatTest, ReadsAniListFormats) {
  EXPECT_EQ(media_format_from_provider("TV"), MediaFormat::tv);
  EXPECT_EQ(media_format_from_provider("TV_SHORT"), MediaFormat::tv_short);
  EXPECT_EQ(media_format_from_provider("MOVIE"), MediaFormat::movie);
  EXPECT_EQ(media_format_from_provider("SPECIAL"), MediaFormat::special);
  EXPECT_EQ(media_format_from_provider("OVA"), MediaFormat::ova);
  EXPECT_EQ(media_format_from_provider("ONA"), MediaFormat::ona);
  EXPECT_EQ(media_format_from_provider("MUSIC"), MediaFormat::music);
  EXPECT_EQ(media_format_from_provider("tv"), MediaFormat::none);
  EXPECT_EQ(media_format_from_provider("MANGA"), MediaFormat::none);
}

// Each kind's text parses back to that kind. Parsing is case-sensitive, so Movie is not read.
TEST(AnimeEpisodeKindTest, TextRoundTrip) {
  for (auto kind : {AnimeEpisodeKind::regular, AnimeEpisodeKind::special, AnimeEpisodeKind::movie})
    EXPECT_EQ(parse_episode_kind(episode_kind_text(kind)), kind);
  EXPECT_EQ(parse_episode_kind("Movie"), std::nullopt);
}

}  // namespace
}  // namespace yarno::integrations::anime
