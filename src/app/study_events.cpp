/*
 * Tears down a destroyed companion window's study in two stages: the slot is cancelled on the
 * calling thread, then a pool job cancels the window's AI explanation (whatever the outcome) and
 * stops the player, restoring the study when the stop fails.
 */
#include "app/study_events.hpp"

#include "app/window_roles.hpp"
#include "core/blocking_pool.hpp"

namespace yarno::app {

void on_companion_window_destroyed(const CompanionTeardown& services, const std::string& label) {
  if (!is_companion_label(label) || !services.study) return;
  auto outcome = cancel_study_for_companion(*services.study, label);
  // The outcome sits in a shared_ptr so the copyable pool lambda can carry it and move it out
  // once.
  auto shared_outcome = std::make_shared<Result<std::optional<StudyStop>>>(std::move(outcome));
  BlockingPool::shared().submit([services, label, shared_outcome] {
    finish_companion_teardown(services, label, std::move(*shared_outcome));
  });
}

void finish_companion_teardown(const CompanionTeardown& services, const std::string& label,
                               Result<std::optional<StudyStop>> outcome) {
  if (services.codex) services.codex->cancel_explanation_for_owner(label);
  if (!outcome.ok() || !*outcome || !services.mpv) return;
  StudyStop stop = std::move(**outcome);
  if (!services.mpv->stop_session(stop.session_id)) {
    restore_study_after_failed_stop(*services.study, std::move(stop));
  }
}

}  // namespace yarno::app
