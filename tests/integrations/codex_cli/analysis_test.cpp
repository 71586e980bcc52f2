// Discovery, the sign-in status lines, the configuration preflight and the analysis runs,
// against the fake `codex` where a run is involved.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "integrations/codex_cli/service.hpp"
#include "support/fake_codex.hpp"

namespace yarno::integrations::codex_cli {
namespace {

using testing::FakeCodex;
// A fixed id passed to every reserve, explain, translate, finish and cancel call in these tests.
const std::string kId = "0190f5a0-0000-7000-8000-0000000000aa";

TEST(CodexDiscovery, CandidatesAndTheFirstExecutable) {
  // The relative PATH entry is dropped. Each absolute entry gets codex, followed by fixed
  // locations and home's .local/bin. A fixed location is kept even when PATH already listed it.
  auto candidates = codex_candidates(std::string_view("rel:/opt/homebrew/bin:/usr/bin"), std::string_view("/home/u"));
  std::vector<std::filesystem::path> expected = {"/opt/homebrew/bin/codex", "/usr/bin/codex", "/opt/homebrew/bin/codex",
                                                 "/usr/local/bin/codex", "/home/u/.local/bin/codex"};
  EXPECT_EQ(candidates, expected);
  // With no PATH and a relative home, only two fixed candidates remain, so a relative home adds
  // nothing.
  EXPECT_EQ(codex_candidates(std::nullopt, std::string_view("home")).size(), 2u);

  FakeCodex fake;
  auto dir = fake.root() / "d";
  std::filesystem::create_directories(dir / "folder" / "codex");
  std::filesystem::create_directories(dir / "plain");
  { std::ofstream(dir / "plain" / "codex") << "x"; }
  std::filesystem::create_directories(dir / "link");
  std::filesystem::create_symlink(fake.executable(), dir / "link" / "codex");
  // find_executable passes over a directory and a plain non-executable file, accepts a symlink to
  // an executable, and returns nullopt when nothing qualifies.
  EXPECT_EQ(find_executable({dir / "folder/codex", dir / "plain/codex", dir / "link/codex"}), dir / "link/codex");
  EXPECT_EQ(find_executable({dir / "folder/codex", dir / "plain/codex"}), std::nullopt);
  EXPECT_EQ(find_codex_executable(fake.reader()), fake.executable());
}

TEST(CodexDiscovery, VersionAndStatusLines) {
  struct VersionCase { const char* out; const char* err; bool codex; };
  // Either stdout or stderr may carry the version, and surrounding whitespace is trimmed. The name
  // must be followed by a version, and other programs are refused.
  for (const VersionCase& c : std::vector<VersionCase>{{"codex-cli 0.50.0\n", "", true},
                                                       {"", "  codex-cli 1.2.3  \r\n", true},
                                                       {"codex-cli\n", "", false},
                                                       {"codex-cli   \n", "", false},
                                                       {"other 1.0\n", "", false}}) {
    EXPECT_EQ(is_codex_version_output(c.out, c.err), c.codex) << c.out << c.err;
  }
  using S = OpenAiCliConnectionState;
  struct StatusCase { const char* out; bool zero; std::optional<S> state; };
  // ChatGPT sign-in counts as connected only with a zero exit; otherwise the state is unknown.
  // API-key sign-in counts as not authenticated. "Not logged in" is accepted even with a non-zero
  // exit, and unrecognised text gives no state.
  for (const StatusCase& c : std::vector<StatusCase>{{"Logged in using ChatGPT\n", true, S::Connected},
                                                     {"Logged in using ChatGPT\n", false, std::nullopt},
                                                     {"Logged in using an API key\n", true, S::NotAuthenticated},
                                                     {"  Not logged in \n", false, S::NotAuthenticated},
                                                     {"something else\n", true, std::nullopt}}) {
    EXPECT_EQ(parse_status(c.out, "", c.zero), c.state) << c.out << c.zero;
  }
}

TEST(CodexSettings, StatusConnectAndTest) {
  FakeCodex fake;
  OpenAiCliService service(fake.options());
  // An empty scenario leaves the fake's default answers, which report a ChatGPT sign-in.
  fake.set_scenario(Json::object());
  EXPECT_EQ(service.status()->state, OpenAiCliConnectionState::Connected);
  EXPECT_EQ(service.test_connection()->state, OpenAiCliConnectionState::Connected);
  EXPECT_EQ(service.connect()->state, OpenAiCliConnectionState::Connected);
  // connect() on a service that is already connected must not start a login run.
  for (const Json& entry : fake.log()) EXPECT_NE(entry["args"], Json::array({"login"})) << "no sign-in run";

  // Signed in with an API key, the status is NotAuthenticated, while test_connection and connect
  // report distinct errors.
  fake.set_scenario({{"status", {{"stdout", "Logged in using an API key\n"}}}});
  EXPECT_EQ(service.status()->state, OpenAiCliConnectionState::NotAuthenticated);
  EXPECT_EQ(service.test_connection().error(), AppError::CodexNotSignedIn);
  EXPECT_EQ(service.connect().error(), AppError::CodexSignInUnfinished) << "sign-in left it signed out";

  // A recognised line with a non-zero exit is a failed check, not a state.
  fake.set_scenario({{"status", {{"stdout", "Logged in using ChatGPT\n"}, {"exit", 1}}}});
  EXPECT_EQ(service.status().error(), AppError::CodexConnectionCheckFailed);
  // Version output without a version number marks the program as missing.
  fake.set_scenario({{"version", {{"stdout", "codex-cli\n"}}}});
  EXPECT_EQ(service.status()->state, OpenAiCliConnectionState::Missing);
  EXPECT_EQ(service.test_connection().error(), AppError::CodexUnavailable);

  // With nothing to search, no candidate exists and the status is Missing.
  fake.environment["PATH"] = "/nonexistent";
  fake.environment["HOME"] = "/nonexistent";
  OpenAiCliService missing(fake.options());
  EXPECT_EQ(missing.status()->state, OpenAiCliConnectionState::Missing);
}

TEST(CodexPreflight, SendsTheFixedArgumentsAndRequestLines) {
  FakeCodex fake;
  OpenAiCliService service(fake.options());
  fake.set_scenario(Json::object());
  ASSERT_TRUE(service.run_isolated_preflight(fake.executable(), std::nullopt).ok());
  Json entry = fake.log().back();
  // The expected list is built with this URL and must equal the arguments the service sent,
  // followed by the three app-server arguments.
  auto arguments = fixed_config_arguments("https://backend.example/backend-api/");
  ASSERT_EQ(arguments.size(), 250u);
  EXPECT_EQ(arguments[21], "chatgpt_base_url=\"https://backend.example/backend-api/\"");
  arguments.insert(arguments.end(), {"app-server", "--strict-config", "--stdio"});
  EXPECT_EQ(entry["args"].get<std::vector<std::string>>(), arguments);
  EXPECT_EQ(entry["stdin"].get<std::string>().size(), 383u);
  EXPECT_EQ(entry["stdin"], std::string(preflight_request_lines()));
  // The preflight workspace must be removed once the run ends.
  EXPECT_TRUE(std::filesystem::is_empty(fake.temp())) << "the workspace is gone";
}

TEST(CodexPreflight, OneFieldMutationsFail) {
  struct Case { const char* name; Json preflight; AppError expected; };
  // Each case changes one thing in the fake's preflight reply. All of them fail the preflight,
  // except an unanswered request id 3, which surfaces as a timeout.
  const std::vector<Case> cases = {
      {"a feature true", {{"config", {{"features", {{"shell_tool", true}}}}}}, AppError::CodexPreflightFailed},
      {"second profile", {{"config", {{"permissions", {{"other", Json::object()}}}}}}, AppError::CodexPreflightFailed},
      {"0.0 doc bytes", {{"config", {{"project_doc_max_bytes", 0.0}}}}, AppError::CodexPreflightFailed},
      {"extra layer with content",
       {{"extra_layers", Json::array({{{"name", {{"type", "project"}}}, {"config", {{"model", "y"}}}}})}},
       AppError::CodexPreflightFailed},
      {"non-JSON line", {{"before", Json::array({"starting server"})}}, AppError::CodexPreflightFailed},
      {"repeated id", {{"repeat_ids", Json::array({3})}}, AppError::CodexPreflightFailed},
      {"requirements set", {{"requirements", Json::object()}}, AppError::CodexPreflightFailed},
      {"catalogue with a cursor", {{"catalogue", {{"nextCursor", "abc"}}}}, AppError::CodexPreflightFailed},
      {"exit 1", {{"exit", 1}}, AppError::CodexPreflightFailed},
      {"262,145 bytes", {{"oversize", 262145}}, AppError::CodexPreflightFailed},
      {"id 3 never answered", {{"skip_ids", Json::array({3})}}, AppError::AiTimedOut},
  };
  for (const Case& c : cases) {
    // A fresh fake per case keeps the logs and temporary folders of cases apart.
    FakeCodex fake;
    auto options = fake.options();
    // Long enough for a loaded machine to start Python; only the unanswered case waits it out.
    options.timeouts.preflight = std::chrono::milliseconds(2500);
    OpenAiCliService service(options);
    fake.set_scenario({{"preflight", c.preflight}});
    auto checked = service.run_isolated_preflight(fake.executable(), std::nullopt);
    ASSERT_FALSE(checked.ok()) << c.name;
    EXPECT_EQ(checked.error(), c.expected) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(fake.temp())) << c.name;
  }
  FakeCodex fake;
  OpenAiCliService service(fake.options());
  fake.set_scenario({{"preflight", {{"skip_ids", Json::array({1})}, {"config", {{"features", Json::object()}}}}}});
  // Request id 1 may go unanswered without failing the check.
  EXPECT_TRUE(service.run_isolated_preflight(fake.executable(), std::nullopt).ok()) << "id 1 is not needed";
}

TEST(CodexPreflight, CatalogueAndFeatureRules) {
  // A catalogue is complete only when nextCursor is present and null, or when pageInfo.hasNextPage
  // is false. A missing cursor counts as incomplete, and hasMore false does not override
  // hasNextPage true.
  EXPECT_TRUE(feature_catalog_is_complete({{"data", Json::array()}, {"nextCursor", nullptr}}));
  EXPECT_FALSE(feature_catalog_is_complete({{"data", Json::array()}}));
  EXPECT_TRUE(feature_catalog_is_complete({{"pageInfo", {{"hasNextPage", false}}}}));
  EXPECT_FALSE(feature_catalog_is_complete({{"pageInfo", {{"hasNextPage", true}}}, {"hasMore", false}}));
  // A removed feature counts as disabled even when enabled is true. A beta feature without an
  // enabled flag does not count, and duplicate names fail.
  EXPECT_TRUE(features_are_all_disabled(Json::parse(R"([{"name":"a","stage":"removed","enabled":true}])")));
  EXPECT_FALSE(features_are_all_disabled(Json::parse(R"([{"name":"a","stage":"beta"}])")));
  EXPECT_FALSE(features_are_all_disabled(
      Json::parse(R"([{"name":"a","enabled":false},{"name":"a","enabled":false}])")));
}

TEST(CodexAnalysis, PromptsSchemaAndAnswerReader) {
  auto prompt = word_explanation_prompt("a\"b\\c", 3, ExplanationLanguage::English);
  ASSERT_TRUE(prompt.ok());
  // The prompt ends with a blank line and compact JSON of the word and count, with the quote and
  // backslash escaped.
  EXPECT_TRUE(prompt->ends_with("\n\n{\"selectedWord\":\"a\\\"b\\\\c\",\"localOccurrenceCount\":3}"));
  EXPECT_NE(prompt->find("Write the explanation in English. Do not claim"), std::string::npos);
  EXPECT_NE(word_explanation_prompt("食べる", 1, ExplanationLanguage::Japanese)->find("Write the explanation in Japanese."),
            std::string::npos);
  std::string kana129(43 * 3, 'x');
  // Leading space, empty text, a tab, U+0085 and 129 bytes are refused. 128 bytes and a count of
  // 1,000,000 pass, while counts 0 and 1,000,001 fail.
  for (std::string word : {std::string(" 食べる"), std::string(""), std::string("a\tb"), std::string("a\u0085b"),
                           std::string(129, 'a')}) {
    EXPECT_EQ(word_explanation_prompt(word, 1, ExplanationLanguage::English).error(), AppError::InvalidAiRequest) << word;
  }
  EXPECT_TRUE(word_explanation_prompt(std::string(128, 'a'), 1000000, ExplanationLanguage::English).ok());
  EXPECT_FALSE(word_explanation_prompt("a", 0, ExplanationLanguage::English).ok());
  EXPECT_FALSE(word_explanation_prompt("a", 1000001, ExplanationLanguage::English).ok());
  EXPECT_TRUE(line_translation_prompt("a\tb")->ends_with("{\"currentSubtitleCue\":\"a\\tb\"}"));
  // The schema has one required string with a maximum of 2000, allows no other properties, and
  // sorts its keys.
  EXPECT_EQ(output_schema("translation"),
            R"({"additionalProperties":false,"properties":{"translation":{"maxLength":2000,"type":"string"}},"required":["translation"],"type":"object"})");

  // 2000 kanji are 6000 bytes yet pass, so the 2000 limit counts characters.
  std::string kanji2000, kanji2001;
  for (int i = 0; i < 2000; ++i) kanji2000 += "漢";
  kanji2001 = kanji2000 + "漢";
  struct Case { std::string output; std::optional<std::string> value; };
  // Values are trimmed and extra properties are ignored. Blank or non-string values, a missing
  // field, two objects and a top-level array are refused.
  const std::vector<Case> cases = {
      {R"({"explanation":"  x  "})", "x"},
      {R"( {"explanation":"x","other":1} )" "\n", "x"},
      {R"({"explanation":"   "})", std::nullopt},
      {R"({"explanation":5})", std::nullopt},
      {R"({"answer":"x"})", std::nullopt},
      {R"({"explanation":"x"}{"explanation":"y"})", std::nullopt},
      {"[\"x\"]", std::nullopt},
      {Json({{"explanation", kanji2000}}).dump(), kanji2000},
      {Json({{"explanation", kanji2001}}).dump(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_structured_string_field(c.output, "explanation"), c.value) << c.output;
}

TEST(CodexAnalysis, ExplainAndTranslateThroughTheFake) {
  FakeCodex fake;
  OpenAiCliService service(fake.options());
  // The padded answer comes back trimmed.
  fake.set_scenario({{"exec", {{"answer", "  たべる: to eat  "}}}});
  ASSERT_TRUE(service.reserve_explanation(kId, "main").ok());
  auto explained = service.explain_word(kId, "食べる", 4, ExplanationLanguage::English);
  ASSERT_TRUE(explained.ok()) << explained.error().text();
  EXPECT_EQ(explained->explanation, "たべる: to eat");
  auto log = fake.log();
  // The first explain runs status, version and the preflight before the exec itself.
  ASSERT_EQ(log.size(), 4u) << "status, version, preflight, exec";
  Json exec = log.back();
  auto args = exec["args"].get<std::vector<std::string>>();
  // The arguments start with exec and end with the schema file in the run's working directory,
  // then "-" for the prompt on stdin.
  ASSERT_EQ(args.size(), 265u) << "266 with the program itself";
  EXPECT_EQ(args.front(), "exec");
  EXPECT_EQ(args[args.size() - 2], exec["cwd"].get<std::string>() + "/explanation.schema.json");
  EXPECT_EQ(args.back(), "-");
  EXPECT_EQ(exec["stdin"], *word_explanation_prompt("食べる", 4, ExplanationLanguage::English));
  EXPECT_TRUE(std::filesystem::is_empty(fake.temp()));

  // The zero-width space is removed from the prompt sent to codex, but the returned line keeps the
  // original text.
  auto translated = service.translate_line(kId, "今日は\u200bいい天気");
  ASSERT_TRUE(translated.ok());
  EXPECT_EQ(translated->line, "今日は\u200bいい天気");
  EXPECT_TRUE(fake.log().back()["stdin"].get<std::string>().ends_with("{\"currentSubtitleCue\":\"今日はいい天気\"}"));
  EXPECT_EQ(to_json(*translated)["provider"], "ai");
  // A line that is only a zero-width space and spaces is empty once cleaned, so it is refused.
  EXPECT_EQ(service.translate_line(kId, "\u200b  ").error(), AppError::InvalidAiRequest);

  struct Case { const char* name; Json exec; AppError expected; };
  // A non-zero exit fails even when the answer itself is valid. Oversized or malformed output is
  // reported as unsafe.
  const std::vector<Case> cases = {
      {"exit 1 after a valid answer", {{"exit", 1}}, AppError::AiProviderFailed},
      {"32,769 bytes", {{"stdout", std::string(32769, 'x')}}, AppError::AiOutputUnsafe},
      {"malformed", {{"stdout", "not json"}}, AppError::AiOutputUnsafe},
  };
  for (const Case& c : cases) {
    fake.set_scenario({{"exec", c.exec}});
    EXPECT_EQ(service.explain_word(kId, "食べる", 4, ExplanationLanguage::English).error(), c.expected) << c.name;
  }
  // Once the explanation is finished, its reservation no longer permits runs and they report
  // AiCancelled.
  service.finish_explanation(kId);
  EXPECT_EQ(service.explain_word(kId, "食べる", 4, ExplanationLanguage::English).error(), AppError::AiCancelled);
}

TEST(CodexAnalysis, CancelDuringThePreflightLeavesNoWorkspace) {
  FakeCodex fake;
  OpenAiCliService service(fake.options());
  fake.set_scenario({{"preflight", {{"sleep", 30}}}});
  ASSERT_TRUE(service.reserve_explanation(kId, "main").ok());
  std::thread canceller([&] {
    // Waits up to 250 × 20 ms for the status and version runs to be logged, then 200 ms more so
    // the 30-second preflight is under way before cancelling.
    for (int i = 0; i < 250 && fake.log().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    service.cancel_explanation(kId);
  });
  auto result = service.explain_word(kId, "食べる", 1, ExplanationLanguage::English);
  canceller.join();
  EXPECT_EQ(result.error(), AppError::AiCancelled);
  // Cancelling mid-preflight must still remove the workspace.
  EXPECT_TRUE(std::filesystem::is_empty(fake.temp()));
}

}  // namespace
}  // namespace yarno::integrations::codex_cli
