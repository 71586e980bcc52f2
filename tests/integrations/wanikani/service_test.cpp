// The official review service over a real database, the in-memory vault and a scripted
// gateway: the token checks, the start rules, the review loop with its posts and their
// recorded outcomes, the in-flight set and abandonment while a post is out. The receipts the
// commands make of each outcome are checked here too.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <future>
#include <thread>

#include "app/official_review_json.hpp"
#include "core/blocking.hpp"
#include "database/official_review_support.hpp"
#include "integrations/wanikani/commands.hpp"
#include "integrations/wanikani/service.hpp"
#include "support/memory_credential_vault.hpp"
#include "support/run_to_end.hpp"

namespace yarno::integrations::wanikani::service {
namespace {

using ::yarno::testing::run_to_end;

using database::testing::OfficialReviewTest;
using database::testing::review_settings;
using database::testing::review_sync;
using database::testing::sync_time;

// The token the vault holds by default; every post must carry it back unchanged, as the tokens
// checks confirm.
constexpr const char* kToken = "8f0d6c2e-5a1b-4e7f-9c3d-2b4a6e8f0a1c";

// Answers syncs and posts as scripted; a post can be held open until released.
class ScriptedGateway final : public provider::WaniKaniGateway {
 public:
  // Ignores both arguments and counts each call, so a test can tell whether the service reached
  // the provider at all; it returns a copy of next_sync, so a test can change next_sync between
  // refreshes.
  asio::awaitable<Result<provider::OfficialSync>> sync_due(std::string, std::optional<std::string>) override {
    ++syncs;
    provider::OfficialSync sync = next_sync;
    co_return sync;
  }
  // Records the outcome and the token first, so posts and tokens grow even for posts that later
  // fail or never resume; the scripted post_answer is returned only after any hold ends.
  asio::awaitable<Result<void, provider::SubmissionFailure>> submit_review(std::string token,
                                                                           provider::OfficialReviewOutcome review) override {
    posts.push_back(review);
    tokens.push_back(token);
    // With hold set, posting turns true before the wait begins, so a test pumping its own
    // io_context knows the post is out and parked.
    if (hold) {
      posting = true;
      // Captures the shared_ptrs by copy rather than this, so the wait keeps released and woke
      // alive on its own; woke's use count falling back to one then shows that the job has let go.
      auto wait = [released = released, woke = woke]() -> Status {
        released->wait();
        // Set only after release is fulfilled, which tells a test that the blocking job has
        // actually run to its end.
        woke->store(true);
        return {};
      };
      // The wait's status is ignored; the post's result is always post_answer.
      Status waited = co_await blocking(std::move(wait));
      (void)waited;
    }
    co_return post_answer;
  }
  // Media lookups are not exercised here and always come back empty.
  asio::awaitable<Result<std::optional<provider::PronunciationAudioBytes>>> pronunciation_audio(std::string,
                                                                                               std::string) override {
    co_return std::optional<provider::PronunciationAudioBytes>();
  }
  // Same as pronunciation_audio: an empty result, whatever the argument.
  asio::awaitable<Result<std::optional<provider::PronunciationAudioBytes>>> character_image(std::string) override {
    co_return std::optional<provider::PronunciationAudioBytes>();
  }

  // Set in SetUp to the sync for the seeded kanji; tests that need more items replace it.
  provider::OfficialSync next_sync;
  // Left default-constructed, it is treated by these tests as an accepted post: resetting it to {}
  // later makes reposts end "submitted".
  Result<void, provider::SubmissionFailure> post_answer;
  std::vector<provider::OfficialReviewOutcome> posts;
  std::vector<std::string> tokens;
  int syncs = 0;
  bool hold = false;
  // Atomic because test loops poll it while the post is parked.
  std::atomic<bool> posting{false};
  // Written from the blocking job's thread and read by the test thread, hence atomic, and shared
  // so its use count can be observed.
  std::shared_ptr<std::atomic<bool>> woke = std::make_shared<std::atomic<bool>>(false);
  // A promise can be fulfilled only once, so one release opens every held post on this gateway; a
  // test needing a fresh hold needs a fresh gateway.
  std::promise<void> release;
  // One shared_future, made once from release, that every held post waits on.
  std::shared_ptr<std::shared_future<void>> released =
      std::make_shared<std::shared_future<void>>(release.get_future().share());
};

class ServiceTest : public OfficialReviewTest {
 protected:
  // Seeds the kanji into the store and makes the gateway's sync report the same item, so a refresh
  // imports exactly one; the clock starts at sync_time(0) and moves only if a test moves it.
  void SetUp() override {
    OfficialReviewTest::SetUp();
    seed({"kanji.json"});
    gateway_->next_sync = review_sync({"kanji.json"});
    clock_ = std::make_shared<ManualClock>(sync_time(0));
  }
  // Builds a new service from whatever the members hold at the call, so a vault or gateway must be
  // swapped before this is called; services made earlier keep the objects they were given.
  std::shared_ptr<OfficialReviewService> service() {
    return std::make_shared<OfficialReviewService>(database_, vault_, gateway_, clock_);
  }


  // Statuses of all outbox rows joined by commas; two settled rows read "submitted,submitted".
  std::string outbox() { return text("SELECT group_concat(status,',') FROM official_review_outbox"); }

  std::shared_ptr<testing::MemoryCredentialVault> vault_ = std::make_shared<testing::MemoryCredentialVault>(kToken);
  std::shared_ptr<ScriptedGateway> gateway_ = std::make_shared<ScriptedGateway>();
  std::shared_ptr<ManualClock> clock_;
};

TEST_F(ServiceTest, WithoutATokenNothingIsFetchedOrAnswered) {
  // Replaced before service() runs, so the service sees a vault with no token.
  vault_ = std::make_shared<testing::MemoryCredentialVault>();
  auto reviews = service();
  auto refreshed = run_to_end(reviews->refresh_provider_due());
  ASSERT_FALSE(refreshed.ok());
  EXPECT_EQ(refreshed.error(), AppError::CredentialServiceUnavailable);
  // rfind at position 0 returning 0 is a starts-with check on the public text's prefix.
  EXPECT_EQ(commands::public_sync_error(refreshed.error()).rfind("WANIKANI_SYNC_CREDENTIAL:", 0), 0u);
  EXPECT_EQ(gateway_->syncs, 0);

  // A session can still start from the local store without a token.
  auto prompt = run_to_end(reviews->start_with_settings(review_settings()));
  ASSERT_TRUE(prompt.ok());
  ASSERT_TRUE(prompt->has_value());
  // Even a correct meaning is refused with the credential error, and the attempt is left
  // unconsumed.
  auto answered = run_to_end(reviews->submit((*prompt)->attempt_id, "one"));
  ASSERT_FALSE(answered.ok());
  EXPECT_EQ(answered.error().kind, OfficialSubmitError::App);
  EXPECT_EQ(answered.error().app, AppError::CredentialServiceUnavailable);
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts WHERE consumed_at IS NOT NULL"), 0);
}

TEST_F(ServiceTest, ARefreshStoresTheSyncAndAnswersItsReceipt) {
  auto refreshed = run_to_end(service()->refresh_provider_due());
  ASSERT_TRUE(refreshed.ok()) << refreshed.error().text();
  EXPECT_EQ(refreshed->imported, 1u);
  // The receipt must open with the imported count followed by the syncedAt key; only that fixed
  // prefix is compared, since the time after it is not fixed text.
  EXPECT_EQ(json::write(app::sync_receipt_json(*refreshed)).rfind(R"({"imported":1,"syncedAt":")", 0), 0u);
  EXPECT_EQ(gateway_->syncs, 1);
}

TEST_F(ServiceTest, StartChecksTheBatchFirstAndSyncsOnlyWithASessionOpen) {
  auto reviews = service();
  // Batch sizes 0 and 101 fall outside the accepted range and are refused before any session row
  // is written.
  for (std::uint32_t batch : {0u, 101u}) {
    auto refused = run_to_end(reviews->start_with_settings(review_settings(batch)));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), AppError::InvalidOfficialReviewSettings);
    EXPECT_EQ(commands::public_start_error(refused.error()), public_error(AppError::InvalidOfficialReviewSettings));
  }
  EXPECT_EQ(count("SELECT count(*) FROM official_review_sessions"), 0);

  // With no session open, the first start works from the local store and makes no sync call.
  auto first = run_to_end(reviews->start_with_settings(review_settings()));
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_EQ(gateway_->syncs, 0);
  // A start while a session is already open makes a sync first: the count goes from 0 to 1.
  auto again = run_to_end(reviews->start_with_settings(review_settings()));
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(gateway_->syncs, 1);

  // A failing refresh gives no prompt.
  vault_->set_stored(std::nullopt);
  // With the token gone, the sync that this start makes fails, and the start fails with it rather
  // than returning a prompt.
  auto failed = run_to_end(reviews->start_with_settings(review_settings()));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(commands::public_start_error(failed.error()).rfind("WANIKANI_SYNC_CREDENTIAL:", 0), 0u);
}

// Passes an outcome through the command presenter as the app would: a failure becomes a bare JSON
// string of its public error text, and a success becomes the receipt object, so tests can compare
// either shape.
Json receipt_of(Result<OfficialSubmitOutcome, OfficialSubmitError> outcome) {
  auto receipt = commands::present_submit(std::move(outcome));
  if (!receipt.ok()) return Json(receipt.error());
  return app::official_answer_receipt_json(*receipt);
}

TEST_F(ServiceTest, TheReviewLoopAnswersReceiptsAndPostsTheFinishedItem) {
  auto reviews = service();
  auto first = run_to_end(reviews->start_with_settings(review_settings()));
  ASSERT_TRUE(first.ok() && first->has_value());
  database::ReviewPrompt prompt = **first;
  ASSERT_EQ(prompt.question, "meaning");

  // A wrong meaning first.
  Json miss = receipt_of(run_to_end(reviews->submit(prompt.attempt_id, "two")));
  ASSERT_TRUE(miss.is_object()) << miss;
  std::vector<std::string> keys;
  // The receipt's keys are collected in iteration order, so the order of the fields is part of
  // what is checked.
  for (auto it = miss.begin(); it != miss.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"correct", "acceptedAnswer", "message", "synced", "nextPrompt",
                                            "submitted", "incorrectHelp"}));
  EXPECT_EQ(miss["message"], "Not quite. Try meaning again.");
  EXPECT_FALSE(miss["incorrectHelp"].is_null());
  EXPECT_FALSE(miss["synced"].get<bool>());

  // The rest answered right, in whatever order the session asks: each receipt names the
  // question answered, never the next one; the last answer posts the item.
  Json done = miss;
  std::vector<std::string> messages;
  // Capped at four steps so a prompt chain that never ends fails instead of hanging; the kanji
  // needs exactly two correct answers (the retried meaning and the reading), hence two messages.
  for (int step = 0; step < 4 && !done["nextPrompt"].is_null(); ++step) {
    const Json next = done["nextPrompt"];
    const std::string question = next["question"].get<std::string>();
    done = receipt_of(run_to_end(reviews->submit(next["attemptId"].get<std::string>(), question == "meaning" ? "One" : "いち")));
    ASSERT_TRUE(done.is_object()) << done;
    EXPECT_TRUE(done["correct"].get<bool>());
    EXPECT_TRUE(done["incorrectHelp"].is_null());
    // Intermediate answers never post; only the item's last answer does.
    if (!done["submitted"].get<bool>()) {
      EXPECT_EQ(done["message"], question == "meaning" ? "Meaning accepted." : "Reading accepted.");
      EXPECT_TRUE(gateway_->posts.empty());
    }
    messages.push_back(done["message"].get<std::string>());
  }
  EXPECT_EQ(messages.size(), 2u);
  ASSERT_TRUE(done.is_object()) << done;
  EXPECT_EQ(done["message"], "Review synced with WaniKani.");
  EXPECT_TRUE(done["synced"].get<bool>());
  EXPECT_TRUE(done["submitted"].get<bool>());
  EXPECT_TRUE(done["nextPrompt"].is_null());
  EXPECT_TRUE(done["incorrectHelp"].is_null());
  ASSERT_EQ(gateway_->posts.size(), 1u);
  EXPECT_EQ(gateway_->posts[0].assignment_id, static_cast<std::uint64_t>(database::testing::kKanji));
  // The single miss on the meaning and the clean reading travel in the post as 1 and 0.
  EXPECT_EQ(gateway_->posts[0].incorrect_meaning_answers, 1u);
  EXPECT_EQ(gateway_->posts[0].incorrect_reading_answers, 0u);
  EXPECT_EQ(gateway_->tokens[0], kToken);
  // After a successful post, the row is "submitted" and nothing is left in flight.
  EXPECT_EQ(outbox(), "submitted");
  EXPECT_TRUE(reviews->in_flight()->empty());
}

TEST_F(ServiceTest, AcrossTwoItemsEachReceiptNamesTheQuestionItAnswered) {
  seed({"kanji.json", "vocabulary.json"});
  gateway_->next_sync = review_sync({"kanji.json", "vocabulary.json"});
  auto reviews = service();
  auto first = run_to_end(reviews->start_with_settings(review_settings()));
  ASSERT_TRUE(first.ok() && first->has_value());
  Json next = app::review_prompt_json(**first);
  bool refused = false;
  int posted = 0;
  for (int step = 0; step < 10 && !next.is_null(); ++step) {
    const std::string question = next["question"].get<std::string>();
    // Tells the two items apart by the kanji's characters, since the session may ask their
    // questions in any order.
    const bool kanji = next["characters"] == "一";
    std::string typed = kanji ? (question == "meaning" ? "One" : "いち") : (question == "meaning" ? "One Thing" : "ひとつ");
    // The kanji's blacklisted meaning is refused with its own sentence, and the prompt stays.
    if (kanji && question == "meaning" && !refused) typed = "Ground";
    Json receipt = receipt_of(run_to_end(reviews->submit(next["attemptId"].get<std::string>(), typed)));
    ASSERT_TRUE(receipt.is_object()) << receipt;
    // A refused meaning leaves the same prompt as nextPrompt, so the loop asks it again with the
    // right answer.
    if (typed == "Ground") {
      refused = true;
      EXPECT_EQ(receipt["message"], "WaniKani specifically marks that meaning as not accepted. Try another meaning.");
      EXPECT_FALSE(receipt["correct"].get<bool>());
    } else if (receipt["submitted"].get<bool>()) {
      ++posted;
      EXPECT_EQ(receipt["message"], "Review synced with WaniKani.");
    } else {
      EXPECT_EQ(receipt["message"], question == "meaning" ? "Meaning accepted." : "Reading accepted.")
          << "answered " << question << ", next " << receipt["nextPrompt"];
    }
    next = receipt["nextPrompt"];
  }
  EXPECT_TRUE(refused);
  // Each of the two items posts once, when its last question is answered, which gives two posts
  // and two submitted rows.
  EXPECT_EQ(posted, 2);
  EXPECT_EQ(outbox(), "submitted,submitted");
}

TEST_F(ServiceTest, RefusedAndUncertainPostsGiveTheirTextsAndRowStates) {
  struct Case {
    const char* name;
    Result<void, provider::SubmissionFailure> post;
    std::string text;
    std::string row;
  };
  // Each failure must give its own prefixed public text and leave its outbox row in the matching
  // state.
  const std::vector<Case> cases = {
      {"rejected", provider::SubmissionFailure::Rejected,
       "WANIKANI_REJECTED:WaniKani rejected this submission. The assignment remains due.", "rejected"},
      {"ambiguous", provider::SubmissionFailure::Ambiguous,
       "WANIKANI_AMBIGUOUS:The network result is uncertain. Sync before reviewing this assignment again.",
       "ambiguous"},
  };
  for (const Case& c : cases) {
    seed({"kanji.json"});
    // A fresh gateway for each case, so the case's scripted answer applies and earlier posts do
    // not count; service() is called after the swap so it uses this gateway.
    gateway_ = std::make_shared<ScriptedGateway>();
    gateway_->post_answer = c.post;
    auto reviews = service();
    auto first = run_to_end(reviews->start_with_settings(review_settings()));
    ASSERT_TRUE(first.ok() && first->has_value()) << c.name;
    // A right meaning and then a right reading finish the kanji, which triggers the post.
    Json right = receipt_of(run_to_end(reviews->submit((*first)->attempt_id, "one")));
    Json done = receipt_of(run_to_end(reviews->submit(right["nextPrompt"]["attemptId"].get<std::string>(), "いち")));
    EXPECT_EQ(done, Json(c.text)) << c.name;
    EXPECT_EQ(outbox(), c.row) << c.name;
    // A failed post also clears the in-flight set.
    EXPECT_TRUE(reviews->in_flight()->empty()) << c.name;
  }
}

TEST_F(ServiceTest, AnAcceptedPostTheStoreCannotRecordEndsAmbiguous) {
  auto reviews = service();
  auto first = run_to_end(reviews->start_with_settings(review_settings()));
  ASSERT_TRUE(first.ok() && first->has_value());
  Json right = receipt_of(run_to_end(reviews->submit((*first)->attempt_id, "one")));
  // The "submitted" write fails once; the fallback "ambiguous" write goes through.
  exec("CREATE TRIGGER refuse_submitted BEFORE UPDATE OF status ON official_review_outbox "
       "WHEN NEW.status='submitted' BEGIN SELECT RAISE(ABORT,'refused'); END");
  Json done = receipt_of(run_to_end(reviews->submit(right["nextPrompt"]["attemptId"].get<std::string>(), "いち")));
  EXPECT_EQ(done, Json("WANIKANI_AMBIGUOUS:The provider accepted the review, but local confirmation needs a sync."));
  EXPECT_EQ(outbox(), "ambiguous");
  EXPECT_TRUE(reviews->in_flight()->empty());
}

TEST_F(ServiceTest, APostHeldOpenBlocksAbandonAndSurvivesARefresh) {
  gateway_->hold = true;
  auto reviews = service();
  auto first = run_to_end(reviews->start_with_settings(review_settings()));
  ASSERT_TRUE(first.ok() && first->has_value());
  Json right = receipt_of(run_to_end(reviews->submit((*first)->attempt_id, "one")));
  const std::string last = right["nextPrompt"]["attemptId"].get<std::string>();

  // The test's own io_context, with a work guard so that run_one_for keeps waiting while the post
  // sits in the blocking job.
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  std::optional<Result<OfficialSubmitOutcome, OfficialSubmitError>> posted;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { posted.emplace(co_await reviews->submit(last, "いち")); }, asio::detached);
  while (!gateway_->posting) io.run_one_for(std::chrono::milliseconds(10));
  // The attempt being posted is the one entry in the in-flight set.
  EXPECT_EQ(reviews->in_flight()->size(), 1u);

  // Abandoning an attempt whose post is out is refused as Busy.
  auto refused = run_to_end(reviews->abandon(last));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(public_error(refused.error()), public_error(AppError::Busy));
  // A refresh still succeeds while the post is out, and it leaves that row "pending" for the post
  // to settle.
  auto refreshed = run_to_end(reviews->refresh_provider_due());
  ASSERT_TRUE(refreshed.ok()) << refreshed.error().text();
  EXPECT_EQ(outbox(), "pending");

  // Fulfils release so the held post returns, then pumps until the submit's result arrives.
  gateway_->release.set_value();
  while (!posted) io.run_one_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(posted->ok());
  EXPECT_EQ(outbox(), "submitted");
  EXPECT_TRUE(reviews->in_flight()->empty());
}

TEST_F(ServiceTest, ADestroyedSubmitLeavesTheInFlightSet) {
  gateway_->hold = true;
  auto reviews = service();
  auto first = run_to_end(reviews->start_with_settings(review_settings()));
  ASSERT_TRUE(first.ok() && first->has_value());
  Json right = receipt_of(run_to_end(reviews->submit((*first)->attempt_id, "one")));
  const std::string last = right["nextPrompt"]["attemptId"].get<std::string>();
  {
    // No work guard here: the io_context is destroyed at the end of this scope with the submit's
    // completion still queued, which destroys the coroutine frame.
    asio::io_context io;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { (void)co_await reviews->submit(last, "いち"); }, asio::detached);
    while (!gateway_->posting) io.run_one_for(std::chrono::milliseconds(10));
    EXPECT_EQ(reviews->in_flight()->size(), 1u);
    // The post ends on the pool, but its completion never runs: the runtime goes first and
    // takes the command's frame with it.
    gateway_->release.set_value();
    // The pool job lets go of its work (and the flag it holds) only after handing its result
    // to the runtime: from then on the completion waits in the runtime's queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the job has set woke and dropped its captured copy (use count back to one, the
    // gateway's own); the 30-second deadline turns a hang into a failed assertion.
    while ((!*gateway_->woke || gateway_->woke.use_count() > 1) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(gateway_->woke.use_count(), 1);
  }
  // Destroying the frame alone takes the attempt out of the in-flight set.
  EXPECT_TRUE(reviews->in_flight()->empty());
  // The left "pending" row is settled by the next refresh.
  auto refreshed = run_to_end(reviews->refresh_provider_due());
  ASSERT_TRUE(refreshed.ok());
  EXPECT_NE(outbox(), "pending");
}

// Uncertain posts left by an earlier run, made after their assignment fell due (08:00 and
// 08:30): the sync still lists both as due from then, so neither can have landed.
class RepostTest : public ServiceTest {
 protected:
  // Adds the vocabulary item and puts two "ambiguous" rows in the outbox, the kanji's first, with
  // one wrong meaning and two wrong readings respectively.
  void SetUp() override {
    ServiceTest::SetUp();
    seed({"kanji.json", "vocabulary.json"});
    gateway_->next_sync = review_sync({"kanji.json", "vocabulary.json"});
    exec("INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status)"
         " VALUES('row-kanji'," + std::to_string(database::testing::kKanji) +
         ",1,0,'2026-03-01T09:40:00Z','ambiguous'),"
         "('row-vocabulary'," + std::to_string(database::testing::kVocabulary) +
         ",0,2,'2026-03-01T09:41:00Z','ambiguous')");
  }
};

TEST_F(RepostTest, AStillDueUncertainPostIsPostedOnceAfterTheNextSync) {
  auto reviews = service();
  // The refresh reposts both rows in row order, each carrying its row's created_at and counts.
  auto refreshed = run_to_end(reviews->refresh_provider_due());
  ASSERT_TRUE(refreshed.ok()) << refreshed.error().text();
  ASSERT_EQ(gateway_->posts.size(), 2u);
  EXPECT_EQ(gateway_->posts[0].assignment_id, static_cast<std::uint64_t>(database::testing::kKanji));
  EXPECT_EQ(gateway_->posts[0].created_at, "2026-03-01T09:40:00Z");
  EXPECT_EQ(gateway_->posts[0].incorrect_meaning_answers, 1u);
  EXPECT_EQ(gateway_->posts[1].incorrect_reading_answers, 2u);
  EXPECT_EQ(gateway_->tokens[0], kToken);
  EXPECT_EQ(outbox(), "submitted,submitted");
  // Once the reposts succeed, no official assignment is left without a local completion time.
  EXPECT_EQ(count("SELECT count(*) FROM wanikani_assignments WHERE source='official' AND completed_locally_at IS NULL"),
            0);
  EXPECT_TRUE(reviews->in_flight()->empty());

  // The next sync finds nothing left to post.
  ASSERT_TRUE(run_to_end(reviews->refresh_provider_due()).ok());
  EXPECT_EQ(gateway_->posts.size(), 2u);
}

TEST_F(RepostTest, OnlyRowsThatCannotHaveLandedArePostedAndOutcomesAreRecorded) {
  // WaniKani moved the vocabulary's availability past its post: that one landed.
  gateway_->next_sync.due[1].available_at = "2026-03-01T09:45:00.000000Z";
  gateway_->post_answer = provider::SubmissionFailure::Rejected;
  auto reviews = service();
  ASSERT_TRUE(run_to_end(reviews->refresh_provider_due()).ok());
  ASSERT_EQ(gateway_->posts.size(), 1u);
  EXPECT_EQ(gateway_->posts[0].assignment_id, static_cast<std::uint64_t>(database::testing::kKanji));
  // The kanji's repost is rejected, so its row ends "rejected" next to the vocabulary's
  // "submitted".
  EXPECT_EQ(outbox(), "rejected,submitted");
}

TEST_F(RepostTest, ARateLimitEndsTheRoundOfReposts) {
  gateway_->post_answer = provider::SubmissionFailure::RateLimited;
  auto reviews = service();
  ASSERT_TRUE(run_to_end(reviews->refresh_provider_due()).ok());
  // The first post is rate-limited, and the round stops there: the second row is not tried and
  // both stay "ambiguous".
  EXPECT_EQ(gateway_->posts.size(), 1u);
  EXPECT_EQ(outbox(), "ambiguous,ambiguous");
  EXPECT_TRUE(reviews->in_flight()->empty());

  // The next sync tries again.
  gateway_->post_answer = {};
  ASSERT_TRUE(run_to_end(reviews->refresh_provider_due()).ok());
  // The retry posts both rows, which brings the total to three.
  EXPECT_EQ(gateway_->posts.size(), 3u);
  EXPECT_EQ(outbox(), "submitted,submitted");
}

TEST_F(RepostTest, ARefreshDuringARepostLeavesThatRowToIt) {
  // Leaves only the kanji row, so exactly one repost is held.
  exec("DELETE FROM official_review_outbox WHERE uid='row-vocabulary'");
  gateway_->hold = true;
  auto reviews = service();
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  std::optional<Result<database::SyncReceipt>> first;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { first.emplace(co_await reviews->refresh_provider_due()); }, asio::detached);
  while (!gateway_->posting) io.run_one_for(std::chrono::milliseconds(10));
  // The refresh completes while its repost is still parked, so it does not wait for its re-posts.
  ASSERT_TRUE(first && first->ok()) << "the refresh does not wait for its re-posts";
  EXPECT_EQ(outbox(), "pending");
  EXPECT_EQ(reviews->in_flight()->size(), 1u);

  // A second refresh sees the row in flight and neither reposts it nor changes its status.
  auto second = run_to_end(reviews->refresh_provider_due());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(outbox(), "pending");
  EXPECT_EQ(gateway_->posts.size(), 1u);

  gateway_->release.set_value();
  // Dropping the guard lets run() return once the held post has finished and settled its row.
  guard.reset();
  io.run();
  EXPECT_EQ(gateway_->posts.size(), 1u);
  EXPECT_EQ(outbox(), "submitted");
  EXPECT_TRUE(reviews->in_flight()->empty());
}

}  // namespace
}  // namespace yarno::integrations::wanikani::service
