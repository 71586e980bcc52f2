/*
 * Registers the eight AI commands. The settings, explain and translate commands build coroutine
 * tasks that run their window checks and Codex work through `ai_blocking`. Cancel answers at once,
 * and the language pair reads and writes the database through `blocking_command`. Explain and
 * translate reserve a request under the caller's label after the focus check and finish it once
 * the work returns, whatever its result. Their blocking bodies try the AI request lock without
 * waiting and check mpv before touching the episode data or the CLI. Translation also requires an
 * active study of the caller's own and a paused cue matching the caller's token.
 */
#include "app/ai_commands.hpp"

#include "app/ai_errors.hpp"
#include "core/blocking.hpp"
#include "database/episode_words.hpp"
#include "database/episodes.hpp"
#include "database/settings.hpp"

namespace yarno::app {

namespace {

namespace codex_cli = integrations::codex_cli;

constexpr std::string_view kStatus = "get_openai_cli_status";
constexpr std::string_view kTest = "test_openai_cli_connection";
constexpr std::string_view kConnect = "connect_openai_cli";
constexpr std::string_view kExplain = "explain_episode_word";
constexpr std::string_view kTranslate = "translate_current_line_with_ai";
constexpr std::string_view kCancel = "cancel_ai_explanation";
constexpr std::string_view kGetLanguage = "get_ai_explanation_language";
constexpr std::string_view kSaveLanguage = "save_ai_explanation_language";

using database::AiExplanationLanguage;

// Only texts that `from_stored_text` accepts pass; any other string gets the fixed message naming
// both values.
Result<AiExplanationLanguage, std::string> decode_language(const Json& value) {
  YARNO_TRY_ASSIGN(std::string text, json::as_string(value));
  auto language = database::from_stored_text<AiExplanationLanguage>(text);
  if (!language) return fail(std::string("expected \"english\" or \"japanese\""));
  return *language;
}

Json language_json(AiExplanationLanguage language) { return Json(std::string(database::stored_text(language))); }

// Every value other than Japanese maps to English.
codex_cli::ExplanationLanguage prompt_language(AiExplanationLanguage language) {
  return language == AiExplanationLanguage::Japanese ? codex_cli::ExplanationLanguage::Japanese
                                                     : codex_cli::ExplanationLanguage::English;
}

// AI work runs through `ai_blocking`: a job the pool fails or aborts comes back as "local
// operation busy", which the AI texts read as AI_FAILED, like "the AI explanation failed".

// ---- the blocking bodies, built outside the coroutines ----

Result<codex_cli::AiWordExplanation> explain_body(const AiServices& s, const std::string& request_id,
                                                  const std::string& episode_id, const std::string& word) {
  // The language is read before the lock is tried, so a database failure answers before a busy
  // one. After the lock the order is: playing mpv, then the episode's session, then the word
  // occurrence. A missing session or occurrence is an invalid request. The lock result lives until
  // the CLI call returns.
  YARNO_TRY_ASSIGN(auto language, database::ai_explanation_language(*s.database));
  auto lock = s.ai_request_lock->try_lock();
  if (!lock.ok()) return AppError::AiOperationInProgress;
  if (s.mpv->is_playing()) return AppError::AiUnavailableDuringPlayback;
  YARNO_TRY_ASSIGN(auto episode, database::episode(*s.database, episode_id));
  if (!episode.session_uid) return AppError::InvalidAiRequest;
  YARNO_TRY_ASSIGN(auto occurrence, database::episode_word_occurrence(*s.database, *episode.session_uid, word));
  if (!occurrence) return AppError::InvalidAiRequest;
  return s.codex->explain_word(request_id, occurrence->raw, occurrence->occurrences, prompt_language(language));
}

Result<codex_cli::LineTranslation> translate_body(const AiServices& s, const std::string& request_id,
                                                  const std::string& cue_token) {
  // Translation needs mpv active and paused, where an explanation only needs it not playing. The
  // cue token must equal the one the caller sent, so a line that has moved on since the request is
  // refused as invalid.
  auto lock = s.ai_request_lock->try_lock();
  if (!lock.ok()) return AppError::AiOperationInProgress;
  YARNO_TRY_ASSIGN(auto playback, s.mpv->playback());
  if (!playback.active || !playback.paused) return AppError::AiUnavailableDuringPlayback;
  if (!playback.cue_token || *playback.cue_token != cue_token || !playback.current_cue) {
    return AppError::InvalidAiRequest;
  }
  return s.codex->translate_line(request_id, *playback.current_cue);
}

// Captures copies of the services and the label, so the job owns everything it reads on the pool.
auto visible_work(AiServices s, std::string label) {
  return [s = std::move(s), label = std::move(label)]() -> Result<bool> {
    return s.windows && s.windows->visible_and_focused(label);
  };
}

auto explain_work(AiServices s, std::string request_id, std::string episode_id, std::string word) {
  return [s = std::move(s), request_id = std::move(request_id), episode_id = std::move(episode_id),
          word = std::move(word)] { return explain_body(s, request_id, episode_id, word); };
}

auto translate_work(AiServices s, std::string request_id, std::string cue_token) {
  return [s = std::move(s), request_id = std::move(request_id), cue_token = std::move(cue_token)] {
    return translate_body(s, request_id, cue_token);
  };
}

// Whether the caller has an active study of its own (any for the main window).
Result<bool> caller_has_active_study(const AiServices& s, const std::string& label) {
  // A failed lookup passes its error on; no study, or one not Active, is false.
  YARNO_TRY_ASSIGN(auto study, caller_study_state(*s.study, label));
  return study && study->phase == StudyPhase::Active;
}

// ---- the coroutine tasks ----

std::function<Result<codex_cli::OpenAiCliStatus>()> settings_work(const AiServices& s, std::string_view command) {
  // Picks the CLI call by command name; the status command, like any name other than connect or
  // test, gets `status()`.
  auto codex = s.codex;
  if (command == kConnect) return [codex] { return codex->connect(); };
  if (command == kTest) return [codex] { return codex->test_connection(); };
  return [codex] { return codex->status(); };
}

asio::awaitable<Reply> settings_task(AiServices s, std::string label, bool needs_focus,
                                     std::function<Result<codex_cli::OpenAiCliStatus>()> work) {
  // A failed check or an unfocused window answers as an unfinished sign-in before the CLI is
  // touched.
  if (needs_focus) {
    auto query = visible_work(s, label);
    auto visible = co_await ai_blocking(query);
    if (!visible.ok() || !*visible) co_return fail(public_ai_error(AppError::CodexSignInUnfinished));
  }
  auto result = co_await ai_blocking(work);
  if (!result.ok()) co_return fail(public_ai_error(result.error()));
  co_return codex_cli::to_json(*result);
}

asio::awaitable<Reply> explain_task(AiServices s, std::string label, std::string request_id, std::string episode_id,
                                    std::string word) {
  // An unfocused or unchecked window answers AI_FAILED before anything is reserved, so nothing is
  // left to finish.
  auto query = visible_work(s, label);
  auto visible = co_await ai_blocking(query);
  if (!visible.ok() || !*visible) co_return fail(public_ai_error(AppError::AiFailed));
  // The caller's label is given as the owner; a failed reserve returns without calling finish.
  auto reserved = s.codex->reserve_explanation(request_id, label);
  if (!reserved.ok()) co_return fail(public_ai_error(reserved.error()));
  auto work = explain_work(s, request_id, episode_id, word);
  auto result = co_await ai_blocking(work);
  // Finished before the result is read, so the reservation is released on every result.
  s.codex->finish_explanation(request_id);
  if (!result.ok()) co_return fail(public_ai_error(result.error()));
  co_return codex_cli::to_json(*result);
}

asio::awaitable<Reply> translate_task(AiServices s, std::string label, std::string request_id,
                                      std::string cue_token) {
  // The study check runs on this coroutine, not through `ai_blocking`. Its errors use the line
  // texts, while the focus and reserve failures below keep the explanation texts.
  auto active = caller_has_active_study(s, label);
  if (!active.ok()) co_return fail(public_ai_line_error(active.error()));
  if (!*active) co_return fail(public_ai_line_error(AppError::InvalidAiRequest));
  auto query = visible_work(s, label);
  auto visible = co_await ai_blocking(query);
  if (!visible.ok() || !*visible) co_return fail(public_ai_error(AppError::AiFailed));
  auto reserved = s.codex->reserve_explanation(request_id, label);
  if (!reserved.ok()) co_return fail(public_ai_error(reserved.error()));
  auto work = translate_work(s, request_id, cue_token);
  auto result = co_await ai_blocking(work);
  s.codex->finish_explanation(request_id);
  // Body errors use the line texts, so InvalidAiRequest reads as a line that is gone or too long.
  if (!result.ok()) co_return fail(public_ai_line_error(result.error()));
  co_return codex_cli::to_json(*result);
}

// ---- prepare ----

Result<PreparedCommand, std::string> prepare_settings(const AiServices& s, std::string_view command,
                                                      const std::string& label) {
  PreparedCommand prepared;
  auto work = settings_work(s, command);
  // Only connect asks for a visible, focused window.
  const bool needs_focus = command == kConnect;
  prepared.task = [s, label, needs_focus, work] { return settings_task(s, label, needs_focus, work); };
  return prepared;
}

Result<PreparedCommand, std::string> prepare_explain(const AiServices& s, const Json& args, const std::string& label) {
  YARNO_TRY_ASSIGN(auto request_id, decode_argument<std::string>(kExplain, args, "requestId", json::as_string));
  YARNO_TRY_ASSIGN(auto episode_id, decode_argument<std::string>(kExplain, args, "episodeId", json::as_string));
  YARNO_TRY_ASSIGN(auto word, decode_argument<std::string>(kExplain, args, "normalizedWord", json::as_string));
  PreparedCommand prepared;
  // All three fields are decoded at prepare time; a missing one fails before a task is built.
  prepared.task = [s, label, request_id, episode_id, word] {
    return explain_task(s, label, request_id, episode_id, word);
  };
  return prepared;
}

Result<PreparedCommand, std::string> prepare_translate(const AiServices& s, const Json& args,
                                                       const std::string& label) {
  YARNO_TRY_ASSIGN(auto request_id, decode_argument<std::string>(kTranslate, args, "requestId", json::as_string));
  YARNO_TRY_ASSIGN(auto cue_token, decode_argument<std::string>(kTranslate, args, "cueToken", json::as_string));
  PreparedCommand prepared;
  prepared.task = [s, label, request_id, cue_token] { return translate_task(s, label, request_id, cue_token); };
  return prepared;
}

Result<PreparedCommand, std::string> prepare_cancel(const AiServices& s, const Json& args, const std::string& label) {
  YARNO_TRY_ASSIGN(auto request_id, decode_argument<std::string>(kCancel, args, "requestId", json::as_string));
  PreparedCommand prepared;
  // Answered synchronously, without a task. The main window may cancel any request, while any
  // other window may cancel only requests it owns; the service's answer is returned as JSON.
  prepared.now = [s, label, request_id]() -> Reply {
    if (label == "main") return Json(s.codex->cancel_explanation(request_id));
    return Json(s.codex->cancel_explanation_for_request_owner(request_id, label));
  };
  return prepared;
}

Result<PreparedCommand, std::string> prepare_get_language(const AiServices& s) {
  // `blocking_command` runs the read and turns the language into its stored text.
  return blocking_command([s] { return database::ai_explanation_language(*s.database); }, language_json);
}

Result<PreparedCommand, std::string> prepare_save_language(const AiServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto language, decode_argument<AiExplanationLanguage>(kSaveLanguage, args, "language",
                                                                         decode_language));
  // Saves with the clock's current time and answers the saved language back.
  return blocking_command(
      [s, language] { return database::save_ai_explanation_language(*s.database, language, s.clock->now()); },
      language_json);
}

}  // namespace

// Codex, window queries and the clock are copied even without a state. The state-backed fields
// stay empty in that case, so `add_ai_commands` registers nothing.
AiServices ai_services(const CommandServices& services) {
  const auto& state = services.managed.state;
  AiServices out;
  out.codex = services.managed.codex;
  out.windows = services.window_queries;
  out.clock = services.clock;
  if (!state) return out;
  out.database = state->database;
  out.mpv = state->mpv;
  out.study = state->study;
  out.ai_request_lock = state->ai_request_lock;
  return out;
}

void add_ai_commands(Dispatcher& dispatcher, AiServices s) {
  // Without their services (a dispatcher built for other areas' tests) the commands stay
  // unbuilt. The window queries may be absent: every window then counts as unfocused.
  if (!s.database || !s.mpv || !s.study || !s.ai_request_lock || !s.codex || !s.clock) return;
  // The three settings commands share one preparer, which picks its work by name.
  for (std::string_view command : {kStatus, kTest, kConnect}) {
    dispatcher.add(command, [s, command](const Json&, const std::string& label) {
      return prepare_settings(s, command, label);
    });
  }
  dispatcher.add(kExplain, [s](const Json& args, const std::string& label) { return prepare_explain(s, args, label); });
  dispatcher.add(kTranslate,
                 [s](const Json& args, const std::string& label) { return prepare_translate(s, args, label); });
  dispatcher.add(kCancel, [s](const Json& args, const std::string& label) { return prepare_cancel(s, args, label); });
  dispatcher.add(kGetLanguage, [s](const Json&, const std::string&) { return prepare_get_language(s); });
  dispatcher.add(kSaveLanguage, [s](const Json& args, const std::string&) { return prepare_save_language(s, args); });
}

}  // namespace yarno::app
