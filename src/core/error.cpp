/*
 * Maps each error variant to its display text through a table indexed by the variant's number, and
 * turns errors into public texts of the form CODE:message, where only a chosen few variants get
 * their own code and all others share the generic text.
 */
#include "core/error.hpp"

#include <array>

namespace yarno {
namespace {

// Entries must stay in the order of the `Variant` numbers, since `display_text` reads the entry at
// the variant's index; the array's size is tied to `kVariantCount`.
constexpr std::array<std::string_view, AppError::kVariantCount> kTexts = {
    "local database error",
    "unsupported database version",
    "local operation busy",
    "invalid answer",
    "review retry limit reached",
    "invalid or expired review attempt",
    "credential service unavailable",
    "invalid token",
    "provider unavailable",
    "WaniKani authorization failed",
    "WaniKani rate limited the sync",
    "WaniKani sync unavailable",
    "provider answer policy requires a fresh sync",
    "AniList authorization failed",
    "AniList rate limited the request",
    "AniList unavailable",
    "AniList connection cancelled",
    "AniList is already connected",
    "invalid import",
    "card source audio unavailable",
    "mpv is not installed",
    "mpv could not play the selected episode",
    "invalid local media file",
    "saved media file unavailable",
    "subtitle file does not match",
    "invalid subtitle file",
    "subtitle file unavailable",
    "subtitle file exceeds local size limit",
    "local episode library limit reached",
    "invalid FSRS settings",
    "invalid official review settings",
    "Yarno could not check the Codex CLI connection",
    "Codex CLI sign-in did not finish",
    "an AI operation is already in progress",
    "Codex CLI is unavailable",
    "Codex CLI could not be started",
    "Codex CLI is not signed in with ChatGPT",
    "invalid AI explanation request",
    "the AI explanation timed out",
    "the AI explanation was cancelled",
    "the AI explanation failed",
    "the Codex CLI safety preflight failed",
    "the Codex CLI authentication file is unsafe",
    "the AI provider could not complete the explanation",
    "the AI explanation was not safe to display",
    "AI explanations are unavailable during playback",
    "local translation model unavailable",
    "local translation engine unavailable",
    "invalid local translation request",
    "local translation engine is busy",
    "local translation model install is busy",
    "local translation model download failed",
    "local translation model install failed",
    "local translation failed",
    "local translation is unavailable during playback",
};

}  // namespace

// Keeps the SQLite result code and message on the error as detail; `text()` still gives only the
// fixed display text for the variant.
AppError AppError::database(int sqlite_code, std::string message) {
  AppError error(Database);
  error.sqlite_code_ = sqlite_code;
  error.detail_ = std::move(message);
  return error;
}

std::string_view display_text(AppError::Variant variant) noexcept {
  auto index = static_cast<std::size_t>(variant);
  // A number outside the table, such as one cast from an unchecked integer, falls back to the
  // database text rather than reading past the array.
  return index < kTexts.size() ? kTexts[index] : kTexts[AppError::Database];
}

std::string_view AppError::text() const noexcept { return display_text(variant_); }

std::string public_error(const AppError& error) {
  // Only the variant decides the result, so a database error's code and message never reach the
  // public text.
  switch (error.variant()) {
    // Each text puts a fixed code before the first colon and the sentence after it.
    case AppError::FreshSyncRequired:
      return "WANIKANI_SYNC_REQUIRED:Sync WaniKani before starting this official review so Yarno can "
             "load the current accepted answers.";
    case AppError::MpvNotInstalled:
      return "MPV_UNAVAILABLE:Yarno could not find mpv on this device.";
    case AppError::MpvPlaybackFailed:
      return "MPV_FAILED:mpv could not play that local episode.";
    case AppError::InvalidMediaFile:
      return "INVALID_MEDIA:Choose a supported local video file.";
    case AppError::MediaFileUnavailable:
      return "MEDIA_UNAVAILABLE:The saved video file is unavailable. Relink it and try again.";
    case AppError::SubtitleMismatch:
      return "SUBTITLE_MISMATCH:Choose the same subtitle file that was originally paired.";
    case AppError::InvalidSubtitleFile:
      return "INVALID_SUBTITLES:Choose a valid SubRip subtitle file.";
    case AppError::SubtitleFileUnavailable:
      return "SUBTITLE_UNAVAILABLE:That subtitle file is no longer available. Choose it again and retry.";
    case AppError::SubtitleTooLarge:
      return "SUBTITLE_TOO_LARGE:That subtitle file is larger than Yarno\u2019s 8 MB local import limit.";
    case AppError::EpisodeLimitReached:
      return "EPISODE_LIMIT:Your local episode library is full.";
    // Every other variant, the database error among them, gets the shared generic text.
    default:
      return std::string(kGenericPublicError);
  }
}

}  // namespace yarno
