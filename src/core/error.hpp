#pragma once
// The application's closed error enumeration and its public texts.

#include <cstdint>
#include <string>
#include <string_view>

namespace yarno {

class AppError {
 public:
  // The variants in their fixed order; only `Database` carries extra detail.
  enum Variant : std::uint8_t {
    Database,
    UnsupportedDatabaseVersion,
    Busy,
    InvalidAnswer,
    ReviewRetryLimit,
    InvalidReviewAttempt,
    CredentialServiceUnavailable,
    InvalidToken,
    ProviderUnavailable,
    WaniKaniAuthorizationFailed,
    WaniKaniRateLimited,
    WaniKaniSyncUnavailable,
    FreshSyncRequired,
    AniListAuthorizationFailed,
    AniListRateLimited,
    AniListUnavailable,
    AniListConnectionCancelled,
    AniListAlreadyConnected,
    InvalidImport,
    CardSourceAudioUnavailable,
    MpvNotInstalled,
    MpvPlaybackFailed,
    InvalidMediaFile,
    MediaFileUnavailable,
    SubtitleMismatch,
    InvalidSubtitleFile,
    SubtitleFileUnavailable,
    SubtitleTooLarge,
    EpisodeLimitReached,
    InvalidFsrsSettings,
    InvalidOfficialReviewSettings,
    CodexConnectionCheckFailed,
    CodexSignInUnfinished,
    AiOperationInProgress,
    CodexUnavailable,
    CodexStartFailed,
    CodexNotSignedIn,
    InvalidAiRequest,
    AiTimedOut,
    AiCancelled,
    AiFailed,
    CodexPreflightFailed,
    CodexAuthFileUnsafe,
    AiProviderFailed,
    AiOutputUnsafe,
    AiUnavailableDuringPlayback,
    TranslationModelUnavailable,
    TranslationEngineUnavailable,
    InvalidTranslationRequest,
    TranslationEngineBusy,
    TranslationInstallBusy,
    TranslationDownloadFailed,
    TranslationInstallFailed,
    TranslationFailed,
    TranslationUnavailableDuringPlayback,
  };
  static constexpr int kVariantCount = 55;

  // Implicit on purpose: `return AppError::Busy;` reads like the enumeration it is.
  constexpr AppError(Variant variant) noexcept : variant_(variant) {}

  // A failing SQLite call: keeps the result code and message for diagnostics only.
  static AppError database(int sqlite_code, std::string message = {});

  constexpr Variant variant() const noexcept { return variant_; }
  // The fixed English display text of the variant.
  std::string_view text() const noexcept;
  // SQLite's extended result code for `Database`, 0 otherwise.
  int sqlite_code() const noexcept { return sqlite_code_; }
  const std::string& detail() const noexcept { return detail_; }

  friend bool operator==(const AppError& a, const AppError& b) noexcept {
    return a.variant_ == b.variant_;
  }
  friend bool operator==(const AppError& a, Variant b) noexcept { return a.variant_ == b; }

 private:
  Variant variant_;
  int sqlite_code_ = 0;
  std::string detail_;
};

std::string_view display_text(AppError::Variant variant) noexcept;

// The sentence the front end receives for any error without a code of its own.
inline constexpr std::string_view kGenericPublicError = "Yarno could not complete that local action.";

// Maps an error to the one text a command's rejection carries.
std::string public_error(const AppError& error);

}  // namespace yarno
