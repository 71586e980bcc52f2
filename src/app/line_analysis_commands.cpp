/*
 * Registers the line-analysis command and implements its check-then-look-up path. prepare_analyze
 * decodes the cue token and wraps analyze_paused_line in a blocking command whose result is
 * rendered with line_analysis::to_json. analyze_paused_line checks, in order, that every handle is
 * present, the caller's study session and the player's state, and only then reads the cue and asks
 * the database for the breakdown.
 */
#include "app/line_analysis_commands.hpp"

#include "database/subtitle_sessions.hpp"

namespace yarno::app {

namespace {

constexpr std::string_view kAnalyze = "analyze_current_subtitle_line";

Result<PreparedCommand, std::string> prepare_analyze(const LineAnalysisServices& s, const Json& args,
                                                     const std::string& window_label) {
  // A missing or non-string cueToken fails here, before any blocking work is scheduled.
  YARNO_TRY_ASSIGN(auto token, decode_argument<std::string>(kAnalyze, args, "cueToken", json::as_string));
  return blocking_command(
      [s, window_label, token] { return analyze_paused_line(s, window_label, token); },
      [](const line_analysis::SubtitleLineBreakdown& breakdown) { return line_analysis::to_json(breakdown); });
}

}  // namespace

LineAnalysisServices line_analysis_services(const std::shared_ptr<State>& state, std::shared_ptr<const Clock> clock) {
  // Without state every handle but the clock is null, so each analysis answers Busy.
  if (state == nullptr) return {nullptr, nullptr, nullptr, std::move(clock)};
  return {state->database, state->mpv, state->study, std::move(clock)};
}

Result<line_analysis::SubtitleLineBreakdown> analyze_paused_line(const LineAnalysisServices& services,
                                                                 std::string_view window_label,
                                                                 std::string_view cue_token) {
  if (!services.database || !services.mpv || !services.study || !services.clock) return AppError::Busy;
  YARNO_TRY_ASSIGN(auto study, caller_study_state(*services.study, window_label));
  // A null optional means the window has no study session; that case and a non-active phase both
  // answer InvalidImport.
  if (!study || study->phase != StudyPhase::Active) return AppError::InvalidImport;
  YARNO_TRY_ASSIGN(auto playback, services.mpv->playback());
  if (!playback.active || !playback.paused || playback.cue_token != cue_token) return AppError::InvalidImport;
  // Looked up by the confirmed token, so a line change since the check yields this token's
  // cue or an error, never another line's text.
  YARNO_TRY_ASSIGN(auto cue, services.mpv->cue_for_token(cue_token));
  // The cue's text, the token, the study id as text and the clock's current time all go to the
  // store in one call.
  return database::subtitle_line_breakdown(*services.database, cue.text, cue_token, study->study_id.to_string(),
                                           services.clock->now());
}

void add_line_analysis_commands(Dispatcher& dispatcher, LineAnalysisServices services) {
  dispatcher.add(kAnalyze, [s = std::move(services)](const Json& args, const std::string& window_label) {
    return prepare_analyze(s, args, window_label);
  });
}

}  // namespace yarno::app
