// The pronunciation command through the dispatcher over a real review session: the record of
// a download, null with one diagnostic line for every reason there is none, two calls at
// once, a gateway error, and the fetch gate clear after every outcome, a dropped command
// included. The session switch is driven the same way.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <future>
#include <thread>

#include "app/official_review_commands.hpp"
#include "command_test_support.hpp"
#include "core/blocking.hpp"
#include "database/official_pronunciation.hpp"
#include "database/official_review_support.hpp"

namespace yarno::app {
namespace {

namespace wk = integrations::wanikani;
using database::testing::OfficialReviewTest;
using testing::RecordingResponder;

// Answers recordings as scripted; a download can be held open until released.
class AudioGateway final : public wk::provider::WaniKaniGateway {
 public:
  // Only pronunciation_audio is scripted; sync fails and submission reports Ambiguous, so no other
  // path can succeed.
  asio::awaitable<Result<wk::provider::OfficialSync>> sync_due(std::string, std::optional<std::string>) override {
    co_return fail(AppError(AppError::ProviderUnavailable));
  }
  asio::awaitable<Result<void, wk::provider::SubmissionFailure>> submit_review(
      std::string, wk::provider::OfficialReviewOutcome) override {
    co_return wk::provider::SubmissionFailure::Ambiguous;
  }
  asio::awaitable<Result<std::optional<wk::provider::PronunciationAudioBytes>>> pronunciation_audio(
      std::string url, std::string content_type) override {
    // Records the URL and content type of each call, so tests can count downloads and check what
    // was asked for.
    urls.push_back(url + " " + content_type);
    if (hold) {
      // Raised before the wait so the test can tell the download has started and taken the gate.
      downloading = true;
      // The lambda copies the two shared pointers, so the pool job keeps woke alive;
      // ADroppedCommandClearsTheGate watches woke's use count to see when the job has let go.
      auto wait = [released = released, woke = woke]() -> Status {
        released->wait();
        woke->store(true);
        return {};
      };
      // The wait runs through blocking, off the dispatcher's thread, so other commands are served
      // while this download is held; the returned status is ignored.
      Status waited = co_await blocking(std::move(wait));
      (void)waited;
    }
    // Copies the scripted answer, so a test can change it between calls.
    Result<std::optional<wk::provider::PronunciationAudioBytes>> out = answer;
    co_return out;
  }
  asio::awaitable<Result<std::optional<wk::provider::PronunciationAudioBytes>>> character_image(std::string) override {
    co_return std::optional<wk::provider::PronunciationAudioBytes>();
  }

  // By default a download succeeds with audio/mpeg and three bytes.
  Result<std::optional<wk::provider::PronunciationAudioBytes>> answer =
      std::optional(wk::provider::PronunciationAudioBytes{"audio/mpeg", std::string("ID3", 3)});
  std::vector<std::string> urls;
  bool hold = false;
  std::atomic<bool> downloading{false};
  std::shared_ptr<std::atomic<bool>> woke = std::make_shared<std::atomic<bool>>(false);
  std::promise<void> release;
  // Held by shared pointer so the pool job can wait on the future independently of the gateway
  // object.
  std::shared_ptr<std::shared_future<void>> released =
      std::make_shared<std::shared_future<void>>(release.get_future().share());
};

// Each test seeds vocabulary and builds services with a fixed clock, the scripted gateway, the
// shared fetch gate and a sink that collects diagnostic lines.
class PronunciationCommands : public OfficialReviewTest {
 protected:
  void SetUp() override {
    OfficialReviewTest::SetUp();
    seed({"vocabulary.json"});
    OfficialReviewServices services;
    services.database = database_;
    services.clock = std::make_shared<ManualClock>(database::testing::sync_time(0));
    services.gateway = gateway_;
    services.pronunciation_gate = gate_;
    // The sink captures the shared vector by value, so lines stay readable in the test after
    // dispatch.
    services.diagnostics = [lines = lines_](std::string_view line) { lines->emplace_back(line); };
    // Emplaced because the dispatcher needs the io context's executor.
    dispatcher_.emplace(io_.get_executor());
    add_official_review_commands(*dispatcher_, std::move(services));
  }

  // Only dispatches; the context is not run, so the command stays pending until the test pumps it.
  std::shared_ptr<RecordingResponder> send(std::string name, Json args) {
    auto responder = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatcher_->dispatch({std::move(name), "main", std::move(args), responder}));
    return responder;
  }
  std::shared_ptr<RecordingResponder> call(std::string name, Json args) {
    auto responder = send(std::move(name), std::move(args));
    io_.restart();
    // Pumps until the answer arrives or thirty seconds pass with no handler run, then insists on
    // exactly one answer.
    while (responder->answers == 0 && io_.run_one_for(std::chrono::seconds(30)) > 0) {
    }
    EXPECT_EQ(responder->answers, 1);
    return responder;
  }
  std::shared_ptr<RecordingResponder> audio(const std::string& attempt) {
    return call("official_pronunciation_audio", Json{{"attemptId", attempt}});
  }
  // Builds the expected diagnostic line; the word is "invalid" for an id that does not parse and
  // "uuid" otherwise.
  static std::string line(const char* word, const char* reason) {
    return std::string("Yarno WaniKani pronunciation audio unavailable: attempt_id=") + word + " reason=" + reason;
  }

  // The word's meaning, then its reading answered right: the attempt whose audio plays.
  std::string answered_reading() {
    database::ReviewPrompt meaning = start();
    database::ReviewPrompt reading = next(meaning.attempt_id, "one thing").next_prompt;
    submit(reading.attempt_id, "ひとつ", 2);
    return reading.attempt_id;
  }

  std::shared_ptr<AudioGateway> gateway_ = std::make_shared<AudioGateway>();
  // Shared with the services, so tests can read the busy flag directly.
  std::shared_ptr<wk::commands::PronunciationFetchGate> gate_ = std::make_shared<wk::commands::PronunciationFetchGate>();
  std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
  asio::io_context io_;
  std::optional<Dispatcher> dispatcher_;
};

TEST_F(PronunciationCommands, ACompletedReadingDownloadsItsRecording) {
  const std::string attempt = answered_reading();
  auto answer = audio(attempt);
  ASSERT_TRUE(answer->resolved) << answer->rejected.value_or("");
  // The answer carries the gateway's content type and its bytes in base64.
  EXPECT_EQ(json::write(*answer->resolved), R"({"contentType":"audio/mpeg","base64":"SUQz"})");
  // The URL comes from the seeded vocabulary assignment and is passed with its content type.
  EXPECT_EQ(gateway_->urls, (std::vector<std::string>{"https://files.wanikani.com/mpeg-first audio/mpeg"}));
  EXPECT_TRUE(lines_->empty());
  EXPECT_FALSE(gate_->busy.load());
}

TEST_F(PronunciationCommands, EveryReasonForNoAudioAnswersNullWithOneLine) {
  // Checks that a call answers null, writes exactly the expected line, leaves the gate clear and
  // changes no attempt or session row.
  auto answers_null = [&](const std::string& attempt, const std::string& expected) {
    auto state = [&] { return std::pair(rows("SELECT * FROM review_attempts"), rows("SELECT * FROM official_review_sessions")); };
    const auto before = state();
    lines_->clear();
    auto answer = audio(attempt);
    ASSERT_TRUE(answer->resolved) << expected << " " << answer->rejected.value_or("");
    EXPECT_TRUE(answer->resolved->is_null()) << expected;
    EXPECT_EQ(*lines_, std::vector<std::string>{expected});
    EXPECT_FALSE(gate_->busy.load()) << expected;
    EXPECT_EQ(state(), before) << expected;
  };
  database::ReviewPrompt meaning = start();
  database::ReviewPrompt reading = next(meaning.attempt_id, "one thing").next_prompt;
  // A string that is not a uuid.
  answers_null("<not an id>", line("invalid", "attempt_not_found"));
  // A well-formed uuid with no attempt behind it.
  answers_null("0190f5b2-7c1e-7a3b-9c4d-5e6f7a8b9c0d", line("uuid", "attempt_not_found"));
  // A meaning attempt has no pronunciation to play.
  answers_null(meaning.attempt_id, line("uuid", "not_reading_attempt"));
  // The reading prompt exists but has not been answered yet.
  answers_null(reading.attempt_id, line("uuid", "attempt_not_consumed"));

  // A miss leaves the prompt open; the right retry supersedes the miss.
  database::ReviewPrompt retry = next(reading.attempt_id, "ふたつ").next_prompt;
  // After a wrong answer the reading prompt stays open.
  answers_null(reading.attempt_id, line("uuid", "prompt_not_complete"));
  submit(retry.attempt_id, "ひとつ", 2);
  // After the correct retry, the earlier reading attempt is superseded and the retry becomes the
  // one whose audio plays.
  answers_null(reading.attempt_id, line("uuid", "superseded_reading_attempt"));

  // Disabling audio on the session is checked first and then restored, so the later cases each
  // remove one more condition.
  exec("UPDATE official_review_sessions SET pronunciation_audio_enabled=0");
  answers_null(retry.attempt_id, line("uuid", "session_audio_disabled_or_missing"));
  exec("UPDATE official_review_sessions SET pronunciation_audio_enabled=1");
  exec("UPDATE wanikani_assignments SET pronunciation_audio_url=NULL");
  answers_null(retry.attempt_id, line("uuid", "provider_audio_missing"));
  // The URL is still null here, yet the kanji reason is reported, so the subject type is checked
  // before the URL.
  exec("UPDATE wanikani_assignments SET subject_type='kanji'");
  answers_null(retry.attempt_id, line("uuid", "subject_has_no_pronunciation_audio"));
  // Giving the attempt a native owner takes precedence over both earlier conditions.
  exec("UPDATE review_attempts SET owner='native_fsrs' WHERE uid='" + retry.attempt_id + "'");
  answers_null(retry.attempt_id, line("uuid", "not_wanikani_attempt"));
  // None of these cases reached the gateway.
  EXPECT_TRUE(gateway_->urls.empty());
}

TEST_F(PronunciationCommands, OfTwoCallsAtOnceOneDownloadsAndTheOtherAnswersNull) {
  const std::string attempt = answered_reading();
  gateway_->hold = true;
  auto first = send("official_pronunciation_audio", Json{{"attemptId", attempt}});
  io_.restart();
  while (!gateway_->downloading) io_.run_one_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gate_->busy.load());

  // Runs to completion while the first download is parked on the pool.
  auto second = audio(attempt);
  ASSERT_TRUE(second->resolved);
  EXPECT_TRUE(second->resolved->is_null());
  EXPECT_EQ(*lines_, std::vector<std::string>{line("uuid", "fetch_already_active")});
  EXPECT_TRUE(gate_->busy.load()) << "the first download still owns the gate";

  gateway_->release.set_value();
  while (first->answers == 0) io_.run_one_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(first->resolved);
  EXPECT_FALSE(first->resolved->is_null());
  EXPECT_FALSE(gate_->busy.load());

  // A third call after the first answered downloads again.
  gateway_->hold = false;
  auto third = audio(attempt);
  ASSERT_TRUE(third->resolved);
  EXPECT_FALSE(third->resolved->is_null());
  // Two recorded URLs: the first and third calls; the second never fetched.
  EXPECT_EQ(gateway_->urls.size(), 2u);
}

TEST_F(PronunciationCommands, GatewayOutcomesWriteTheirLinesAndClearTheGate) {
  const std::string attempt = answered_reading();
  // A gateway failure rejects with the public error and writes a line with the error's text
  // appended.
  gateway_->answer = fail(AppError(AppError::ProviderUnavailable));
  auto failed = audio(attempt);
  EXPECT_EQ(failed->rejected, public_error(AppError::ProviderUnavailable));
  EXPECT_EQ(*lines_, std::vector<std::string>{line("uuid", "provider_fetch_failed") + " error=" +
                                              std::string(AppError(AppError::ProviderUnavailable).text())});
  EXPECT_FALSE(gate_->busy.load());

  lines_->clear();
  // An empty optional resolves to null with its own reason.
  gateway_->answer = std::optional<wk::provider::PronunciationAudioBytes>();
  auto empty = audio(attempt);
  ASSERT_TRUE(empty->resolved);
  EXPECT_TRUE(empty->resolved->is_null());
  EXPECT_EQ(*lines_, std::vector<std::string>{line("uuid", "provider_fetch_returned_empty")});
  EXPECT_FALSE(gate_->busy.load());
}

TEST_F(PronunciationCommands, ADroppedCommandClearsTheGate) {
  const std::string attempt = answered_reading();
  gateway_->hold = true;
  auto dropped = std::make_shared<RecordingResponder>();
  {
    // A private runtime and dispatcher in a scope, so both are destroyed while the command is
    // still suspended.
    asio::io_context runtime;
    Dispatcher dispatcher(runtime.get_executor());
    OfficialReviewServices services;
    services.database = database_;
    services.clock = std::make_shared<ManualClock>(database::testing::sync_time(0));
    services.gateway = gateway_;
    services.pronunciation_gate = gate_;
    services.diagnostics = [](std::string_view) {};
    add_official_review_commands(dispatcher, std::move(services));
    ASSERT_TRUE(dispatcher.dispatch({"official_pronunciation_audio", "main", Json{{"attemptId", attempt}}, dropped}));
    while (!gateway_->downloading) runtime.run_one_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gate_->busy.load());
    // The download ends on the pool, but its completion never runs: the runtime goes first
    // and takes the command's frame with it.
    gateway_->release.set_value();
    // The pool job lets go of its work (and the flag it holds) only after handing its result
    // to the runtime: from then on the completion waits in the runtime's queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits, up to thirty seconds, until the job has set woke and dropped its copy of the pointer,
    // leaving the use count at one.
    while ((!*gateway_->woke || gateway_->woke.use_count() > 1) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(gateway_->woke.use_count(), 1);
  }
  // The completion never ran, so the gate was cleared when the command's frame was destroyed.
  EXPECT_FALSE(gate_->busy.load());
  EXPECT_EQ(dropped->answers, 0);

  gateway_->hold = false;
  // The gate is usable again for a fresh command.
  auto next = audio(attempt);
  ASSERT_TRUE(next->resolved);
  EXPECT_FALSE(next->resolved->is_null());
}

TEST_F(PronunciationCommands, TheSessionSwitchChangesOnlyTheOpenSession) {
  database::ReviewPrompt meaning = start();
  // Turning audio off changes the open session's flag while the settings row still holds 1.
  auto off = call("set_official_session_pronunciation_audio", Json{{"attemptId", meaning.attempt_id}, {"enabled", false}});
  ASSERT_TRUE(off->resolved) << off->rejected.value_or("");
  EXPECT_TRUE(off->resolved->is_null());
  EXPECT_EQ(count("SELECT pronunciation_audio_enabled FROM official_review_sessions"), 0);
  EXPECT_EQ(count("SELECT pronunciation_audio_enabled FROM official_review_settings"), 1);
  auto on = call("set_official_session_pronunciation_audio", Json{{"attemptId", meaning.attempt_id}, {"enabled", true}});
  ASSERT_TRUE(on->resolved);
  EXPECT_EQ(count("SELECT pronunciation_audio_enabled FROM official_review_sessions"), 1);
  EXPECT_FALSE(gate_->busy.load());

  struct Case {
    const char* name;
    std::string attempt;
    std::string setup;
  };
  // Each case is refused with the generic text; the setups accumulate, and the last gives the
  // attempt back to wanikani and finishes the session.
  const std::vector<Case> cases = {
      {"unknown", "0190f5b2-7c1e-7a3b-9c4d-5e6f7a8b9c0d", ""},
      {"native owner", meaning.attempt_id,
       "UPDATE review_attempts SET owner='native_fsrs' WHERE uid='" + meaning.attempt_id + "'"},
      {"finished session", meaning.attempt_id,
       "UPDATE review_attempts SET owner='wanikani'; "
       "UPDATE official_review_sessions SET finished_at='2026-03-01T11:00:00+00:00'"},
  };
  for (const Case& c : cases) {
    if (!c.setup.empty()) exec(c.setup);
    auto refused = call("set_official_session_pronunciation_audio", Json{{"attemptId", c.attempt}, {"enabled", false}});
    EXPECT_EQ(refused->rejected, std::string(kGenericPublicError)) << c.name;
  }
  // None of the refusals changed the session's flag.
  EXPECT_EQ(count("SELECT pronunciation_audio_enabled FROM official_review_sessions"), 1);
}

}  // namespace
}  // namespace yarno::app
