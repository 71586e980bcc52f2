// The AniList connection, sign-in and anime detail commands through the dispatcher, against
// the fake AniList, an in-memory vault, a scripted sign-in window and a real database: what
// the learner is told, what is stored, and which requests AniList sees.

#include <gtest/gtest.h>

#include <thread>

#include "app/anilist_commands.hpp"
#include "database/anime_catalogue.hpp"
#include "database/playback_history.hpp"
#include "database/settings.hpp"
#include "episode_test_support.hpp"
#include "integrations/anilist/commands/oauth.hpp"
#include "support/fake_anilist_server.hpp"
#include "support/memory_credential_vault.hpp"

namespace yarno::app {
namespace {

using namespace std::chrono_literals;
using testing::EpisodeCommandsTest;
using testing::RecordingResponder;
using yarno::testing::AniListOperation;
using yarno::testing::FakeAniListServer;
using yarno::testing::FakeResponse;
using yarno::testing::graphql_answer;
using yarno::testing::MemoryCredentialVault;
using OJson = nlohmann::ordered_json;

const std::string kToken = "eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.eyJhdWQiOiIxNTU0MiIsImp0aSI6IjhmZTQ3In0.c2lnbmF0dXJl";
constexpr const char* kOrigin = "https://account.yarno.app/";
constexpr const char* kCover = "https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx154587-n1fmjRv4JQUd.jpg";
const std::string kNotConnected = R"({"hasCredential":false,"user":null,"error":null})";

// The sign-in window as the desktop would run it, driven by the test.
class ScriptedWindowHost final : public WindowHost {
 public:
  bool open(ExternalWindow window, ExternalWindowHandlers handlers) override {
    std::lock_guard lock(mutex_);
    if (window_) return false;
    ++opened_;
    window_ = std::move(window);
    handlers_ = std::move(handlers);
    return true;
  }
  bool focus(std::string_view) override {
    std::lock_guard lock(mutex_);
    if (!window_) return false;
    ++focused_;
    return true;
  }
  void close(std::string_view) override {
    ExternalWindowHandlers handlers;
    {
      std::lock_guard lock(mutex_);
      if (!window_) return;
      window_.reset();
      handlers = std::move(handlers_);
    }
    if (handlers.destroyed) handlers.destroyed();
  }

  // A navigation of the open window; its verdict.
  NavigationVerdict navigate(const std::string& url) {
    std::function<NavigationVerdict(const std::string&)> decide;
    {
      std::lock_guard lock(mutex_);
      decide = handlers_.navigation;
    }
    return decide(url);
  }
  void refuse_page(const std::string& url) {
    std::lock_guard lock(mutex_);
    handlers_.page_refused(url);
  }
  std::optional<ExternalWindow> window() const {
    std::lock_guard lock(mutex_);
    return window_;
  }
  std::string state() const {
    auto w = window();
    return w ? w->url.substr(w->url.find("state=") + 6) : "";
  }
  int opened() const { std::lock_guard lock(mutex_); return opened_; }
  int focused() const { std::lock_guard lock(mutex_); return focused_; }

 private:
  mutable std::mutex mutex_;  // guards everything below
  std::optional<ExternalWindow> window_;
  ExternalWindowHandlers handlers_;
  int opened_ = 0;
  int focused_ = 0;
};

OJson frieren_node(std::uint64_t id = 154587) {
  return {{"id", id},
          {"title", {{"romaji", "Sousou no Frieren"}, {"english", "Frieren: Beyond Journey’s End"}, {"native", "葬送のフリーレン"}}},
          {"format", "TV"},
          {"episodes", 28},
          {"description",
           "The adventure is over but life goes on for an elf mage just beginning to learn what living is all about. "
           "<br><br>\n(Source: Crunchyroll)<br><br>\n<i>Note: The first episode aired with a runtime of 1 hour.</i>"},
          {"genres", {"Adventure", "Drama", "Fantasy"}},
          {"averageScore", 91},
          {"seasonYear", 2023},
          {"duration", 24},
          {"status", "FINISHED"},
          {"isAdult", false},
          {"coverImage", {{"large", kCover}, {"medium", nullptr}}}};
}

OJson character_edge(std::uint64_t id, const char* role, const char* full, const char* native) {
  return {{"role", role}, {"node", {{"id", id}, {"name", {{"full", full}, {"native", native}, {"alternative", OJson::array()}}}}}};
}

FakeResponse characters_answer(const OJson& edges, std::uint64_t media_id = 154587) {
  return graphql_answer({{"data",
                          {{"Media",
                            {{"id", media_id},
                             {"isAdult", false},
                             {"characters", {{"pageInfo", {{"currentPage", 1}, {"hasNextPage", true}}}, {"edges", edges}}}}}}}});
}

class AniListCommandsTest : public EpisodeCommandsTest {
 protected:
  void SetUp() override {
    database::AnimeImportInput input;
    input.display_title = "Sousou no Frieren";
    input.provider_key = "anilist";
    input.provider_media_id = "154587";
    input.confidence = 0.96;
    input.snapshot_json = R"({"title":{"primary":"Sousou no Frieren"},"format":"TV","episodes":28,"coverImageUrl":null})";
    auto video = file("[SubsPlease] Sousou no Frieren - 01 (1080p) [2E4B5C8D].mkv");
    input.episodes.push_back({"Sousou no Frieren - 01", video.native(), 1, "1", "regular"});
    auto receipt = database::import_anime_draft(db(), input, clock_->now());
    ASSERT_TRUE(receipt.ok());
    series_ = receipt->series_uid;
    episode_ = receipt->first_episode_uid;

    anilist_.credentials = vault_;
    anilist_.client = std::make_shared<integrations::anilist::AniListClient>(server_->client());
    anilist_.connection_generation = generation_;
    anilist_.sync_lock = services_.anilist_sync_lock;
    anilist_.database = services_.database;
    anilist_.detail_requests = requests_;
    anilist_.clock = clock_;
    anilist_.windows = windows_;
    anilist_.account_api_origin = kOrigin;
    anilist_.anilist_site_host = "anilist.co";
    anilist_.start_progress_sync = [this] { ++progress_passes_; };
    add_anilist_commands(*dispatcher_, anilist_);
  }

  std::shared_ptr<RecordingResponder> start(const std::string& name, Json args = Json::object()) {
    auto responder = std::make_shared<testing::RecordingResponder>();
    EXPECT_TRUE(dispatcher_->dispatch({name, "main", std::move(args), responder}));
    return responder;
  }
  // Runs the runtime until `done` or five seconds pass.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    io_.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) io_.run_one_for(20ms);
    return done();
  }
  Json finish(const std::shared_ptr<RecordingResponder>& r) {
    EXPECT_TRUE(run_until([&] { return r->answers > 0; }));
    return r->resolved.value_or(Json(r->rejected.value_or("")));
  }
  std::string text(const Json& reply) { return reply.is_string() ? reply.get<std::string>() : json::write(reply); }

  // Opens the sign-in window through connect_anilist; answers the pending call.
  std::shared_ptr<RecordingResponder> open_sign_in() {
    auto r = start("connect_anilist");
    EXPECT_TRUE(run_until([&] { return windows_->window().has_value() || r->answers > 0; }));
    return r;
  }
  std::string callback(const std::string& fragment) {
    return "https://account.yarno.app/oauth/anilist/callback#" + fragment;
  }

  std::vector<std::string> snapshot_rows() {
    return rows("SELECT uid, fetched_at, snapshot_json FROM anime_provider_media_snapshots WHERE provider_media_id='154587'");
  }

  std::unique_ptr<FakeAniListServer> server_ = std::make_unique<FakeAniListServer>();
  std::shared_ptr<MemoryCredentialVault> vault_ = std::make_shared<MemoryCredentialVault>();
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<Poisonable<std::set<std::string>>> requests_ = std::make_shared<Poisonable<std::set<std::string>>>();
  std::shared_ptr<ScriptedWindowHost> windows_ = std::make_shared<ScriptedWindowHost>();
  AniListServices anilist_;
  std::string series_, episode_;
  int progress_passes_ = 0;
};

// --- connection

TEST_F(AniListCommandsTest, WithoutATokenNothingIsAsked) {
  EXPECT_EQ(text(finish(start("get_anilist_connection"))), kNotConnected);
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(AniListCommandsTest, AStoredTokenIsVerifiedOnEveryRead) {
  vault_->set_stored(kToken);
  server_->add_viewer(kToken, {5123456, "Mizuki"});
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(text(finish(start("get_anilist_connection"))),
              R"({"hasCredential":true,"user":{"id":5123456,"name":"Mizuki"},"error":null})");
  ASSERT_EQ(server_->count(AniListOperation::Viewer), 2u);
  EXPECT_EQ(server_->requests()[0].header("Authorization"), "Bearer " + kToken);
}

TEST_F(AniListCommandsTest, AFailedVerificationKeepsTheConnectionWithItsCode) {
  vault_->set_stored(kToken);
  server_->script(AniListOperation::Viewer,
                  FakeResponse{.status = 401, .body = R"({"errors":[{"message":"Invalid token","status":401}],"data":null})"});
  server_->script(AniListOperation::Viewer,
                  FakeResponse{.status = 429, .headers = {{"Retry-After", "60"}, {"X-RateLimit-Remaining", "0"}},
                               .body = R"({"errors":[{"message":"Too Many Requests.","status":429}],"data":null})"});
  server_->script(AniListOperation::Viewer, graphql_answer({{"data", {{"Viewer", {{"id", 5123456}, {"name", "   "}}}}}}));
  for (const char* code : {"authorization", "rateLimit", "data"})
    EXPECT_EQ(text(finish(start("get_anilist_connection"))),
              std::string(R"({"hasCredential":true,"user":null,"error":")") + code + R"("})");
  // Nothing listening any more: the connection is refused.
  server_.reset();
  EXPECT_EQ(text(finish(start("get_anilist_connection"))),
            R"({"hasCredential":true,"user":null,"error":"unavailable"})");
  EXPECT_EQ(vault_->stored(), kToken);

  vault_->fail_all();
  EXPECT_EQ(text(finish(start("get_anilist_connection"))),
            "ANILIST_CREDENTIAL:Yarno could not access the saved AniList connection.");
}

TEST_F(AniListCommandsTest, ADisconnectUnderWayReadsAsNotConnected) {
  vault_->set_stored(kToken);
  server_->add_viewer(kToken, {5123456, "Mizuki"});
  auto held = services_.anilist_sync_lock->try_lock();
  ASSERT_TRUE(held.has_value());
  auto disconnect = start("disconnect_anilist");
  ASSERT_TRUE(run_until([&] { return generation_->load() == 1; }));
  const int vault_calls = vault_->calls();
  EXPECT_EQ(text(finish(start("get_anilist_connection"))), kNotConnected);
  EXPECT_EQ(vault_->calls(), vault_calls);
  EXPECT_TRUE(server_->requests().empty());
  held->release();
  EXPECT_EQ(text(finish(disconnect)), kNotConnected);
  EXPECT_EQ(generation_->load(), 2u);
  EXPECT_FALSE(vault_->stored().has_value());
}

TEST_F(AniListCommandsTest, ADisconnectDuringTheViewerRequestWins) {
  vault_->set_stored(kToken);
  server_->add_viewer(kToken, {5123456, "Mizuki"});
  server_->hold(AniListOperation::Viewer);
  auto read = start("get_anilist_connection");
  ASSERT_TRUE(run_until([&] { return server_->wait_until_held(10ms); }));
  EXPECT_EQ(text(finish(start("disconnect_anilist"))), kNotConnected);
  server_->release();
  EXPECT_EQ(text(finish(read)), kNotConnected);
}

TEST_F(AniListCommandsTest, DisconnectResetsTheSyncStateBeforeTheTokenGoes) {
  vault_->set_stored(kToken);
  ASSERT_TRUE(database::save_anilist_progress_sync_mode(db(), database::AniListProgressSyncMode::Automatic,
                                                        clock_->now())
                  .ok());
  auto completed = database::mark_anime_episode_watched_inner(db(), episode_, "anilist", clock_->now(), [] { return true; });
  ASSERT_TRUE(completed.ok());
  exec("INSERT INTO anime_provider_progress_cooldowns(provider_key,next_attempt_at,updated_at) VALUES "
       "('anilist','2026-05-29T10:00:00Z','2026-05-29T09:00:00Z')");

  EXPECT_EQ(text(finish(start("disconnect_anilist"))), kNotConnected);
  EXPECT_EQ(generation_->load(), 2u);
  EXPECT_FALSE(vault_->stored().has_value());
  EXPECT_EQ(database::anilist_progress_sync_mode(db()).value(), database::AniListProgressSyncMode::AskFirst);
  EXPECT_EQ(rows("SELECT status || '|' || last_error FROM anime_provider_progress_outbox"),
            (std::vector<std::string>{"needs_user_action|AniList disconnected before sync"}));
  EXPECT_EQ(rows("SELECT provider_key FROM anime_provider_progress_cooldowns"), std::vector<std::string>{});

  // Without a token it still resets; each disconnect, failed ones too, leaves the counter 2 higher.
  EXPECT_EQ(text(finish(start("disconnect_anilist"))), kNotConnected);
  EXPECT_EQ(generation_->load(), 4u);
  vault_->set_stored(kToken);
  vault_->set_failures({std::nullopt, std::nullopt, AppError::CredentialServiceUnavailable});
  EXPECT_EQ(text(finish(start("disconnect_anilist"))),
            "ANILIST_CREDENTIAL:Yarno could not access the saved AniList connection.");
  EXPECT_EQ(generation_->load(), 6u);
  vault_->set_failures({});
  exec("DROP TABLE anime_provider_progress_cooldowns");
  EXPECT_EQ(text(finish(start("disconnect_anilist"))),
            "ANILIST_LOCAL_DATA:Yarno could not finish updating local AniList state.");
  EXPECT_EQ(generation_->load(), 8u);
  EXPECT_EQ(vault_->stored(), kToken);  // a failed reset leaves the learner connected
  EXPECT_FALSE(services_.anilist_sync_lock->locked());
}

// --- sign-in

TEST_F(AniListCommandsTest, ACompletedSignInStoresTheTokenAndStartsAPass) {
  server_->add_viewer(kToken, {5123456, "Mizuki"});
  auto r = open_sign_in();
  auto window = windows_->window();
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->label, "anilist-oauth");
  EXPECT_EQ(window->title, "Connect AniList to Yarno");
  EXPECT_EQ(window->url, "https://account.yarno.app/oauth/anilist/start?state=" + windows_->state());
  EXPECT_EQ((std::array{window->width, window->height, window->min_width, window->min_height}),
            (std::array{760, 760, 420, 560}));
  EXPECT_EQ(windows_->navigate(window->url), NavigationVerdict::allow);
  EXPECT_EQ(windows_->navigate("https://anilist.co/api/v2/oauth/authorize?client_id=15542&response_type=code"),
            NavigationVerdict::allow);
  // An iframe of another host on AniList's page does not end the sign-in.
  EXPECT_EQ(windows_->navigate("https://www.google.com/recaptcha/api2/anchor?k=6Le"), NavigationVerdict::frame_only);
  EXPECT_EQ(windows_->navigate(callback("access_token=" + kToken + "&token_type=Bearer&state=" + windows_->state())),
            NavigationVerdict::block);
  EXPECT_EQ(text(finish(r)), R"({"hasCredential":true,"user":{"id":5123456,"name":"Mizuki"},"error":null})");
  EXPECT_FALSE(windows_->window().has_value());
  EXPECT_EQ(vault_->stored(), kToken);
  EXPECT_EQ(progress_passes_, 1);
  EXPECT_FALSE(services_.anilist_sync_lock->locked());
}

TEST_F(AniListCommandsTest, ASignInEndsWithTheLearnersSentence) {
  server_->add_viewer(kToken, {5123456, "Mizuki"});
  struct Case {
    const char* name;
    std::function<void(ScriptedWindowHost&)> act;
    const char* expected;
  };
  const Case cases[] = {
      {"a top-level page elsewhere",
       [](ScriptedWindowHost& w) {
         EXPECT_EQ(w.navigate("https://phishing.example.net/login"), NavigationVerdict::frame_only);
         w.refuse_page("https://phishing.example.net/login");
       },
       "ANILIST_AUTHORIZATION:AniList did not accept that access token."},
      {"the window closed", [](ScriptedWindowHost& w) { w.close("anilist-oauth"); },
       "ANILIST_CANCELLED:AniList connection was cancelled."},
      {"the learner refused",
       [this](ScriptedWindowHost& w) { w.navigate(callback("error=access_denied&state=" + w.state())); },
       "ANILIST_CANCELLED:AniList connection was cancelled."},
      {"a foreign state",
       [this](ScriptedWindowHost& w) {
         w.navigate(callback("access_token=" + kToken + "&state=00000000000040008000000000000000"));
       },
       "ANILIST_AUTHORIZATION:AniList did not accept that access token."},
      {"AniList refuses the token",
       [this](ScriptedWindowHost& w) {
         server_->script(AniListOperation::Viewer, FakeResponse{.status = 401, .body = R"({"errors":[{"message":"Invalid token"}]})"});
         w.navigate(callback("access_token=" + kToken + "&state=" + w.state()));
       },
       "ANILIST_AUTHORIZATION:AniList did not accept that access token."},
  };
  for (const auto& c : cases) {
    auto r = open_sign_in();
    ASSERT_TRUE(windows_->window().has_value()) << c.name;
    c.act(*windows_);
    EXPECT_EQ(text(finish(r)), c.expected) << c.name;
    EXPECT_FALSE(windows_->window().has_value()) << c.name;
    EXPECT_FALSE(vault_->stored().has_value()) << c.name;
  }
  EXPECT_EQ(progress_passes_, 0);
}

TEST_F(AniListCommandsTest, ASecondSignInFocusesTheOpenWindow) {
  auto first = open_sign_in();
  EXPECT_EQ(text(finish(start("connect_anilist"))), "ANILIST_BUSY:An AniList connection is already in progress.");
  EXPECT_EQ(windows_->focused(), 1);
  EXPECT_EQ(windows_->opened(), 1);
  windows_->close("anilist-oauth");
  EXPECT_EQ(text(finish(first)), "ANILIST_CANCELLED:AniList connection was cancelled.");
}

TEST_F(AniListCommandsTest, AStoredTokenOpensNoWindow) {
  vault_->set_stored(kToken);
  EXPECT_EQ(text(finish(start("connect_anilist"))),
            "ANILIST_ALREADY_CONNECTED:Disconnect AniList before connecting another account.");
  EXPECT_EQ(windows_->opened(), 0);
}

TEST_F(AniListCommandsTest, ADisconnectWhileTheWindowIsOpenKeepsNoToken) {
  server_->add_viewer(kToken, {5123456, "Mizuki"});
  auto r = open_sign_in();
  EXPECT_EQ(text(finish(start("disconnect_anilist"))), kNotConnected);
  windows_->navigate(callback("access_token=" + kToken + "&state=" + windows_->state()));
  EXPECT_EQ(text(finish(r)), kNotConnected);
  EXPECT_FALSE(vault_->stored().has_value());
  EXPECT_EQ(server_->count(AniListOperation::Viewer), 0u);
  EXPECT_EQ(progress_passes_, 0);
}

// --- anime detail

TEST_F(AniListCommandsTest, TheSeriesPageAsksForDetailsThenTheFirstTwelveCharacters) {
  server_->script(AniListOperation::Details, graphql_answer({{"data", {{"Media", frieren_node()}}}}));
  server_->script(AniListOperation::Characters,
                  characters_answer({character_edge(176754, "MAIN", "Frieren", "フリーレン"),
                                     character_edge(176756, "MAIN", "Fern", "フェルン"),
                                     character_edge(183965, "SUPPORTING", "Himmel", "ヒンメル")}));
  vault_->set_stored(kToken);  // a connection plays no part
  Json page = finish(start("get_anilist_anime_detail", {{"providerMediaId", "154587"}}));
  EXPECT_EQ(page["title"], "Frieren: Beyond Journey’s End");
  EXPECT_EQ(page["description"],
            "The adventure is over but life goes on for an elf mage just beginning to learn what living is all about. "
            "(Source: Crunchyroll) Note: The first episode aired with a runtime of 1 hour.");
  EXPECT_EQ(page["status"], "Finished");
  EXPECT_EQ(json::write(page["characters"]),
            R"([{"displayName":"Frieren","providerRole":"main"},{"displayName":"Fern","providerRole":"main"},)"
            R"({"displayName":"Himmel","providerRole":"supporting"}])");

  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].body.find("YarnoAnimeDetails"), std::string::npos);
  auto variables = nlohmann::json::parse(requests[1].body)["variables"];
  EXPECT_EQ(variables, nlohmann::json::parse(R"({"id":154587,"page":1,"perPage":12})"));
  for (const auto& request : requests) EXPECT_EQ(request.header("Authorization"), "");
  // The snapshot now holds the fresh details.
  auto stored = snapshot_rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].find(R"("averageScore":91)"), std::string::npos);
  EXPECT_EQ(vault_->calls(), 0);
}

TEST_F(AniListCommandsTest, TheMediaPageAsksOnceAndKeepsTheSnapshotUid) {
  OJson unscored = frieren_node();
  unscored["averageScore"] = nullptr;
  unscored["format"] = "TV_SHORT";
  server_->script(AniListOperation::Details, graphql_answer({{"data", {{"Media", frieren_node()}}}}));
  server_->script(AniListOperation::Details, graphql_answer({{"data", {{"Media", unscored}}}}));
  const std::string before = rows("SELECT uid FROM anime_provider_media_snapshots")[0];
  Json page = finish(start("get_anilist_anime_media_detail", {{"providerMediaId", "154587"}}));
  EXPECT_EQ(page["characters"], Json::array());
  clock_->advance(std::chrono::hours(1));
  page = finish(start("get_anilist_anime_media_detail", {{"providerMediaId", "154587"}}));
  EXPECT_TRUE(page["averageScore"].is_null());
  EXPECT_EQ(page["format"], "TV short");
  EXPECT_EQ(server_->requests().size(), 2u);
  auto stored = rows("SELECT uid || '|' || fetched_at FROM anime_provider_media_snapshots");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], before + "|" + format_rfc3339(clock_->now()));
}

TEST_F(AniListCommandsTest, UnusableIdsAndUnlinkedAnimeSendNothing) {
  const std::string longest(128, '7');
  for (const std::string& id : {std::string(), std::string(129, '7'), std::string("154\t587"), std::string("15458é"),
                                std::string("21"), longest}) {
    EXPECT_EQ(text(finish(start("get_anilist_anime_detail", {{"providerMediaId", id}}))),
              "ANILIST_DATA:AniList returned data Yarno could not safely use.")
        << id;
  }
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(requests_->lock().value()->empty());
}

TEST_F(AniListCommandsTest, OneRequestPerKindAndIdAtATime) {
  server_->script(AniListOperation::Details, graphql_answer({{"data", {{"Media", frieren_node()}}}}));
  server_->script(AniListOperation::Details, graphql_answer({{"data", {{"Media", frieren_node()}}}}));
  server_->script(AniListOperation::Characters, characters_answer(OJson::array()));
  server_->hold(AniListOperation::Characters);
  auto series = start("get_anilist_anime_detail", {{"providerMediaId", "154587"}});
  ASSERT_TRUE(run_until([&] { return server_->wait_until_held(10ms); }));
  EXPECT_EQ(text(finish(start("get_anilist_anime_detail", {{"providerMediaId", "154587"}}))),
            "ANILIST_BUSY:An AniList connection is already in progress.");
  Json media = finish(start("get_anilist_anime_media_detail", {{"providerMediaId", "154587"}}));
  EXPECT_EQ(media["providerMediaId"], "154587");
  server_->release();
  EXPECT_EQ(finish(series)["characters"], Json::array());
  EXPECT_TRUE(requests_->lock().value()->empty());

  // A failed call lets its key go too.
  server_->script(AniListOperation::Details, FakeResponse{.status = 503, .body = "Service Unavailable"});
  EXPECT_EQ(text(finish(start("get_anilist_anime_detail", {{"providerMediaId", "154587"}}))),
            "ANILIST_UNAVAILABLE:Yarno could not reach AniList.");
  EXPECT_TRUE(requests_->lock().value()->empty());
}

TEST_F(AniListCommandsTest, ARelinkOrARepeatedCharacterLeavesTheSnapshotAlone) {
  const auto before = snapshot_rows();
  server_->script(AniListOperation::Details, graphql_answer({{"data", {{"Media", frieren_node()}}}}));
  server_->script(AniListOperation::Characters, characters_answer({character_edge(176754, "MAIN", "Frieren", "フリーレン"),
                                                                   character_edge(176754, "MAIN", "Frieren", "フリーレン")}));
  EXPECT_EQ(text(finish(start("get_anilist_anime_detail", {{"providerMediaId", "154587"}}))),
            "ANILIST_DATA:AniList returned data Yarno could not safely use.");
  EXPECT_EQ(snapshot_rows(), before);

  server_->script(AniListOperation::Details, graphql_answer({{"data", {{"Media", frieren_node()}}}}));
  server_->script(AniListOperation::Characters, characters_answer(OJson::array()));
  server_->hold(AniListOperation::Characters);
  auto r = start("get_anilist_anime_detail", {{"providerMediaId", "154587"}});
  ASSERT_TRUE(run_until([&] { return server_->wait_until_held(10ms); }));
  // The series is pointed at another AniList entry meanwhile.
  exec("UPDATE anime_series_provider_links SET superseded_at='2026-05-29T10:00:00Z' WHERE provider_media_id='154587'");
  server_->release();
  EXPECT_EQ(text(finish(r)), "ANILIST_DATA:AniList returned data Yarno could not safely use.");
  EXPECT_EQ(snapshot_rows(), before);
}

}  // namespace
}  // namespace yarno::app
