// The AI commands through the dispatcher with the fake `codex`, fake window queries and the
// real player controller: window rules, the visible-and-focused check reserving nothing, the
// busy and playback refusals, a translation of the paused cue from the companion, cancelling
// from another window, and the explanation language reaching the prompt.

#include "playback_test_support.hpp"

#include "app/ai_commands.hpp"
#include "app/ai_errors.hpp"
#include "database/episode_words.hpp"
#include "support/fake_codex.hpp"

namespace yarno::app {
namespace {

using testing::kCompanion;
using testing::PlaybackCommandsTest;
using testing::eventually;
using namespace std::chrono_literals;

class FakeWindowQueries final : public WindowQueries {
 public:
  bool visible_and_focused(const std::string& label) override { return focused.load() && label != "hidden"; }
  std::atomic<bool> focused{true};
};

const std::string kRequest = "0190f5a0-0000-7000-8000-0000000000b1";
const std::string kOther = "0190f5a0-0000-7000-8000-0000000000b2";

class AiCommandsTest : public PlaybackCommandsTest {
 protected:
  void SetUp() override {
    PlaybackCommandsTest::SetUp();
    if (IsSkipped()) return;
    pair();
    fake_.set_scenario({{"exec", {{"answer", "ねこ: cat"}}}});
    codex_ = std::make_shared<integrations::codex_cli::OpenAiCliService>(fake_.options());
    ai_ = {playback_.database, playback_.mpv, playback_.study, playback_.launch_lock, codex_, windows_, clock_};
    add_ai_commands(*dispatcher_, ai_);
    auto episode = database::episode(db(), episode_).value();
    ASSERT_TRUE(episode.session_uid.has_value());
    session_uid_ = *episode.session_uid;
  }

  Json explain_args(const std::string& id, const std::string& word) {
    return {{"requestId", id}, {"episodeId", episode_}, {"normalizedWord", word}};
  }

  std::string rejected(const std::shared_ptr<testing::RecordingResponder>& r) { return r->rejected.value_or("<resolved>"); }

  yarno::testing::FakeCodex fake_;
  std::shared_ptr<integrations::codex_cli::OpenAiCliService> codex_;
  std::shared_ptr<FakeWindowQueries> windows_ = std::make_shared<FakeWindowQueries>();
  AiServices ai_;
  std::string session_uid_;
};

TEST_F(AiCommandsTest, ExplainsAWordOfTheEpisodeInTheChosenLanguage) {
  ASSERT_TRUE(database::episode_word_occurrence(db(), session_uid_, "猫").value().has_value());
  auto saved = call("save_ai_explanation_language", {{"language", "japanese"}});
  EXPECT_EQ(resolved(saved), "japanese");
  EXPECT_EQ(resolved(call("get_ai_explanation_language")), "japanese");

  auto explained = call("explain_episode_word", explain_args(kRequest, "猫"));
  EXPECT_EQ(resolved(explained), Json({{"word", "猫"}, {"explanation", "ねこ: cat"}}));
  auto prompt = fake_.log().back()["stdin"].get<std::string>();
  EXPECT_NE(prompt.find("Write the explanation in Japanese."), std::string::npos);
  EXPECT_NE(prompt.find("{\"selectedWord\":\"猫\",\"localOccurrenceCount\":1}"), std::string::npos);

  struct Case { const char* name; Json args; std::string label; std::string expected; };
  const std::vector<Case> cases = {
      {"not a UUID", explain_args("nope", "猫"), "main", "AI_INVALID_REQUEST:That word can’t be sent for explanation."},
      {"not in the subtitles", explain_args(kRequest, "象"), "main",
       "AI_INVALID_REQUEST:That word can’t be sent for explanation."},
      {"blank word", explain_args(kRequest, "  "), "main", "AI_FAILED:The Codex CLI could not complete this explanation."},
  };
  for (const Case& c : cases) EXPECT_EQ(rejected(call("explain_episode_word", c.args, c.label)), c.expected) << c.name;
  auto companion = call("explain_episode_word", explain_args(kRequest, "猫"), kCompanion);
  EXPECT_TRUE(companion->rejected.has_value());
  EXPECT_FALSE(companion->rejected->starts_with("AI_")) << "refused by the window rule";
}

TEST_F(AiCommandsTest, UnfocusedBusyAndPlaybackAreRefused) {
  windows_->focused = false;
  EXPECT_EQ(rejected(call("explain_episode_word", explain_args(kRequest, "猫"))),
            "AI_FAILED:The Codex CLI could not complete this explanation.");
  EXPECT_EQ(rejected(call("connect_openai_cli")).substr(0, 9), "AI_LOGIN:");
  windows_->focused = true;
  ASSERT_TRUE(codex_->reserve_explanation(kOther, "main").ok()) << "the refused request reserved nothing";
  EXPECT_EQ(rejected(call("explain_episode_word", explain_args(kRequest, "猫"))),
            "AI_BUSY:Another Codex CLI operation is already in progress.");
  codex_->finish_explanation(kOther);

  ASSERT_TRUE(watch().has_value());
  EXPECT_EQ(rejected(call("explain_episode_word", explain_args(kRequest, "猫"))),
            "AI_PLAYBACK_ACTIVE:AI explanations stay off while an episode is playing. Close mpv, then try again.");
  EXPECT_EQ(rejected(call("translate_current_line_with_ai", {{"requestId", kRequest}, {"cueToken", "x"}})),
            "AI_INVALID_REQUEST:That subtitle line is no longer available or is too long to translate safely.")
      << "no study is active";
  EXPECT_EQ(resolved(call("get_openai_cli_status")), Json({{"state", "connected"}}));
  EXPECT_EQ(resolved(call("test_openai_cli_connection")), Json({{"state", "connected"}}));
}

TEST_F(AiCommandsTest, TranslatesThePausedCueFromItsCompanion) {
  auto session = watch(true);
  ASSERT_TRUE(session.has_value());
  ASSERT_TRUE(eventually([&] {
    auto state = playback_.mpv->playback();
    return state.ok() && state->paused && state->cue_token.has_value();
  }, 15s));
  auto token = *playback_.mpv->playback()->cue_token;
  hold_study(StudyPhase::Active, session);
  fake_.set_scenario({{"exec", {{"answer", "I like cats."}}}});
  auto translated = call("translate_current_line_with_ai", {{"requestId", kRequest}, {"cueToken", token}}, kCompanion);
  Json answer = resolved(translated);
  EXPECT_EQ(answer["translation"], "I like cats.");
  EXPECT_EQ(answer["provider"], "ai");
  EXPECT_EQ(rejected(call("translate_current_line_with_ai", {{"requestId", kRequest}, {"cueToken", token + "0"}},
                          kCompanion)),
            "AI_INVALID_REQUEST:That subtitle line is no longer available or is too long to translate safely.");

  ASSERT_TRUE(codex_->reserve_explanation(kOther, "main").ok());
  EXPECT_EQ(resolved(call("cancel_ai_explanation", {{"requestId", kOther}}, kCompanion)), false);
  EXPECT_EQ(resolved(call("cancel_ai_explanation", {{"requestId", kOther}}, "main")), true);
  codex_->finish_explanation(kOther);
}

TEST(AiPublicErrors, TranslationTextsAndFallbacks) {
  EXPECT_EQ(public_ai_line_error(AppError::AiCancelled), "AI_CANCELLED:The AI translation was cancelled.");
  EXPECT_EQ(public_ai_line_error(AppError::AiOperationInProgress),
            "AI_BUSY:Another Codex CLI operation is already in progress.");
  EXPECT_EQ(public_ai_error(AppError::Busy), "AI_FAILED:The Codex CLI could not complete this explanation.");
  EXPECT_EQ(public_ai_line_error(AppError::database(5)), "AI_FAILED:The Codex CLI could not complete this explanation.");
}

}  // namespace
}  // namespace yarno::app
