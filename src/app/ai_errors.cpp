/*
 * Maps AppError variants to the coded public texts of the AI commands. The first switch covers the
 * CLI and explanation cases and falls back to AI_FAILED. The second rewords seven cases for a
 * translation and delegates the rest.
 */
#include "app/ai_errors.hpp"

namespace yarno::app {

std::string public_ai_error(const AppError& error) {
  // AiFailed has no case of its own here and takes the default, as does every variant not listed.
  switch (error.variant()) {
    case AppError::CodexConnectionCheckFailed: return "AI_STATUS:Yarno couldn’t check the Codex CLI connection.";
    case AppError::CodexSignInUnfinished:
      return "AI_LOGIN:Codex CLI sign-in did not finish. Run `codex login` in Terminal, then try again.";
    case AppError::AiOperationInProgress: return "AI_BUSY:Another Codex CLI operation is already in progress.";
    // "Not found" (CodexUnavailable) and "found but not started" (CodexStartFailed) get distinct
    // codes.
    case AppError::CodexUnavailable: return "AI_UNAVAILABLE:Yarno couldn’t find the Codex CLI.";
    case AppError::CodexStartFailed:
      return "AI_CLI_UNAVAILABLE:Yarno found the Codex CLI but could not start or communicate with it. Quit other "
             "Codex operations, then try again.";
    case AppError::CodexNotSignedIn:
      return "AI_NOT_CONNECTED:Sign in to the Codex CLI with ChatGPT, then test the connection in Settings → AI.";
    case AppError::InvalidAiRequest: return "AI_INVALID_REQUEST:That word can’t be sent for explanation.";
    case AppError::AiTimedOut: return "AI_TIMEOUT:The Codex CLI did not finish this explanation in time.";
    case AppError::AiCancelled: return "AI_CANCELLED:The AI explanation was cancelled.";
    case AppError::CodexPreflightFailed:
      return "AI_PREFLIGHT:The Codex CLI reported a configuration Yarno does not consider safe for AI explanations, "
             "so nothing was sent. Check for a Yarno update, then test the connection in Settings → AI.";
    case AppError::CodexAuthFileUnsafe:
      return "AI_AUTH_UNSAFE:Yarno could not safely use the Codex CLI sign-in file. Run `codex login` in Terminal to "
             "renew it, then test the connection again.";
    case AppError::AiProviderFailed:
      return "AI_PROVIDER_FAILED:The provider could not complete this explanation through the Codex CLI. Check your "
             "connection or subscription, then try again.";
    case AppError::AiOutputUnsafe:
      return "AI_INVALID_OUTPUT:The Codex CLI returned an explanation Yarno could not safely display. Try again.";
    case AppError::AiUnavailableDuringPlayback:
      return "AI_PLAYBACK_ACTIVE:AI explanations stay off while an episode is playing. Close mpv, then try again.";
    default: return "AI_FAILED:The Codex CLI could not complete this explanation.";
  }
}

std::string public_ai_line_error(const AppError& error) {
  // Shared variants keep the same code as in `public_ai_error` and change only the sentence.
  switch (error.variant()) {
    case AppError::InvalidAiRequest:
      return "AI_INVALID_REQUEST:That subtitle line is no longer available or is too long to translate safely.";
    case AppError::AiTimedOut: return "AI_TIMEOUT:The Codex CLI did not finish this translation in time.";
    case AppError::AiCancelled: return "AI_CANCELLED:The AI translation was cancelled.";
    case AppError::AiFailed: return "AI_FAILED:The Codex CLI could not complete this translation.";
    case AppError::AiProviderFailed:
      return "AI_PROVIDER_FAILED:The provider could not complete this translation through the Codex CLI. Check your "
             "connection or subscription, then try again.";
    case AppError::AiOutputUnsafe:
      return "AI_INVALID_OUTPUT:The Codex CLI returned a translation Yarno could not safely display. Try again.";
    case AppError::AiUnavailableDuringPlayback:
      return "AI_PLAYBACK_ACTIVE:AI translation stays off while an episode is playing. Close mpv, then try again.";
    // Sign-in, CLI, preflight and busy errors read the same for a translation as for an
    // explanation; e.g. AiOperationInProgress gets the AI_BUSY text.
    default: return public_ai_error(error);
  }
}

}  // namespace yarno::app
