// The anime detail page's record, its request guard, and the public texts of the AniList
// connection, sign-in and detail commands.

#include <gtest/gtest.h>

#include "integrations/anilist/commands/connection.hpp"
#include "integrations/anilist/commands/detail.hpp"

namespace yarno::integrations::anilist::commands {
namespace {

using anime::CharacterRole;

// Every optional field is set. The English and romaji titles differ, so the output shows which one
// leads.
anime::MediaDetails frieren() {
  anime::MediaDetails details{anime::MediaTitle::create("Sousou no Frieren", "Frieren: Beyond Journey's End",
                                                        "葬送のフリーレン")
                                  .value()};
  details.provider_media_id = "154587";
  details.format = anime::MediaFormat::tv;
  details.episode_count = 28;
  details.cover_image_url =
      anime::CoverImageUrl::create("https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx154587-n1fmjRv4JQUd.jpg")
          .value();
  details.description = "The adventure is over but life goes on for an elf mage just beginning to learn what living is all about.";
  details.genres = {"Adventure", "Drama", "Fantasy"};
  details.average_score = 91;
  details.season_year = 2023;
  details.duration_minutes = 24;
  details.status = "Finished";
  return details;
}

// Keys are collected in the order items() yields them, which the next test compares against a
// fixed order.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(AnimeSeriesDetail, WritesEveryKeyInOrderWithCharactersAsGiven) {
  // The characters include every role, and a repeated role appears out of sorted order. The output
  // keeps the given order and writes only displayName and providerRole, leaving out ids and native
  // names.
  Json page = anime_series_detail_presentation(
                  frieren(), {{"176754", "Frieren", {"フリーレン"}, CharacterRole::main},
                              {"183965", "Himmel", {}, CharacterRole::supporting},
                              {"176756", "Fern", {"フェルン"}, CharacterRole::main},
                              {"200001", "Kraft", {}, CharacterRole::other},
                              {"200002", "Villager", {}, CharacterRole::background}})
                  .to_json();
  EXPECT_EQ(keys_of(page), (std::vector<std::string>{"providerKey", "providerMediaId", "title", "format", "episodeCount",
                                                     "coverImageUrl", "description", "genres", "averageScore",
                                                     "seasonYear", "durationMinutes", "status", "characters"}));
  EXPECT_EQ(page["providerKey"], "anilist");
  EXPECT_EQ(page["title"], "Frieren: Beyond Journey's End");  // the English title leads
  EXPECT_EQ(page["format"], "TV");
  EXPECT_EQ(page["averageScore"], 91);
  EXPECT_EQ(json::write(page["characters"]),
            R"([{"displayName":"Frieren","providerRole":"main"},{"displayName":"Himmel","providerRole":"supporting"},)"
            R"({"displayName":"Fern","providerRole":"main"},{"displayName":"Kraft","providerRole":"other"},)"
            R"({"displayName":"Villager","providerRole":"background"}])");
}

TEST(AnimeSeriesDetail, AbsentValuesAreNullAndFormatsReadAsLabels) {
  // With only a native title, the page title falls back to it. Absent fields write null, but
  // genres and characters write empty lists rather than null.
  anime::MediaDetails bare{anime::MediaTitle::create(std::nullopt, std::nullopt, "けいおん!").value()};
  bare.provider_media_id = "5680";
  Json page = anime_series_detail_presentation(bare, {}).to_json();
  EXPECT_EQ(json::write(page),
            R"({"providerKey":"anilist","providerMediaId":"5680","title":"けいおん!","format":null,"episodeCount":null,)"
            R"("coverImageUrl":null,"description":null,"genres":[],"averageScore":null,"seasonYear":null,)"
            R"("durationMinutes":null,"status":null,"characters":[]})");
  // Each MediaFormat maps to its display label. Only the TV label shows up in the full-page test
  // above.
  const std::pair<anime::MediaFormat, const char*> formats[] = {
      {anime::MediaFormat::tv, "TV"},       {anime::MediaFormat::tv_short, "TV short"},
      {anime::MediaFormat::movie, "Movie"}, {anime::MediaFormat::special, "Special"},
      {anime::MediaFormat::ova, "OVA"},     {anime::MediaFormat::ona, "ONA"},
      {anime::MediaFormat::music, "Music"},
  };
  for (auto [format, label] : formats) {
    bare.format = format;
    EXPECT_EQ(anime_series_detail_presentation(bare, {}).to_json()["format"], label);
  }
}

// A character id seen twice refuses the page as ProviderUnavailable even though the second name
// differs. An empty list passes.
TEST(AnimeSeriesDetail, ARepeatedCharacterIsUnusableData) {
  std::vector<anime::CharacterMetadata> page = {{"176754", "Frieren", {}, CharacterRole::main},
                                                {"176756", "Fern", {}, CharacterRole::main}};
  EXPECT_TRUE(reject_repeated_characters(page).ok());
  EXPECT_TRUE(reject_repeated_characters({}).ok());
  page.push_back({"176754", "Frieren (young)", {}, CharacterRole::supporting});
  EXPECT_EQ(reject_repeated_characters(page).error(), AppError::ProviderUnavailable);
}

// The guard keys on kind and id exactly as written. A second acquire of a held key is Busy, and
// destroying the guard frees the key.
TEST(AnimeDetailRequestGuard, HoldsItsKeyUntilDestroyed) {
  auto requests = std::make_shared<DetailRequests>();
  {
    auto series = AnimeDetailRequestGuard::acquire(requests, "series", "154587");
    ASSERT_TRUE(series.ok());
    auto again = AnimeDetailRequestGuard::acquire(requests, "series", "154587");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), AppError::Busy);
    // Another kind, or the id written differently, is another request.
    EXPECT_TRUE(AnimeDetailRequestGuard::acquire(requests, "media", "154587").ok());
    EXPECT_TRUE(AnimeDetailRequestGuard::acquire(requests, "series", " 154587").ok());
    EXPECT_EQ(requests->lock().value()->size(), 1u);
  }
  EXPECT_TRUE(requests->lock().value()->empty());
  EXPECT_TRUE(AnimeDetailRequestGuard::acquire(requests, "series", "154587").ok());
}

TEST(PublicAniListError, EachErrorReadsAsItsCodeAndSentence) {
  // Each error becomes "CODE:sentence". Database failures and an unsupported database version
  // share the local-data text, and InvalidToken shares the authorization text with
  // AniListAuthorizationFailed.
  const std::pair<AppError, std::string> cases[] = {
      {AppError::database(1, "disk I/O"), "ANILIST_LOCAL_DATA:Yarno could not finish updating local AniList state."},
      {AppError::UnsupportedDatabaseVersion, "ANILIST_LOCAL_DATA:Yarno could not finish updating local AniList state."},
      {AppError::Busy, "ANILIST_BUSY:An AniList connection is already in progress."},
      {AppError::CredentialServiceUnavailable, "ANILIST_CREDENTIAL:Yarno could not access the saved AniList connection."},
      {AppError::InvalidToken, "ANILIST_AUTHORIZATION:AniList did not accept that access token."},
      {AppError::AniListAuthorizationFailed, "ANILIST_AUTHORIZATION:AniList did not accept that access token."},
      {AppError::ProviderUnavailable, "ANILIST_DATA:AniList returned data Yarno could not safely use."},
      {AppError::AniListRateLimited, "ANILIST_RATE_LIMITED:AniList asked Yarno to wait before trying again."},
      {AppError::AniListUnavailable, "ANILIST_UNAVAILABLE:Yarno could not reach AniList."},
      {AppError::AniListConnectionCancelled, "ANILIST_CANCELLED:AniList connection was cancelled."},
      {AppError::AniListAlreadyConnected,
       "ANILIST_ALREADY_CONNECTED:Disconnect AniList before connecting another account."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(public_anilist_error(error), text) << error.text();
  // Errors unrelated to AniList fall through to the general public_error text.
  for (AppError other : {AppError(AppError::WaniKaniRateLimited), AppError(AppError::InvalidImport),
                         AppError(AppError::MpvNotInstalled)})
    EXPECT_EQ(public_anilist_error(other), public_error(other)) << other.text();
}

TEST(AniListConnectionRecord, VerificationCodesAndTheThreeShapes) {
  // Errors collapse into short verification codes, with Busy reported as "unavailable". The three
  // written shapes are: no credential, a credential with its user, and a credential with an error
  // code and no user.
  const std::pair<AppError, const char*> codes[] = {
      {AppError::database(1), "localData"},          {AppError::UnsupportedDatabaseVersion, "localData"},
      {AppError::InvalidToken, "authorization"},    {AppError::AniListAuthorizationFailed, "authorization"},
      {AppError::ProviderUnavailable, "data"},      {AppError::AniListRateLimited, "rateLimit"},
      {AppError::AniListUnavailable, "unavailable"}, {AppError::Busy, "unavailable"},
  };
  for (const auto& [error, code] : codes) EXPECT_EQ(connection_error_code(error), code) << error.text();
  EXPECT_EQ(json::write(AniListConnection::none().to_json()), R"({"hasCredential":false,"user":null,"error":null})");
  EXPECT_EQ(json::write(AniListConnection{true, AniListUser{5123456, "Mizuki"}, std::nullopt}.to_json()),
            R"({"hasCredential":true,"user":{"id":5123456,"name":"Mizuki"},"error":null})");
  EXPECT_EQ(json::write(AniListConnection{true, std::nullopt, "rateLimit"}.to_json()),
            R"({"hasCredential":true,"user":null,"error":"rateLimit"})");
}

}  // namespace
}  // namespace yarno::integrations::anilist::commands
