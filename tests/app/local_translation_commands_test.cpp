// The local translation commands through the dispatcher over a fake engine: the status, the
// install's single flight and its event, the public error texts, and the translation of the
// line real headless mpv is paused on, with the refusals for a playing player, another token,
// the main window and no active study.

#include "app/local_translation_commands.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

#include "app/window_roles.hpp"
#include "core/sha256.hpp"
#include "command_test_support.hpp"
#include "integrations/mpv/mpv_test_support.hpp"
#include "integrations/mpv/overlay.hpp"
#include "core/text.hpp"
#include "support/ct2_synthetic.hpp"
#include "support/fake_https_server.hpp"
#include "support/release_fixture.hpp"

namespace yarno::app {
namespace {

using namespace std::chrono_literals;
using integrations::mpv::testing::eventually;
using integrations::mpv::testing::ScratchDir;
using integrations::mpv::testing::write_bytes;
using testing::kCompanion;
using yarno::testing::FakeHttpsServer;
namespace lt = integrations::local_translation;

// A translator with no state; the fake factory only needs some object to hand back from load.
struct FakeTranslator final : lt::LoadedTranslator {};

// Loads any folder and translates by prefixing "English of " and appending a space; the
// paused-line test expects the translation without that space, so the command's output is trimmed.
class FakeFactory final : public lt::TranslationFactory {
 public:
  Result<std::unique_ptr<lt::LoadedTranslator>, std::string> load(const std::filesystem::path&) const override {
    return std::unique_ptr<lt::LoadedTranslator>(std::make_unique<FakeTranslator>());
  }
  Result<std::string, std::string> translate(lt::LoadedTranslator&, std::string_view sentence) const override {
    return "English of " + std::string(sentence) + " ";
  }
};

// Collects emitted event names; the mutex guards the vector against emits from any thread.
struct Events final : EventSink {
  std::mutex mutex;
  std::vector<std::string> names;
  void emit(std::string_view event, const Json&) override {
    std::lock_guard lock(mutex);
    names.emplace_back(event);
  }
};

// Writes a one-byte placeholder for each of the five files; the status and install tests flip from
// absent to present once these exist, and the fake engine never reads them.
void place_model(const std::filesystem::path& dir) {
  for (const char* name : {"config.json", "model.bin", "shared_vocabulary.json", "source.spm", "target.spm"}) {
    std::ofstream(dir / name) << "x";
  }
}

// Each test gets a model folder inside its scratch directory, a service over the fake factory and
// a dispatcher built over the state.
class LocalTranslationCommandTest : public testing::DispatcherTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(model_);
    // The service is stored in the shared state before the dispatcher is built, because the
    // commands read it at build time.
    state_->local_translation = std::make_shared<lt::LocalTranslationService>(model_, std::make_shared<FakeFactory>());
    rebuild();
  }

  // The commands take their services from the state when they are built.
  void rebuild() {
    build(CommandServices{{state_, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(),
                          std::make_shared<ManualClock>(UtcTime(1'780'000'000s)), events_});
  }

  ScratchDir scratch_;
  std::filesystem::path model_ = scratch_ / "translation-models" / "ja-en";
  std::shared_ptr<State> state_ = std::make_shared<State>();
  // Shared so that the dispatcher and the test see the same recorded names.
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
};

TEST(PublicLocalTranslationError, EveryVariantOfTheAreaHasItsText) {
  // Each text is a stable code, a colon and the sentence shown to the user; variants from outside
  // the translation area fall back to a shorter failure text without the model hint.
  const std::pair<AppError::Variant, std::string> cases[] = {
      {AppError::TranslationModelUnavailable,
       "LOCAL_TRANSLATION_UNAVAILABLE:Install a Japanese-English CTranslate2 model in Yarno\u2019s "
       "translation-models/ja-en folder, then try again."},
      {AppError::TranslationEngineUnavailable,
       "LOCAL_TRANSLATION_ENGINE_UNAVAILABLE:This Yarno build does not include local CTranslate2 translation."},
      {AppError::InvalidTranslationRequest,
       "LOCAL_TRANSLATION_INVALID_REQUEST:That subtitle line is no longer available or is too long to translate "
       "locally."},
      {AppError::TranslationEngineBusy, "LOCAL_TRANSLATION_BUSY:Another local translation is already in progress."},
      {AppError::TranslationInstallBusy,
       "LOCAL_TRANSLATION_INSTALL_BUSY:The local translation model is already installing."},
      {AppError::TranslationDownloadFailed,
       "LOCAL_TRANSLATION_DOWNLOAD_FAILED:Yarno couldn\u2019t download the local translation model. Check your "
       "connection and try again."},
      {AppError::TranslationInstallFailed,
       "LOCAL_TRANSLATION_INSTALL_FAILED:Yarno couldn\u2019t install the local translation model. Restart Yarno and "
       "try again."},
      {AppError::TranslationFailed,
       "LOCAL_TRANSLATION_FAILED:The local translation engine could not translate this line. Check that the model "
       "is a valid Japanese-English CTranslate2 model."},
      {AppError::TranslationUnavailableDuringPlayback,
       "LOCAL_TRANSLATION_PLAYBACK_ACTIVE:Pause playback to translate the current line locally."},
      {AppError::Busy, "LOCAL_TRANSLATION_FAILED:The local translation engine could not translate this line."},
      {AppError::Database, "LOCAL_TRANSLATION_FAILED:The local translation engine could not translate this line."},
      {AppError::MpvPlaybackFailed,
       "LOCAL_TRANSLATION_FAILED:The local translation engine could not translate this line."},
  };
  // On a mismatch the variant is printed as its integer value.
  for (const auto& [variant, text] : cases) EXPECT_EQ(public_local_translation_error(variant), text) << int(variant);
}

TEST_F(LocalTranslationCommandTest, StatusFollowsTheModelFolder) {
  auto before = call("get_local_translation_status", Json::object(), kCompanion);
  ASSERT_TRUE(before->resolved.has_value()) << before->rejected.value_or("");
  // The fake factory makes the engine available, but the model is reported absent until the files
  // exist.
  EXPECT_EQ(before->resolved->dump(), R"({"engineAvailable":true,"modelAvailable":false})");
  place_model(model_);
  auto after = call("get_local_translation_status");
  ASSERT_TRUE(after->resolved.has_value());
  EXPECT_EQ(after->resolved->dump(), R"({"engineAvailable":true,"modelAvailable":true})");
}

TEST_F(LocalTranslationCommandTest, InstallIsSingleFlightAndAnnouncesAPresentModel) {
  // This build has no pinned archive: without a model the download fails, and nothing is sent.
  auto missing = call("install_local_translation_model");
  // A failed download still leaves the running flag cleared.
  EXPECT_EQ(missing->rejected, public_local_translation_error(AppError::TranslationDownloadFailed));
  EXPECT_FALSE(state_->translation_install_running->load());

  // Setting the shared flag by hand stands for an install in progress; the command refuses without
  // touching it, and clearing it afterwards lets the next call proceed.
  state_->translation_install_running->store(true);
  auto busy = call("install_local_translation_model");
  EXPECT_EQ(busy->rejected,
            std::string("LOCAL_TRANSLATION_INSTALL_BUSY:The local translation model is already installing."));
  state_->translation_install_running->store(false);

  // With the files already present, install resolves with the status and emits the installed event
  // exactly once.
  place_model(model_);
  auto present = call("install_local_translation_model");
  ASSERT_TRUE(present->resolved.has_value()) << present->rejected.value_or("");
  EXPECT_EQ(present->resolved->dump(), R"({"engineAvailable":true,"modelAvailable":true})");
  EXPECT_FALSE(state_->translation_install_running->load());
  EXPECT_EQ(events_->names, std::vector<std::string>{"local-translation-model-installed"});

  // Install is refused from the companion window with the command-unavailable text.
  auto from_companion = call("install_local_translation_model", Json::object(), kCompanion);
  EXPECT_EQ(from_companion->rejected, std::string("COMMAND_UNAVAILABLE:This command is unavailable from this window."));
}

TEST_F(LocalTranslationCommandTest, SecondInstallDuringADownloadIsBusy) {
  // A local HTTPS server answers as the named host, so the install's download runs over a real TLS
  // connection.
  FakeHttpsServer hub({"hub.example.test"});
  std::vector<yarno::testing::ArchiveEntry> members;
  for (const char* name : {"config.json", "model.bin", "shared_vocabulary.json", "source.spm", "target.spm"})
    members.push_back({name, yarno::testing::ArchiveEntry::File, std::string("new ") + name});
  // The archive holds the same five file names as place_model; each file's content is "new "
  // followed by its name.
  const std::string archive = yarno::testing::make_tar_gz(members);
  hub.on("GET", "/model.tar.gz", [&](const yarno::testing::FakeRequest&) {
    // The 300 ms delay keeps the first install downloading while the second request is handled.
    return yarno::testing::FakeResponse{.body = archive, .delay = 300ms};
  });
  lt::ModelInstallOptions install;
  // The source carries the archive's URL, its SHA-256 and the expected host; the server's CA file
  // and local routes let the client reach it.
  install.source = {hub.url("/model.tar.gz"), sha256_hex(archive), "hub.example.test", "", ""};
  install.extra_ca_file = hub.ca_file();
  install.local_routes = hub.client_options().local_routes;
  state_->local_translation =
      std::make_shared<lt::LocalTranslationService>(model_, std::make_shared<FakeFactory>(), install);
  rebuild();

  auto first = std::make_shared<testing::RecordingResponder>();
  auto second = std::make_shared<testing::RecordingResponder>();
  // Both installs are dispatched before the context runs, so the second is handled while the first
  // holds the running flag.
  dispatcher_->dispatch({"install_local_translation_model", "main", Json::object(), first});
  dispatcher_->dispatch({"install_local_translation_model", "main", Json::object(), second});
  // Restart is needed so the context runs again after an earlier run ran out of work.
  io_.restart();
  // Runs handlers one at a time until both responders have answered, or until ten seconds pass
  // with no handler run.
  while ((first->answers == 0 || second->answers == 0) && io_.run_one_for(std::chrono::seconds(10)) > 0) {
  }
  EXPECT_EQ(second->rejected,
            std::string("LOCAL_TRANSLATION_INSTALL_BUSY:The local translation model is already installing."));
  ASSERT_TRUE(first->resolved.has_value()) << first->rejected.value_or("");
  EXPECT_EQ(first->resolved->dump(), R"({"engineAvailable":true,"modelAvailable":true})");
  EXPECT_EQ(events_->names, std::vector<std::string>{"local-translation-model-installed"});
  EXPECT_FALSE(state_->translation_install_running->load());
  // A single request shows the refused install never started a download.
  EXPECT_EQ(hub.requests().size(), 1u);
}

// Adds real headless mpv, the model files and a study slot to the translation fixture.
class PausedLineTranslationTest : public LocalTranslationCommandTest {
 protected:
  void SetUp() override {
    LocalTranslationCommandTest::SetUp();
    mpv_ = integrations::mpv::testing::system_binary("mpv");
    auto ffmpeg = integrations::mpv::testing::system_binary("ffmpeg");
    // The skip comes after the base SetUp, so the service and dispatcher exist even on skipped
    // runs.
    if (!mpv_ || !ffmpeg) GTEST_SKIP() << "mpv or ffmpeg is not installed";
    ASSERT_TRUE(integrations::mpv::testing::make_clip(*ffmpeg, scratch_ / "episode.mkv", 20));
    write_bytes(wrapper_, "#!/bin/sh\nexec " + mpv_->string() + " --no-config --vo=null --ao=null --sub-auto=no \"$@\"\n");
    ::chmod(wrapper_.c_str(), 0755);
    std::filesystem::create_directories(scratch_ / "data");
    // The 30 s value gives a slow machine time to answer the controller's version probe.
    state_->mpv = integrations::mpv::MpvController::create(scratch_ / "data", {{wrapper_}, 30s});
    // The model files are placed before rebuild so the paused-line commands find a model.
    place_model(model_);
    rebuild();
  }
  void TearDown() override {
    if (state_->mpv && session_) state_->mpv->stop_session(*session_);
    LocalTranslationCommandTest::TearDown();
  }

  std::string play_and_pause() {
    // One cue built in memory rather than read from stored subtitles; it is index 0 of the new
    // session.
    std::vector<integrations::mpv::StyledSubtitleCue> cues(1);
    cues[0].cue = {"猫が好き", 300, 15000};
    auto session =
        state_->mpv->launch_path_with_overlay((scratch_ / "episode.mkv").string(), cues, {}, std::nullopt, false);
    EXPECT_TRUE(session.ok());
    if (!session.ok()) return "";
    session_ = *session;
    const std::string token = session->to_string() + ":0";
    EXPECT_TRUE(eventually([&] { return state_->mpv->playback()->cue_token == token; }));
    EXPECT_TRUE(state_->mpv->set_paused(true).ok());
    EXPECT_TRUE(eventually([&] { return state_->mpv->playback()->paused; }));
    return token;
  }

  // Sets no episode; the study id is the tail of kCompanion after kCompanionLabelPrefix.
  void hold_study(StudyPhase phase) {
    StudyPlayback study;
    study.phase = phase;
    study.study_id = *Uuid::parse(std::string(kCompanion).substr(kCompanionLabelPrefix.size()));
    study.player_session_id = session_;
    *state_->study->lock().value() = study;
  }

  // Sends only a cueToken, from the companion window unless another label is given.
  std::shared_ptr<testing::RecordingResponder> translate(const std::string& token, const std::string& label = kCompanion) {
    return call("translate_current_line_locally", {{"cueToken", token}}, label);
  }

  std::optional<std::filesystem::path> mpv_;
  std::filesystem::path wrapper_ = scratch_ / "mpv-headless";
  std::optional<Uuid> session_;
};

TEST_F(PausedLineTranslationTest, TranslatesThePausedLineForTheCompanionOnly) {
  hold_study(StudyPhase::Active);
  // With no player at all, the command answers with the playback-active error before looking at
  // the token.
  auto idle = translate("x:0");
  EXPECT_EQ(idle->rejected, public_local_translation_error(AppError::TranslationUnavailableDuringPlayback));

  const std::string token = play_and_pause();
  ASSERT_FALSE(token.empty());
  auto answer = translate(token);
  ASSERT_TRUE(answer->resolved.has_value()) << answer->rejected.value_or("");
  EXPECT_EQ(answer->resolved->dump(), R"({"line":"猫が好き","translation":"English of 猫が好き","provider":"local"})");

  // An extra digit makes the index "00", which the exact token match refuses as an invalid
  // request.
  EXPECT_EQ(translate(token + "0")->rejected, public_local_translation_error(AppError::InvalidTranslationRequest));
  // The main window is refused even while a study runs.
  EXPECT_EQ(translate(token, "main")->rejected,
            std::string("COMMAND_UNAVAILABLE:This command is unavailable from this window."));

  // A study that is only Reserved yields the invalid-request error, not the playback one.
  hold_study(StudyPhase::Reserved);
  EXPECT_EQ(translate(token)->rejected, public_local_translation_error(AppError::InvalidTranslationRequest));
  hold_study(StudyPhase::Active);

  ASSERT_TRUE(state_->mpv->set_paused(false).ok());
  ASSERT_TRUE(eventually([&] { return !state_->mpv->playback()->paused; }));
  // Once playing again, the same token is refused with the playback-active text.
  EXPECT_EQ(translate(token)->rejected, public_local_translation_error(AppError::TranslationUnavailableDuringPlayback));
}

// Holds every translation until released.
class GatedFactory final : public lt::TranslationFactory {
 public:
  // Every translate call blocks on this shared future until the test's promise is fulfilled.
  std::shared_future<void> gate;
  // Mutable because translate is const; counts the calls that actually reached the engine.
  mutable std::atomic<int> waiting{0};
  Result<std::unique_ptr<lt::LoadedTranslator>, std::string> load(const std::filesystem::path&) const override {
    return std::unique_ptr<lt::LoadedTranslator>(std::make_unique<FakeTranslator>());
  }
  Result<std::string, std::string> translate(lt::LoadedTranslator&, std::string_view) const override {
    ++waiting;
    gate.wait();
    return std::string("I like cats.");
  }
};

// Two requests for the same line at once: one holds the translator, the other is refused as busy.
TEST_F(PausedLineTranslationTest, TwoTranslationsAtOnceTurnOneAway) {
  std::promise<void> release;
  auto factory = std::make_shared<GatedFactory>();
  factory->gate = release.get_future().share();
  state_->local_translation = std::make_shared<lt::LocalTranslationService>(model_, factory);
  rebuild();
  hold_study(StudyPhase::Active);
  const std::string token = play_and_pause();
  ASSERT_FALSE(token.empty());

  std::shared_ptr<testing::RecordingResponder> answers[2] = {std::make_shared<testing::RecordingResponder>(),
                                                             std::make_shared<testing::RecordingResponder>()};
  // Both are dispatched before the context runs, so neither has finished when the other starts.
  for (auto& answer : answers)
    dispatcher_->dispatch({"translate_current_line_locally", kCompanion, Json{{"cueToken", token}}, answer});
  io_.restart();
  // One holds the translator; the other is turned away without waiting for it.
  while (answers[0]->answers + answers[1]->answers == 0 && io_.run_one_for(std::chrono::seconds(10)) > 0) {
  }
  // Releasing the gate only after one answer has arrived shows the refusal came while the
  // translator was still held.
  release.set_value();
  while (answers[0]->answers + answers[1]->answers < 2 && io_.run_one_for(std::chrono::seconds(10)) > 0) {
  }
  // Only one call ever reached the engine.
  EXPECT_EQ(factory->waiting, 1);
  int busy = 0;
  int translated = 0;
  for (auto& answer : answers) {
    if (answer->rejected == public_local_translation_error(AppError::TranslationEngineBusy)) ++busy;
    if (answer->resolved) {
      ++translated;
      EXPECT_EQ(answer->resolved->dump(), R"({"line":"猫が好き","translation":"I like cats.","provider":"local"})");
    }
  }
  EXPECT_EQ(busy, 1);
  EXPECT_EQ(translated, 1);
}

// The real engine behind the bridge: a random model with SentencePiece models trained on a few
// lines answers what the numpy reference answers for the paused line.
TEST_F(PausedLineTranslationTest, RealEngineTranslatesThePausedLineAsTheReferenceDoes) {
  // The synthetic model and its reference need python3 with numpy and the sentencepiece tools.
  if (!yarno::testing::ct2_synthetic_available()) GTEST_SKIP() << "python3-numpy or the sentencepiece tools are missing";
  const std::filesystem::path work = scratch_ / "ct2";
  std::filesystem::create_directories(work);
  // Removes the placeholder files from SetUp so the synthetic model is written into a clean
  // folder.
  std::filesystem::remove_all(model_);
  ASSERT_TRUE(yarno::testing::write_synthetic_text_model(work, model_, "11"));
  // The reference translation comes from a separate implementation run on the same model and line.
  auto reference = yarno::testing::synthetic_reference_text(work, model_, model_, "猫が好き");
  ASSERT_TRUE(reference.has_value());
  // The real CTranslate2 factory replaces the fake, so the bridge and the tokenisers are
  // exercised.
  state_->local_translation = std::make_shared<lt::LocalTranslationService>(model_, std::make_shared<lt::CTranslate2Factory>());
  rebuild();
  hold_study(StudyPhase::Active);
  const std::string token = play_and_pause();
  ASSERT_FALSE(token.empty());

  auto answer = translate(token);
  // The reference is trimmed because the command's output is trimmed too.
  const std::string expected = text::trimmed(*reference);
  // Checked after the call, because a random model can produce an empty translation, which leaves
  // nothing to compare.
  if (expected.empty()) GTEST_SKIP() << "this random model translates the line to nothing";
  ASSERT_TRUE(answer->resolved.has_value()) << answer->rejected.value_or("");
  EXPECT_EQ((*answer->resolved)["line"], "猫が好き");
  EXPECT_EQ((*answer->resolved)["translation"], expected);
  EXPECT_EQ((*answer->resolved)["provider"], "local");
}

}  // namespace
}  // namespace yarno::app
