// A word's 2 MiB recording from the pronunciation command's result to a playable Blob in a
// web page: the reply (the bytes as Base64 text, 2.8 MB) is written, handed to WebKit, parsed
// by the page and decoded into a Uint8Array and a Blob of its type, as the review screen does.
// The clock starts when the command answers and stops when the page reports its Blob; the
// command itself runs for real over a database with an answered reading (the download is a
// fake). Target under 0.5 s. Needs a display:
//   xvfb-run -a build/bench/yarno_bench --benchmark_filter=PronunciationAudioToBlob

#include <benchmark/benchmark.h>

#if __has_include(<gtk/gtk.h>) && __has_include(<webkit2/webkit2.h>)

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <variant>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "app/bridge_message.hpp"
#include "app/gtk/desktop.hpp"
#include "app/official_review_commands.hpp"
#include "core/uuid.hpp"
#include "database/official_answers.hpp"
#include "database/official_sessions.hpp"
#include "database/wanikani_sync.hpp"

namespace {

using namespace yarno;
using namespace yarno::app;
namespace wk = integrations::wanikani;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A fake provider gateway for the benchmark: sync and review submission always fail,
// character_image answers no image, and pronunciation_audio answers the same fixed recording for
// any request.
class RecordingGateway final : public wk::provider::WaniKaniGateway {
 public:
  asio::awaitable<Result<wk::provider::OfficialSync>> sync_due(std::string, std::optional<std::string>) override {
    co_return fail(AppError(AppError::ProviderUnavailable));
  }
  asio::awaitable<Result<void, wk::provider::SubmissionFailure>> submit_review(
      std::string, wk::provider::OfficialReviewOutcome) override {
    co_return wk::provider::SubmissionFailure::Ambiguous;
  }
  asio::awaitable<Result<std::optional<wk::provider::PronunciationAudioBytes>>> pronunciation_audio(
      std::string, std::string content_type) override {
    // The URL is ignored and the content type is echoed back, so the Blob built in the page
    // carries whatever type the command passed here.
    co_return std::optional(wk::provider::PronunciationAudioBytes{content_type, bytes});
  }
  asio::awaitable<Result<std::optional<wk::provider::PronunciationAudioBytes>>> character_image(std::string) override {
    co_return std::optional<wk::provider::PronunciationAudioBytes>();
  }
  // Exactly kMaxPronunciationBytes long, which the loop's size check relies on.
  std::string bytes = [] {
    std::string out(wk::provider::kMaxPronunciationBytes, '\0');
    // Byte i is (i * 131) & 0xFF; for example, i = 2 gives 262 & 0xFF = 6. Because 131 is odd,
    // each run of 256 bytes holds every byte value once, so the Base64 text is not one repeated
    // character.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 131) & 0xFF);
    return out;
  }();
};

// 一つ due, its meaning and reading answered right: the attempt whose recording plays.
std::string answered_reading(database::Database& database, UtcTime now) {
  // A due vocabulary item whose reading is required, with pronunciation audio of type audio/mpeg.
  wk::provider::OfficialItem item;
  item.assignment_id = 80'463'007;
  item.subject_id = 2467;
  item.subject_type = "vocabulary";
  item.characters = "一つ";
  item.meanings = {"One Thing"};
  item.level = 1;
  item.meaning_mnemonic = "You have one thing.";
  item.readings = {"ひとつ"};
  item.reading_groups = {{"reading", "Reading", {"ひとつ"}}};
  item.pronunciation_audio = wk::provider::PronunciationAudio{"https://files.wanikani.com/mpeg-first", "audio/mpeg"};
  item.available_at = "2026-03-01T08:00:00+00:00";
  item.requires_reading = true;
  wk::provider::OfficialSync sync;
  sync.due.push_back(item);
  (void)database::sync_wanikani(database, sync, now);
  const database::OfficialReviewSettings settings{20, database::OfficialReviewOrdering::Available, true};
  auto meaning = database::official_prompt_inner(database, now, settings);
  // Answers an empty id if no meaning prompt is due.
  if (!meaning.ok() || !*meaning) return {};
  auto step = database::answer_official(database, (*meaning)->attempt_id, "one thing", now);
  // The meaning answer must lead on to a next prompt; that prompt is the reading attempt.
  if (!step.ok() || !std::holds_alternative<database::OfficialAnswerNext>(*step)) return {};
  // The reading attempt's id is what the page later asks audio for. Its answer result is also
  // unchecked.
  const std::string reading = std::get<database::OfficialAnswerNext>(*step).next_prompt.attempt_id;
  (void)database::answer_official(database, reading, "ひとつ", now);
  return reading;
}

// Timings and sizes of one iteration. The loop resets it before each script run and reads it after
// gtk_main returns.
struct Run {
  // Stamped by PageResponder when the command answers; blob_made is stamped on the main thread
  // when the page reports its Blob.
  Clock::time_point answered;
  Clock::time_point blob_made;
  std::size_t blob_size = 0;
  // The length of the reply's JSON text. 2,097,152 bytes as Base64 is ceil(2,097,152 / 3) * 4 =
  // 2,796,204 characters, plus the JSON around them.
  std::size_t reply_bytes = 0;
  double write_ms = 0;  // the reply's JSON text written
  double parse_ms = 0;  // in the page: the reply's JSON text to its value
  double blob_ms = 0;   // in the page: the Base64 text to a Blob
};

// Answers the page through WebKit's reply object on the main thread, and notes when the
// command answered.
class PageResponder final : public Responder {
 public:
  // Takes its own references to the reply and the context, so both stay valid after the signal
  // handler that lent them has returned.
  PageResponder(WebKitScriptMessageReply* reply, JSCContext* context, Run* run)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))), run_(run) {}
  // The destructor can run wherever the last owner drops the responder, so the unreferencing is
  // handed to gtk::post instead of being done here.
  ~PageResponder() override {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    gtk::post([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  // The clock is stamped before the reply is written, so write_ms covers only the JSON writing.
  // The iteration time covers that, the post to the main thread, and the page's parse and decode.
  void resolve(Json value) override {
    run_->answered = Clock::now();
    std::string text = reply_text(Reply(std::move(value)));
    run_->write_ms = std::chrono::duration<double, std::milli>(Clock::now() - run_->answered).count();
    send(std::move(text));
  }
  // A rejection also stamps answered, but leaves write_ms at zero.
  void reject(std::string text) override {
    run_->answered = Clock::now();
    send(reply_text(Reply(fail(std::move(text)))));
  }

 private:
  // The posted lambda gets its own references, so the reply and context stay alive until it has
  // run, even if the responder is destroyed first. The page receives the text as a JavaScript
  // string.
  void send(std::string text) {
    run_->reply_bytes = text.size();
    WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
    JSCContext* context = JSC_CONTEXT(g_object_ref(context_));
    gtk::post([reply, context, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  Run* run_;
};

// Passed as the signal's user data, and shared by on_message and the benchmark loop, both on the
// main thread.
struct Page {
  Dispatcher* dispatcher = nullptr;
  Run run;
};

// Two kinds of messages arrive: a "blob:" report, which ends an iteration, and anything else,
// which is a command.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* page = static_cast<Page*>(data);
  gchar* text = jsc_value_to_string(message);
  std::string body(text);
  g_free(text);
  // Parses "blob:SIZE:PARSE:BLOB". For example, "blob:2097152:3.5:40.2" gives stoul = 2097152 with
  // end = 7, rest = "3.5:40.2", parse_ms = 3.5 and blob_ms = 40.2.
  if (body.rfind("blob:", 0) == 0) {
    page->run.blob_made = Clock::now();
    std::size_t end = 0;
    page->run.blob_size = std::stoul(body.substr(5), &end);
    const std::string rest = body.substr(5 + end + 1);
    page->run.parse_ms = std::stod(rest);
    page->run.blob_ms = std::stod(rest.substr(rest.find(':') + 1));
    // Ends the gtk_main that the loop is waiting in. The report expects no reply, so FALSE is
    // returned.
    gtk_main_quit();
    return FALSE;
  }
  // TRUE keeps the page's reply pending until PageResponder answers it from the command's result.
  auto responder = std::make_shared<PageResponder>(reply, jsc_value_get_context(message), &page->run);
  // The message is delivered as if it came from the app's main page, with the app's configuration.
  deliver_message(*page->dispatcher, body, "yarno://app/index.html", "main", kAppConfig, responder);
  return TRUE;
}

// Only used for the first gtk_main, which waits for the blank page to finish loading before any
// script runs.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_main_quit();
}

void BM_PronunciationAudioToBlob(benchmark::State& state) {
  if (!gtk_init_check(nullptr, nullptr)) {
    state.SkipWithError("no display");
    return;
  }
  const fs::path folder = fs::temp_directory_path() / ("yarno-audio-bench-" + new_uid_v4());
  fs::create_directories(folder);
  // One fixed moment, used both for seeding and for the ManualClock, so the command sees the same
  // time the attempt was answered at.
  const UtcTime now{std::chrono::seconds(1'772'359'200)};
  auto database = database::Database::open(folder / "yarno.sqlite3").value();
  const std::string attempt = answered_reading(*database, now);

  asio::io_context runtime;
  // The work guard keeps runtime.run() from returning while no command is queued. Commands run on
  // the runner thread while GTK runs on this one.
  auto work = asio::make_work_guard(runtime);
  std::thread runner([&] { runtime.run(); });
  Dispatcher dispatcher(runtime.get_executor());
  OfficialReviewServices services;
  services.database = database;
  services.clock = std::make_shared<ManualClock>(now);
  services.gateway = std::make_shared<RecordingGateway>();
  services.pronunciation_gate = std::make_shared<wk::commands::PronunciationFetchGate>();
  services.diagnostics = [](std::string_view) {};
  add_official_review_commands(dispatcher, std::move(services));

  Page page;
  page.dispatcher = &dispatcher;
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // Registers the "yarno" handler with replies, which the script reaches as
  // window.webkit.messageHandlers.yarno.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "yarno", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::yarno", G_CALLBACK(on_message), &page);
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  // The page is blank; everything the benchmark measures comes from the evaluated script.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>audio</title>", "about:blank");
  gtk_main();

  // What the review screen does with the answer of `official_pronunciation_audio`.
  const std::string script =
      "(async () => {"
      "  const raw = await window.webkit.messageHandlers.yarno.postMessage(JSON.stringify("
      "    { cmd: 'official_pronunciation_audio', args: { attemptId: '" + attempt + "' } }));"
      "  const t0 = performance.now();"
      "  const audio = JSON.parse(String(raw)).ok;"
      "  const t1 = performance.now();"
      "  const text = atob(audio.base64);"
      "  const bytes = new Uint8Array(text.length);"
      "  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);"
      "  const blob = new Blob([bytes], { type: audio.contentType });"
      "  URL.revokeObjectURL(URL.createObjectURL(blob));"
      "  const t2 = performance.now();"
      "  window.webkit.messageHandlers.yarno.postMessage('blob:' + blob.size + ':' + (t1 - t0) + ':' + (t2 - t1));"
      "})()";
  // Each iteration runs the script once and blocks in gtk_main until on_message receives the Blob
  // report.
  for (auto _ : state) {
    page.run = Run{};
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    gtk_main();
    // Only a Blob the full size of the recording counts; anything else ends the run with an error.
    if (page.run.blob_size != wk::provider::kMaxPronunciationBytes) {
      state.SkipWithError("no 2 MiB Blob in the page");
      break;
    }
    // Manual time runs from the command's answer to the page's report; it excludes the command
    // itself.
    state.SetIterationTime(std::chrono::duration<double>(page.run.blob_made - page.run.answered).count());
  }
  // The counters hold the last iteration's values only.
  state.counters["reply_bytes"] = static_cast<double>(page.run.reply_bytes);
  state.counters["write_ms"] = page.run.write_ms;
  state.counters["page_parse_ms"] = page.run.parse_ms;
  state.counters["page_blob_ms"] = page.run.blob_ms;

  // Teardown order: the GTK objects first, then the work guard is released and the runtime is
  // stopped before joining its thread, and the database is closed before its folder is removed.
  gtk_widget_destroy(window);
  g_object_unref(manager);
  work.reset();
  runtime.stop();
  runner.join();
  database.reset();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
BENCHMARK(BM_PronunciationAudioToBlob)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
