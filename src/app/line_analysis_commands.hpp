#pragma once
// The companion window's "break down the line I paused on": the caller's study session must be
// active and the player paused on the very line the caller names; the answer is that line's
// breakdown with the learner's study state of every word.

#include <memory>
#include <string_view>

#include "app/bridge.hpp"
#include "app/study_slot.hpp"
#include "app/state.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"
#include "integrations/mpv/mpv_controller.hpp"
#include "line_analysis/breakdown.hpp"

namespace yarno::app {

struct LineAnalysisServices {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<integrations::mpv::MpvController> mpv;
  std::shared_ptr<StudySlot> study;
  std::shared_ptr<const Clock> clock;
};

// The handles of the managed state the line-analysis commands use (none when it is absent).
LineAnalysisServices line_analysis_services(const std::shared_ptr<State>& state, std::shared_ptr<const Clock> clock);

// The breakdown of the cue `cue_token` names, for the window `window_label`. "invalid import"
// without an active study session of that window, or unless the player is active and paused
// with exactly that token current; the player's and the store's errors pass through.
// Blocking: call from the pool.
Result<line_analysis::SubtitleLineBreakdown> analyze_paused_line(const LineAnalysisServices& services,
                                                                 std::string_view window_label,
                                                                 std::string_view cue_token);

// `analyze_current_subtitle_line` (`cueToken`).
void add_line_analysis_commands(Dispatcher& dispatcher, LineAnalysisServices services);

}  // namespace yarno::app
