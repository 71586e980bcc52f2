// sync_due and the collection walk against a fake WaniKani API host on 127.0.0.1: the
// requests it sends, the status table, the page, collection and sync limits, the next-URL
// rules, the study-materials cursor and the subject groups.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <mutex>

#include "integrations/wanikani/fixtures.hpp"
#include "integrations/wanikani/provider/gateway.hpp"
#include "support/fake_https_server.hpp"
#include "support/run_to_end.hpp"

namespace yarno::integrations::wanikani::provider {
namespace {

using ::yarno::testing::run_to_end;

using namespace std::chrono_literals;
using testing::CapturedLines;
using testing::fixture;
using ::yarno::testing::FakeHttpsServer;
using ::yarno::testing::FakeRequest;
using ::yarno::testing::FakeResponse;

constexpr const char* kHost = "api.wanikani.test";
constexpr const char* kToken = "8f0d6c2e-5a1b-4e7f-9c3d-2b4a6e8f0a1c";
const std::string kDue = "/v2/assignments?immediately_available_for_review=true&subject_types=radical,kanji,vocabulary,kana_vocabulary";
const std::string kCatalog = "/v2/assignments?subject_types=radical,kanji,vocabulary,kana_vocabulary";
const std::string kStudy = "/v2/study_materials";
const std::string kPrefix = "Yarno WaniKani sync rejected provider data: ";

std::string subjects_target(const std::string& ids) {
  return "/v2/subjects?ids=" + ids + "&types=radical,kanji,vocabulary,kana_vocabulary";
}
std::string url(const std::string& target) { return "https://" + std::string(kHost) + target; }


// A collection page as WaniKani writes it.
Json page(Json data, std::optional<std::string> next = std::nullopt, Json updated_at = nullptr) {
  return Json{{"object", "collection"},
              {"url", url("/v2/x")},
              {"pages", {{"per_page", 500}, {"next_url", next ? Json(*next) : Json(nullptr)}, {"previous_url", nullptr}}},
              {"total_count", data.size()},
              {"data_updated_at", updated_at},
              {"data", data}};
}

FakeResponse json_answer(const Json& body) { return FakeResponse{200, {}, "application/json", json::write(body)}; }

Json assignment(std::uint64_t id, std::uint64_t subject_id, const std::string& type) {
  Json a = fixture("assignment.json");
  a["id"] = id;
  a["data"]["subject_id"] = subject_id;
  a["data"]["subject_type"] = type;
  return a;
}

// A kanji subject like the fixture's, under another id.
Json kanji(std::uint64_t id) {
  Json s = fixture("kanji.json");
  s["id"] = id;
  return s;
}

// The API host: answers registered by target; any other target of the three collections is
// an empty last page, and a subjects request for unregistered ids gets kanji for each id.
class FakeWaniKani {
 public:
  FakeWaniKani() {
    for (const char* path : {"/v2/assignments", "/v2/subjects", "/v2/study_materials"}) {
      server.on("GET", path, [this](const FakeRequest& request) { return answer(request); });
    }
  }

  void set(const std::string& target, FakeResponse response) {
    std::lock_guard lock(mutex_);
    answers_[target] = std::move(response);
  }
  void set(const std::string& target, const Json& body) { set(target, json_answer(body)); }
  // Runs before each answer (moves the test clock).
  std::function<void(const FakeRequest&)> on_request;

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.target);
    return out;
  }
  std::size_t count(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }

  std::shared_ptr<OfficialWaniKaniGateway> gateway(CapturedLines& lines, std::function<MonotonicTime()> clock = {}) {
    GatewayOptions options;
    options.api_host = kHost;
    options.http = server.client_options();
    options.api_timeout = 2s;
    options.diagnostics = lines.sink();
    if (clock) options.monotonic_now = std::move(clock);
    return OfficialWaniKaniGateway::create(std::move(options)).value();
  }

  FakeHttpsServer server{{kHost}};

 private:
  FakeResponse answer(const FakeRequest& request) {
    if (on_request) on_request(request);
    std::lock_guard lock(mutex_);
    auto found = answers_.find(request.target);
    if (found != answers_.end()) return found->second;
    if (request.path == "/v2/subjects") {
      const std::string prefix = "/v2/subjects?ids=";
      std::string ids = request.target.substr(prefix.size(), request.target.find('&') - prefix.size());
      Json data = Json::array();
      std::stringstream in(ids);
      for (std::string id; std::getline(in, id, ',');) data.push_back(kanji(std::stoull(id)));
      return json_answer(page(data));
    }
    return json_answer(page(Json::array()));
  }

  std::mutex mutex_;
  std::map<std::string, FakeResponse> answers_;
};

class GatewayTest : public ::testing::Test {
 protected:
  Result<OfficialSync> sync(std::optional<std::string> cursor = std::nullopt, std::string token = kToken) {
    auto gateway = api_.gateway(lines_, clock_);
    return run_to_end(gateway->sync_due(std::move(token), std::move(cursor)));
  }
  Result<std::vector<Json>> collection(const std::string& target) {
    auto gateway = api_.gateway(lines_, clock_);
    SyncBudget budget;
    budget.started = std::chrono::steady_clock::now();
    return run_to_end(gateway->fetch_collection(kToken, url(target), budget));
  }
  void expect_failure(const Result<OfficialSync>& result, AppError::Variant variant, const std::string& name = "") {
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error(), variant) << name << ": " << result.error().text();
  }

  FakeWaniKani api_;
  CapturedLines lines_;
  std::function<MonotonicTime()> clock_;
};

TEST_F(GatewayTest, ASyncReadsTheFourCollectionsInOrderWithBothHeaders) {
  api_.set(kDue, page({assignment(80463006, 440, "kanji")}, url("/v2/assignments?page_after_id=80463006&immediately_available_for_review=true")));
  api_.set("/v2/assignments?page_after_id=80463006&immediately_available_for_review=true",
           page({assignment(80463007, 2467, "vocabulary")}));
  api_.set(kCatalog, page({assignment(80463006, 440, "kanji"), assignment(80463007, 2467, "vocabulary"),
                           assignment(80463008, 9210, "kana_vocabulary"), assignment(80463009, 1, "radical")}));
  api_.set(subjects_target("440,2467,9210,1"), page({fixture("kanji.json"), fixture("vocabulary.json"),
                                                    fixture("kana_vocabulary.json"), fixture("radical.json")}));
  api_.set(kStudy, page({fixture("study_material.json")}, std::nullopt, "2024-05-01T10:00:00.000000Z"));

  auto result = sync();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(api_.targets(), (std::vector<std::string>{
                                kDue, "/v2/assignments?page_after_id=80463006&immediately_available_for_review=true",
                                kCatalog, subjects_target("440,2467,9210,1"), kStudy}));
  for (const FakeRequest& request : api_.server.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(request.header("Wanikani-Revision"), "20170710");
    EXPECT_EQ(request.body, "");
  }
  ASSERT_EQ(result->due.size(), 2u);
  EXPECT_EQ(result->due[0].characters, "一");
  EXPECT_EQ(result->due[0].assignment_id, 80463006u);
  EXPECT_EQ(result->due[1].characters, "一つ");
  ASSERT_EQ(result->catalog.size(), 4u);
  EXPECT_EQ(result->catalog[2].characters, "ありがとう");
  EXPECT_EQ(result->catalog[3].subject_type, "radical");
  ASSERT_EQ(result->study_materials.size(), 1u);
  EXPECT_EQ(result->study_materials[0].meaning_synonyms, (std::vector<std::string>{"single thing", "one item"}));
  EXPECT_EQ(result->study_materials_cursor, "2024-05-01T10:00:00.000000Z");
  EXPECT_TRUE(lines_.lines.empty());
}

TEST_F(GatewayTest, TheStudyMaterialsCursorIsSentFormEncoded) {
  auto result = sync("2024-05-01T10:00:00.000000Z");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(api_.targets().back(), "/v2/study_materials?updated_after=2024-05-01T10%3A00%3A00.000000Z");
  EXPECT_EQ(result->study_materials_cursor, "2024-05-01T10:00:00.000000Z");

  EXPECT_EQ(form_encode("2024-05-01 10:00:00+09:00~*-._"), "2024-05-01+10%3A00%3A00%2B09%3A00%7E*-._");
  EXPECT_EQ(form_encode("時"), "%E6%99%82");
}

TEST_F(GatewayTest, NoAssignmentsMeansNoSubjectsRequest) {
  auto result = sync();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(api_.targets(), (std::vector<std::string>{kDue, kCatalog, kStudy}));
  EXPECT_TRUE(result->due.empty());
  EXPECT_TRUE(result->catalog.empty());
  EXPECT_EQ(result->study_materials_cursor, std::nullopt);
}

TEST_F(GatewayTest, ATokenOfTheWrongShapeSendsNothing) {
  expect_failure(sync(std::nullopt, std::string(kToken) + "\n"), AppError::InvalidToken);
  expect_failure(sync(std::nullopt, "short"), AppError::InvalidToken);
  EXPECT_TRUE(api_.targets().empty());
}

TEST_F(GatewayTest, StatusesAndMissingAnswersMapToTheirErrors) {
  struct Case {
    const char* name;
    FakeResponse response;
    AppError::Variant expected;
  };
  const Case cases[] = {
      {"401", {401, {}, "application/json", R"({"error":"Unauthorized. Nice try!","code":401})"}, AppError::WaniKaniAuthorizationFailed},
      {"403", {403, {}, "application/json", "{}"}, AppError::WaniKaniAuthorizationFailed},
      {"429", {429, {{"Retry-After", "60"}}, "application/json", "{}"}, AppError::WaniKaniRateLimited},
      {"503", {503, {}, "text/html", "<h1>Maintenance</h1>"}, AppError::WaniKaniSyncUnavailable},
      {"404", {404, {}, "application/json", "{}"}, AppError::ProviderUnavailable},
      {"302", {302, {{"Location", url(kCatalog)}}, "text/html", ""}, AppError::ProviderUnavailable},
      {"no answer before the time-out", {200, {}, "application/json", json::write(page(Json::array())), 0, 5s},
       AppError::WaniKaniSyncUnavailable},
      {"not JSON", {200, {}, "text/html", "<html></html>"}, AppError::ProviderUnavailable},
      {"no data array", {200, {}, "application/json", R"({"object":"collection","data":{}})"}, AppError::ProviderUnavailable},
      {"a repeated key", {200, {}, "application/json", R"({"data":[],"data":[]})"}, AppError::ProviderUnavailable},
  };
  for (const Case& c : cases) {
    FakeWaniKani api;
    api.set(kCatalog, c.response);
    CapturedLines lines;
    auto gateway = api.gateway(lines);
    auto result = run_to_end(gateway->sync_due(kToken, std::nullopt));
    expect_failure(result, c.expected, c.name);
    EXPECT_EQ(api.targets(), (std::vector<std::string>{kDue, kCatalog})) << c.name;
  }
}

TEST_F(GatewayTest, ACollectionOfSixtyPagesIsReadAndASixtyFirstIsNeverRequested) {
  auto chain = [&](const std::string& start, int pages) {
    std::string target = start;
    for (int i = 1; i <= pages; ++i) {
      std::string next = "/v2/assignments?page_after_id=" + std::to_string(i);
      api_.set(target, page(Json::array(), url(next)));
      target = next;
    }
  };
  chain(kDue, 59);  // the 60th page is the default empty last page
  ASSERT_TRUE(sync().ok());
  EXPECT_EQ(api_.count("/v2/assignments"), 61u);  // 60 due pages and the catalogue

  FakeWaniKani longer;
  std::string target = kDue;
  for (int i = 1; i <= 60; ++i) {
    std::string next = "/v2/assignments?page_after_id=" + std::to_string(i);
    longer.set(target, page(Json::array(), url(next)));
    target = next;
  }
  auto result = run_to_end(longer.gateway(lines_)->sync_due(kToken, std::nullopt));
  expect_failure(result, AppError::ProviderUnavailable);
  EXPECT_EQ(longer.count("/v2/assignments"), 60u);
  EXPECT_TRUE(lines_.lines.empty());
}

TEST_F(GatewayTest, The221stRequestOfASyncIsNeverSent) {
  // 60 due pages, 60 catalogue pages, 60 subjects pages and then study materials: the
  // request after the 220th is refused before it is sent.
  auto chain = [&](const std::string& start, const std::string& path, int pages, Json first_data) {
    std::string target = start;
    for (int i = 1; i <= pages; ++i) {
      std::string next = path + "?page=" + std::to_string(i);
      api_.set(target, page(i == 1 ? first_data : Json::array(), i < pages ? std::optional(url(next)) : std::nullopt));
      target = next;
    }
  };
  chain(kDue, "/v2/assignments", 60, Json::array({assignment(80463006, 440, "kanji")}));
  chain(kCatalog, "/v2/assignments", 60, Json::array());
  // The catalogue's pages reuse the due pages' URLs: allowed, the rule is per collection.
  chain(subjects_target("440"), "/v2/subjects", 60, Json::array({fixture("kanji.json")}));
  chain(kStudy, "/v2/study_materials", 60, Json::array());
  auto result = sync();
  expect_failure(result, AppError::ProviderUnavailable);
  EXPECT_EQ(api_.targets().size(), 220u);
  EXPECT_EQ(api_.count("/v2/study_materials"), 40u);
  EXPECT_EQ(api_.targets().back(), "/v2/study_materials?page=39");
}

TEST_F(GatewayTest, NoRequestStartsOnceSixtySecondsHavePassed) {
  auto now = std::make_shared<std::atomic<std::int64_t>>(0);  // milliseconds since the start
  clock_ = [now] { return MonotonicTime(std::chrono::milliseconds(now->load())); };
  // Each answer moves the clock on: the requests start at 0 s, 30 s, 60 s (still allowed)
  // and 60.5 s, which is refused.
  std::vector<std::int64_t> steps = {30'000, 30'000, 500, 0};
  auto served = std::make_shared<std::atomic<std::size_t>>(0);
  api_.on_request = [now, served, steps](const FakeRequest&) {
    *now += steps.at(std::min(served->fetch_add(1), steps.size() - 1));
  };
  api_.set(kDue, page(Json::array(), url("/v2/assignments?page=2")));
  api_.set("/v2/assignments?page=2", page(Json::array(), url("/v2/assignments?page=3")));
  expect_failure(sync(), AppError::ProviderUnavailable);
  EXPECT_EQ(api_.targets(), (std::vector<std::string>{kDue, "/v2/assignments?page=2", "/v2/assignments?page=3"}));
  EXPECT_TRUE(lines_.lines.empty());
}

TEST_F(GatewayTest, APageMayHoldFourMebibytesAndNotOneByteMore) {
  auto page_of = [](std::size_t bytes) {
    std::string head = R"({"data":[],"pages":{"next_url":null},"padding":")";
    std::string tail = "\"}";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
  };
  struct Case {
    const char* name;
    std::size_t bytes;
    std::size_t chunk_size;
    bool read;
  };
  const Case cases[] = {
      {"4,194,304 bytes with a length", 4'194'304, 0, true},
      {"4,194,304 bytes without a length", 4'194'304, 65'536, true},
      {"4,194,305 bytes with a length", 4'194'305, 0, false},
      {"4,194,305 bytes without a length", 4'194'305, 65'536, false},
  };
  for (const Case& c : cases) {
    api_.set(kCatalog, FakeResponse{200, {}, "application/json", page_of(c.bytes), c.chunk_size});
    auto result = collection(kCatalog);
    EXPECT_EQ(result.ok(), c.read) << c.name;
    if (!result.ok()) EXPECT_EQ(result.error(), AppError::ProviderUnavailable) << c.name;
  }
}

TEST_F(GatewayTest, PageAndCollectionItemLimitsWriteTheCollectionLine) {
  auto items = [](std::size_t n) { return Json(std::vector<Json>(n, Json::object())); };
  api_.set(kCatalog, page(items(1000)));
  auto thousand = collection(kCatalog);
  ASSERT_TRUE(thousand.ok());
  EXPECT_EQ(thousand->size(), 1000u);
  EXPECT_TRUE(lines_.lines.empty());

  api_.set(kCatalog, page(items(1001)));
  EXPECT_FALSE(collection(kCatalog).ok());
  EXPECT_EQ(lines_.lines, std::vector<std::string>{kPrefix + "collection: item limit exceeded page_items=1001 accumulated_items=1001"});

  // Thirty full pages and one more resource: the collection passes 30,000.
  lines_.lines.clear();
  std::string target = kCatalog;
  for (int i = 1; i <= 31; ++i) {
    std::string next = "/v2/assignments?page=" + std::to_string(i);
    api_.set(target, page(items(i <= 30 ? 1000 : 1), url(next)));
    target = next;
  }
  EXPECT_FALSE(collection(kCatalog).ok());
  EXPECT_EQ(lines_.lines, std::vector<std::string>{kPrefix + "collection: item limit exceeded page_items=1 accumulated_items=30001"});
}

TEST_F(GatewayTest, MoreThanTenThousandDueAssignmentsFailAfterBothCollections) {
  std::string target = kDue;
  for (int p = 0; p < 11; ++p) {
    Json data = Json::array();
    for (int i = 0; i < (p < 10 ? 1000 : 1); ++i) data.push_back(assignment(1'000'000 + p * 1000 + i, 440, "kanji"));
    std::string next = "/v2/assignments?immediately_available_for_review=true&page=" + std::to_string(p + 1);
    api_.set(target, page(data, p < 10 ? std::optional(url(next)) : std::nullopt));
    target = next;
  }
  expect_failure(sync(), AppError::ProviderUnavailable);
  EXPECT_EQ(api_.targets().back(), kCatalog);
  EXPECT_EQ(api_.count("/v2/subjects"), 0u);
  EXPECT_EQ(lines_.lines, std::vector<std::string>{kPrefix + "assignments: due assignment count 10001 exceeded limit 10000"});
}

TEST_F(GatewayTest, ANextUrlOffTheApiIsNeverRequested) {
  struct Case {
    const char* name;
    std::string next;
  };
  const Case cases[] = {
      {"another host", "https://api.wanikani.test.evil.test/v2/assignments?page=2"},
      {"a look-alike host", "https://wanikani.test/v2/assignments?page=2"},
      {"plain http", "http://api.wanikani.test/v2/assignments?page=2"},
      {"a user name", "https://user@api.wanikani.test/v2/assignments?page=2"},
      {"a password", "https://user:secret@api.wanikani.test/v2/assignments?page=2"},
      {"another port", "https://api.wanikani.test:8443/v2/assignments?page=2"},
      {"outside /v2/", "https://api.wanikani.test/v3/assignments?page=2"},
      {"the API root", "https://api.wanikani.test/v2"},
      {"a dot segment out of /v2/", "https://api.wanikani.test/v2/../admin?page=2"},
      {"not a URL", "/v2/assignments?page=2"},
      {"the same URL again", url(kDue)},
  };
  for (const Case& c : cases) {
    FakeWaniKani api;
    api.set(kDue, page(Json::array(), c.next));
    auto result = run_to_end(api.gateway(lines_)->sync_due(kToken, std::nullopt));
    expect_failure(result, AppError::ProviderUnavailable, c.name);
    EXPECT_EQ(api.targets(), std::vector<std::string>{kDue}) << c.name;
  }
  // The written default port is the API's own.
  api_.set(kDue, page(Json::array(), "https://api.wanikani.test:443/v2/assignments?page=2"));
  ASSERT_TRUE(sync().ok());
  EXPECT_EQ(api_.targets()[1], "/v2/assignments?page=2");
}

TEST_F(GatewayTest, TheSameUrlMayBeReadInTwoCollections) {
  const std::string shared = "/v2/assignments?page_after_id=80463006";
  api_.set(kDue, page({assignment(80463006, 440, "kanji")}, url(shared)));
  api_.set(kCatalog, page({assignment(80463006, 440, "kanji")}, url(shared)));
  api_.set(shared, page({assignment(80463010, 440, "kanji")}));
  auto result = sync();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->due.size(), 2u);
  EXPECT_EQ(result->catalog.size(), 2u);
  EXPECT_EQ(api_.targets(), (std::vector<std::string>{kDue, shared, kCatalog, shared, subjects_target("440"), kStudy}));
}

TEST_F(GatewayTest, TheCursorIsTheLatestCollectionTimeInItsFirstText) {
  struct Case {
    const char* name;
    std::vector<Json> updated;  // data_updated_at of each page
    std::optional<std::string> passed;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"null on every page keeps the cursor passed in", {nullptr, nullptr}, "2024-04-01T00:00:00.000000Z",
       "2024-04-01T00:00:00.000000Z"},
      {"null on every page without a cursor", {nullptr, nullptr}, std::nullopt, std::nullopt},
      {"one instant written two ways keeps the first text", {"2024-05-01T10:00:00Z", "2024-05-01T12:00:00+02:00"},
       std::nullopt, "2024-05-01T10:00:00Z"},
      {"an earlier time after a later one does not lower it",
       {"2024-05-01T10:00:00.000000Z", "2024-05-01T11:30:00.000000Z", "2024-05-01T09:00:00.000000Z"},
       "2024-04-01T00:00:00.000000Z", "2024-05-01T11:30:00.000000Z"},
      {"a later page in another offset", {"2024-05-01T10:00:00Z", "2024-05-01T19:00:01+09:00"}, std::nullopt,
       "2024-05-01T19:00:01+09:00"},
  };
  for (const Case& c : cases) {
    FakeWaniKani api;
    std::string target = kStudy + (c.passed ? "?updated_after=" + form_encode(*c.passed) : "");
    for (std::size_t i = 0; i < c.updated.size(); ++i) {
      std::string next = "/v2/study_materials?page=" + std::to_string(i + 1);
      api.set(target, page(Json::array(), i + 1 < c.updated.size() ? std::optional(url(next)) : std::nullopt,
                           c.updated[i]));
      target = next;
    }
    auto result = run_to_end(api.gateway(lines_)->sync_due(kToken, c.passed));
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_EQ(result->study_materials_cursor, c.expected) << c.name;
  }
  for (const Json& bad : {Json(std::string(65, '2')), Json(1714557600), Json("yesterday"),
                          Json("2024-05-01T10:00:00.000000000000000000000000000000000000000000000000Z")}) {
    FakeWaniKani api;
    api.set(kStudy, page(Json::array(), std::nullopt, bad));
    auto result = run_to_end(api.gateway(lines_)->sync_due(kToken, std::nullopt));
    expect_failure(result, AppError::ProviderUnavailable, bad.dump());
  }
}

TEST_F(GatewayTest, SubjectsAreAskedForFiveHundredIdsAtATime) {
  std::vector<Json> catalog;
  for (std::uint64_t i = 0; i < 1201; ++i) catalog.push_back(assignment(5'000'000 + i, 10'000 + i, "kanji"));
  std::string target = kCatalog;
  for (std::size_t p = 0; p * 1000 < catalog.size(); ++p) {
    Json data(std::vector<Json>(catalog.begin() + p * 1000, catalog.begin() + std::min(catalog.size(), (p + 1) * 1000)));
    std::string next = "/v2/assignments?page=" + std::to_string(p + 1);
    api_.set(target, page(data, (p + 1) * 1000 < catalog.size() ? std::optional(url(next)) : std::nullopt));
    target = next;
  }
  auto result = sync();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->catalog.size(), 1201u);
  std::vector<std::size_t> group_sizes;
  std::set<std::string> asked;
  for (const FakeRequest& request : api_.server.requests()) {
    if (request.path != "/v2/subjects") continue;
    std::string ids = request.target.substr(17, request.target.find('&') - 17);
    std::size_t n = 0;
    std::stringstream in(ids);
    for (std::string id; std::getline(in, id, ',');) n += asked.insert(id).second;
    group_sizes.push_back(n);
  }
  EXPECT_EQ(group_sizes, (std::vector<std::size_t>{500, 500, 201}));
  EXPECT_EQ(asked.size(), 1201u);
}

TEST_F(GatewayTest, AnAssignmentWithoutItsSubjectFailsTheSyncWithoutALine) {
  struct Case {
    const char* name;
    Json subjects;
  };
  const Case cases[] = {
      {"missing", Json::array()},
      {"another type", Json::array({fixture("vocabulary.json")})},
  };
  for (const Case& c : cases) {
    FakeWaniKani api;
    api.set(kCatalog, page({assignment(80463007, 2467, "kanji")}));
    api.set(subjects_target("2467"), page(c.subjects));
    CapturedLines lines;
    auto result = run_to_end(api.gateway(lines)->sync_due(kToken, std::nullopt));
    expect_failure(result, AppError::ProviderUnavailable, c.name);
    EXPECT_TRUE(lines.lines.empty()) << c.name;
    EXPECT_EQ(api.count("/v2/study_materials"), 0u) << c.name;
  }
}

TEST(SyncBudgetTest, BytesAndItemsOfTheWholeSyncAreBounded) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pages;  // bytes, items
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"exactly 128 MiB and 120,000 items", {{134'217'728, 120'000}}, std::nullopt},
      {"one byte more", {{134'217'728, 1}, {1, 0}}, "sync_budget: resource budget exceeded bytes=134217729 items=1"},
      {"one item more", {{4'000'000, 60'000}, {4'000'000, 60'001}},
       "sync_budget: resource budget exceeded bytes=8000000 items=120001"},
      {"a sum past 64 bits saturates", {{UINT64_MAX, 0}, {10, 0}},
       "sync_budget: resource budget exceeded bytes=18446744073709551615 items=0"},
  };
  for (const Case& c : cases) {
    CapturedLines lines;
    SyncBudget budget;
    Status status;
    for (auto [bytes, items] : c.pages) {
      status = count_page(budget, bytes, items, lines.sink());
      if (!status.ok()) break;
    }
    EXPECT_EQ(status.ok(), !c.line) << c.name;
    if (c.line) EXPECT_EQ(lines.lines, std::vector<std::string>{kPrefix + *c.line}) << c.name;
  }
}

}  // namespace
}  // namespace yarno::integrations::wanikani::provider
