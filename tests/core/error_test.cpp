/*
 * Pins down the text of every AppError variant and what public_error shows for each one. The first
 * test walks the variants in declaration order, so it checks both how many there are and that each
 * variant's number equals its position. The second splits the variants into a few with a coded
 * public message and the rest, which all share one generic sentence. The last two tests cover the
 * database constructor, whose extra detail appears in neither text nor public_error, and the byte
 * length of a message that holds a non-ASCII apostrophe.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "core/error.hpp"

namespace yarno {
namespace {

TEST(AppErrorTest, EveryVariantHasItsFixedTextInOrder) {
  // Listed in enum order because the loop below compares each entry's variant number with its
  // index; adding a variant anywhere but the end shifts every later number and fails here.
  const std::pair<AppError::Variant, std::string_view> expected[] = {
      {AppError::Database, "local database error"},
      {AppError::UnsupportedDatabaseVersion, "unsupported database version"},
      {AppError::Busy, "local operation busy"},
      {AppError::InvalidAnswer, "invalid answer"},
      {AppError::ReviewRetryLimit, "review retry limit reached"},
      {AppError::InvalidReviewAttempt, "invalid or expired review attempt"},
      {AppError::CredentialServiceUnavailable, "credential service unavailable"},
      {AppError::InvalidToken, "invalid token"},
      {AppError::ProviderUnavailable, "provider unavailable"},
      {AppError::WaniKaniAuthorizationFailed, "WaniKani authorization failed"},
      {AppError::WaniKaniRateLimited, "WaniKani rate limited the sync"},
      {AppError::WaniKaniSyncUnavailable, "WaniKani sync unavailable"},
      {AppError::FreshSyncRequired, "provider answer policy requires a fresh sync"},
      {AppError::AniListAuthorizationFailed, "AniList authorization failed"},
      {AppError::AniListRateLimited, "AniList rate limited the request"},
      {AppError::AniListUnavailable, "AniList unavailable"},
      {AppError::AniListConnectionCancelled, "AniList connection cancelled"},
      {AppError::AniListAlreadyConnected, "AniList is already connected"},
      {AppError::InvalidImport, "invalid import"},
      {AppError::CardSourceAudioUnavailable, "card source audio unavailable"},
      {AppError::MpvNotInstalled, "mpv is not installed"},
      {AppError::MpvPlaybackFailed, "mpv could not play the selected episode"},
      {AppError::InvalidMediaFile, "invalid local media file"},
      {AppError::MediaFileUnavailable, "saved media file unavailable"},
      {AppError::SubtitleMismatch, "subtitle file does not match"},
      {AppError::InvalidSubtitleFile, "invalid subtitle file"},
      {AppError::SubtitleFileUnavailable, "subtitle file unavailable"},
      {AppError::SubtitleTooLarge, "subtitle file exceeds local size limit"},
      {AppError::EpisodeLimitReached, "local episode library limit reached"},
      {AppError::InvalidFsrsSettings, "invalid FSRS settings"},
      {AppError::InvalidOfficialReviewSettings, "invalid official review settings"},
      {AppError::CodexConnectionCheckFailed, "Yarno could not check the Codex CLI connection"},
      {AppError::CodexSignInUnfinished, "Codex CLI sign-in did not finish"},
      {AppError::AiOperationInProgress, "an AI operation is already in progress"},
      {AppError::CodexUnavailable, "Codex CLI is unavailable"},
      {AppError::CodexStartFailed, "Codex CLI could not be started"},
      {AppError::CodexNotSignedIn, "Codex CLI is not signed in with ChatGPT"},
      {AppError::InvalidAiRequest, "invalid AI explanation request"},
      {AppError::AiTimedOut, "the AI explanation timed out"},
      {AppError::AiCancelled, "the AI explanation was cancelled"},
      {AppError::AiFailed, "the AI explanation failed"},
      {AppError::CodexPreflightFailed, "the Codex CLI safety preflight failed"},
      {AppError::CodexAuthFileUnsafe, "the Codex CLI authentication file is unsafe"},
      {AppError::AiProviderFailed, "the AI provider could not complete the explanation"},
      {AppError::AiOutputUnsafe, "the AI explanation was not safe to display"},
      {AppError::AiUnavailableDuringPlayback, "AI explanations are unavailable during playback"},
      {AppError::TranslationModelUnavailable, "local translation model unavailable"},
      {AppError::TranslationEngineUnavailable, "local translation engine unavailable"},
      {AppError::InvalidTranslationRequest, "invalid local translation request"},
      {AppError::TranslationEngineBusy, "local translation engine is busy"},
      {AppError::TranslationInstallBusy, "local translation model install is busy"},
      {AppError::TranslationDownloadFailed, "local translation model download failed"},
      {AppError::TranslationInstallFailed, "local translation model install failed"},
      {AppError::TranslationFailed, "local translation failed"},
      {AppError::TranslationUnavailableDuringPlayback, "local translation is unavailable during playback"},
  };
  // Equal counts together with the per-entry index check mean the table covers every variant
  // exactly once, with none left out and none listed twice.
  ASSERT_EQ(std::size(expected), static_cast<std::size_t>(AppError::kVariantCount));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(expected[i].first), i);
    // The index is streamed into the failure message so a mismatch names the row that differs.
    EXPECT_EQ(AppError(expected[i].first).text(), expected[i].second) << i;
  }
}

TEST(AppErrorTest, PublicErrorGivesCodedTextsAndTheGenericSentenceForTheRest) {
  // Each coded text is an upper-case code, a colon, then the sentence shown to the user.
  const std::pair<AppError::Variant, std::string_view> coded[] = {
      {AppError::FreshSyncRequired, "WANIKANI_SYNC_REQUIRED:Sync WaniKani before starting this official review so Yarno can load the current accepted answers."},
      {AppError::MpvNotInstalled, "MPV_UNAVAILABLE:Yarno could not find mpv on this device."},
      {AppError::MpvPlaybackFailed, "MPV_FAILED:mpv could not play that local episode."},
      {AppError::InvalidMediaFile, "INVALID_MEDIA:Choose a supported local video file."},
      {AppError::MediaFileUnavailable, "MEDIA_UNAVAILABLE:The saved video file is unavailable. Relink it and try again."},
      {AppError::SubtitleMismatch, "SUBTITLE_MISMATCH:Choose the same subtitle file that was originally paired."},
      {AppError::InvalidSubtitleFile, "INVALID_SUBTITLES:Choose a valid SubRip subtitle file."},
      {AppError::SubtitleFileUnavailable, "SUBTITLE_UNAVAILABLE:That subtitle file is no longer available. Choose it again and retry."},
      {AppError::SubtitleTooLarge, "SUBTITLE_TOO_LARGE:That subtitle file is larger than Yarno’s 8 MB local import limit."},
      {AppError::EpisodeLimitReached, "EPISODE_LIMIT:Your local episode library is full."},
  };
  // Collects the coded variants so the sweep below can skip them and check only the rest.
  std::set<AppError::Variant> with_code;
  for (const auto& [variant, text] : coded) {
    EXPECT_EQ(public_error(variant), text) << AppError(variant).text();
    with_code.insert(variant);
  }
  // Walks every variant number from 0 to kVariantCount - 1, which the first test shows are all
  // occupied by listed variants.
  for (int i = 0; i < AppError::kVariantCount; ++i) {
    auto variant = static_cast<AppError::Variant>(i);
    if (with_code.count(variant)) continue;
    // The plain text is streamed into the failure to name the variant, since the public text is
    // the same for all of these.
    EXPECT_EQ(public_error(variant), "Yarno could not complete that local action.") << AppError(variant).text();
  }
  // 43 is the byte length of the all-ASCII generic sentence above, which ties the constant to that
  // exact sentence.
  EXPECT_EQ(kGenericPublicError.size(), 43u);
}

TEST(AppErrorTest, DatabaseVariantIgnoresTheCarriedSqliteError) {
  // Whatever code and message database() is given, text() returns the fixed variant text and
  // public_error falls back to the generic sentence, so the carried detail reaches neither.
  EXPECT_EQ(AppError::database(5, "database is locked").text(), "local database error");
  EXPECT_EQ(public_error(AppError::database(19, "constraint")), kGenericPublicError);
}

TEST(AppErrorTest, SubtitleTooLargeUsesTheTypographicApostrophe) {
  std::string text = public_error(AppError::SubtitleTooLarge);
  // The message has 85 characters, but the apostrophe takes three bytes in UTF-8, so size() is 87;
  // a plain ASCII apostrophe would give 85.
  EXPECT_EQ(text.size(), 87u);
  // Searching for the exact byte sequence after Yarno confirms that the apostrophe is the
  // typographic one named in the test and not a plain quote.
  EXPECT_NE(text.find("Yarno\xE2\x80\x99s"), std::string::npos);
}

}  // namespace
}  // namespace yarno
