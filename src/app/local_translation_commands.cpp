/*
 * Wires the three local translation commands to the dispatcher and maps their failures to public
 * "CODE:sentence" texts. The status command answers at once. The install command claims a shared
 * atomic flag so that one install runs at a time, runs on the blocking pool, clears the flag as it
 * leaves and announces a newly available model. The translate command checks the caller's study
 * session at prepare time, then on the pool rechecks the paused player and translates its current
 * cue.
 */
#include "app/local_translation_commands.hpp"

#include <exception>

namespace yarno::app {

namespace {

namespace lt = integrations::local_translation;

constexpr std::string_view kStatus = "get_local_translation_status";
constexpr std::string_view kInstall = "install_local_translation_model";
constexpr std::string_view kTranslate = "translate_current_line_locally";

// Clears the install flag however the task ends.
struct FlagReset {
  std::shared_ptr<std::atomic<bool>> flag;
  ~FlagReset() {
    if (flag) flag->store(false);
  }
};

Result<Json> run_install(const std::shared_ptr<lt::LocalTranslationService>& service,
                         const std::shared_ptr<std::atomic<bool>>& flag) {
  FlagReset reset{flag};
  try {
    YARNO_TRY(service->install_default_model());
    return local_translation_status(*service);
  } catch (...) {
    return AppError::TranslationInstallFailed;
  }
}

asio::awaitable<Reply> install_task(std::shared_ptr<lt::LocalTranslationService> service,
                                    std::shared_ptr<std::atomic<bool>> flag, std::shared_ptr<EventSink> events) {
  auto work = [service, flag] { return run_install(service, flag); };
  auto result = co_await blocking(std::move(work));
  if (!result.ok()) {
    // The service never answers "local operation busy": that is the pool refusing the task.
    if (result.error() == AppError::Busy) co_return fail(public_local_translation_error(AppError::TranslationInstallFailed));
    co_return fail(public_local_translation_error(result.error()));
  }
  Json status = std::move(result).value();
  // The event is sent only when the fresh status reports a model; value() treats a missing key as
  // false. An exception from the sink is swallowed so that the caller still receives the status.
  if (events && status.value("modelAvailable", false)) {
    try {
      events->emit(kTranslationModelInstalledEvent, Json(nullptr));
    } catch (...) {
    }
  }
  co_return status;
}

Result<PreparedCommand, std::string> prepare_install(const LocalTranslationServices& s) {
  PreparedCommand command;
  // A missing service or flag answers at once with the Busy text, which the switch below maps to
  // the default short failure sentence.
  if (!s.service || !s.install_running) {
    command.now = [] { return Reply(fail(public_local_translation_error(AppError::Busy))); };
    return command;
  }
  // exchange returns the old value. false means this call claimed the install and hands the flag
  // to the task; true means an install is already running, and the flag is left untouched.
  if (s.install_running->exchange(true)) {
    command.now = [] { return Reply(fail(public_local_translation_error(AppError::TranslationInstallBusy))); };
    return command;
  }
  // The flag travels with the task by shared pointer, so the task, not this prepare call, clears
  // it.
  command.task = [service = s.service, flag = s.install_running, events = s.events]() {
    return install_task(service, flag, events);
  };
  return command;
}

Result<PreparedCommand, std::string> prepare_translate(const LocalTranslationServices& s, const Json& args,
                                                       const std::string& window_label) {
  YARNO_TRY_ASSIGN(auto token, decode_argument<std::string>(kTranslate, args, "cueToken", json::as_string));
  PreparedCommand command;
  if (!s.service || !s.mpv || !s.study) {
    command.now = [] { return Reply(fail(public_local_translation_error(AppError::Busy))); };
    return command;
  }
  // The study check runs synchronously here; the player check runs later inside the task on the
  // pool.
  auto study = caller_study_state(*s.study, window_label);
  std::optional<AppError> refused;
  // An error from the study lookup is passed through as is, and variants not named in the switch
  // get the default text.
  if (!study.ok()) {
    refused = study.error();
  } else if (!*study || (*study)->phase != StudyPhase::Active) {
    refused = AppError::InvalidTranslationRequest;
  }
  if (refused) {
    command.now = [text = public_local_translation_error(*refused)] { return Reply(fail(text)); };
    return command;
  }
  command.task = [mpv = s.mpv, service = s.service, token]() -> asio::awaitable<Reply> {
    auto work = [mpv, service, token]() -> Result<SentenceTranslation> {
      // Exceptions from the player or the engine become TranslationFailed inside the pool work.
      try {
        return translate_paused_line(*mpv, *service, token);
      } catch (...) {
        return AppError::TranslationFailed;
      }
    };
    auto result = co_await blocking(std::move(work));
    if (!result.ok()) co_return fail(public_local_translation_error(result.error()));
    co_return to_json(result.value());
  };
  return command;
}

}  // namespace

// Each text puts a code before the first colon and the sentence shown to the user after it.
std::string public_local_translation_error(const AppError& error) {
  switch (error.variant()) {
    case AppError::TranslationModelUnavailable:
      return "LOCAL_TRANSLATION_UNAVAILABLE:Install a Japanese-English CTranslate2 model in Yarno\u2019s "
             "translation-models/ja-en folder, then try again.";
    case AppError::TranslationEngineUnavailable:
      return "LOCAL_TRANSLATION_ENGINE_UNAVAILABLE:This Yarno build does not include local CTranslate2 translation.";
    case AppError::InvalidTranslationRequest:
      return "LOCAL_TRANSLATION_INVALID_REQUEST:That subtitle line is no longer available or is too long to "
             "translate locally.";
    case AppError::TranslationEngineBusy:
      return "LOCAL_TRANSLATION_BUSY:Another local translation is already in progress.";
    case AppError::TranslationInstallBusy:
      return "LOCAL_TRANSLATION_INSTALL_BUSY:The local translation model is already installing.";
    case AppError::TranslationDownloadFailed:
      return "LOCAL_TRANSLATION_DOWNLOAD_FAILED:Yarno couldn\u2019t download the local translation model. Check your "
             "connection and try again.";
    case AppError::TranslationInstallFailed:
      return "LOCAL_TRANSLATION_INSTALL_FAILED:Yarno couldn\u2019t install the local translation model. Restart Yarno "
             "and try again.";
    case AppError::TranslationFailed:
      return "LOCAL_TRANSLATION_FAILED:The local translation engine could not translate this line. Check that the "
             "model is a valid Japanese-English CTranslate2 model.";
    case AppError::TranslationUnavailableDuringPlayback:
      return "LOCAL_TRANSLATION_PLAYBACK_ACTIVE:Pause playback to translate the current line locally.";
    default:
      return "LOCAL_TRANSLATION_FAILED:The local translation engine could not translate this line.";
  }
}

Json local_translation_status(const lt::LocalTranslationService& service) {
  Json status = Json::object();
  status["engineAvailable"] = true;
  // engineAvailable is fixed to true here, while modelAvailable is checked against the service's
  // model folder on each call.
  status["modelAvailable"] = lt::model_available(service.model_dir());
  return status;
}

Json to_json(const SentenceTranslation& translation) {
  Json out = Json::object();
  out["line"] = translation.line;
  out["translation"] = translation.translation;
  out["provider"] = translation.provider;
  return out;
}

LocalTranslationServices local_translation_services(const std::shared_ptr<State>& state,
                                                    std::shared_ptr<EventSink> events) {
  // Without state only the events sink survives, so the status, install and translate commands all
  // answer with the Busy text.
  if (state == nullptr) return {nullptr, nullptr, nullptr, nullptr, std::move(events)};
  return {state->local_translation, state->translation_install_running, state->mpv, state->study, std::move(events)};
}

Result<SentenceTranslation> translate_paused_line(integrations::mpv::MpvController& mpv,
                                                  lt::LocalTranslationService& service, std::string_view cue_token) {
  YARNO_TRY_ASSIGN(auto playback, mpv.playback());
  // The player's state is tested before the token, so a playing player reports PLAYBACK_ACTIVE
  // even when the token is also stale.
  if (!playback.active || !playback.paused) return AppError::TranslationUnavailableDuringPlayback;
  if (!playback.cue_token || *playback.cue_token != cue_token) return AppError::InvalidTranslationRequest;
  // A matching token with no current cue text is still refused as invalid.
  if (!playback.current_cue) return AppError::InvalidTranslationRequest;
  YARNO_TRY_ASSIGN(auto translation, service.translate_ja_en_sentence(*playback.current_cue));
  // The reply carries the exact cue text that was translated, tagged as "local".
  return SentenceTranslation{*playback.current_cue, std::move(translation), "local"};
}

void add_local_translation_commands(Dispatcher& dispatcher, LocalTranslationServices services) {
  // The status command reads only the service handle and never touches the pool.
  dispatcher.add(kStatus, [s = services](const Json&, const std::string&) -> Result<PreparedCommand, std::string> {
    PreparedCommand command;
    command.now = [service = s.service]() -> Reply {
      if (!service) return fail(public_local_translation_error(AppError::Busy));
      return local_translation_status(*service);
    };
    return command;
  });
  dispatcher.add(kInstall, [s = services](const Json&, const std::string&) { return prepare_install(s); });
  dispatcher.add(kTranslate, [s = std::move(services)](const Json& args, const std::string& window_label) {
    return prepare_translate(s, args, window_label);
  });
}

}  // namespace yarno::app
