#pragma once
// The local translation commands: the model status, the one-click install of the default model
// (one at a time, announced to every window) and the translation of the line the paused
// player shows in the caller's study companion.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "app/bridge.hpp"
#include "app/events.hpp"
#include "app/study_slot.hpp"
#include "app/state.hpp"
#include "core/json.hpp"
#include "integrations/local_translation/local_translation_service.hpp"
#include "integrations/mpv/mpv_controller.hpp"

namespace yarno::app {

// The public text of a local translation error; every other variant gets the short failure
// text.
std::string public_local_translation_error(const AppError& error);

// {"engineAvailable": true, "modelAvailable": <model_available on the service's folder>}.
Json local_translation_status(const integrations::local_translation::LocalTranslationService& service);

struct SentenceTranslation {
  std::string line;
  std::string translation;
  // "ai" or "local".
  std::string provider;
};

// {"line","translation","provider"}.
Json to_json(const SentenceTranslation& translation);

struct LocalTranslationServices {
  std::shared_ptr<integrations::local_translation::LocalTranslationService> service;
  std::shared_ptr<std::atomic<bool>> install_running;
  std::shared_ptr<integrations::mpv::MpvController> mpv;
  std::shared_ptr<StudySlot> study;
  std::shared_ptr<EventSink> events;
};

LocalTranslationServices local_translation_services(const std::shared_ptr<State>& state,
                                                    std::shared_ptr<EventSink> events);

// The line the player shows when it is active, paused and on `cue_token`, translated.
// Blocking: call from the pool.
Result<SentenceTranslation> translate_paused_line(integrations::mpv::MpvController& mpv,
                                                  integrations::local_translation::LocalTranslationService& service,
                                                  std::string_view cue_token);

// `get_local_translation_status`, `install_local_translation_model`,
// `translate_current_line_locally` (`cueToken`).
void add_local_translation_commands(Dispatcher& dispatcher, LocalTranslationServices services);

}  // namespace yarno::app
