// submit_review, pronunciation_audio and character_image against fake WaniKani hosts on
// 127.0.0.1: the exact post, the status table, the headers each sends, and the type and size
// rules of recordings and radical images.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "integrations/wanikani/fixtures.hpp"
#include "integrations/wanikani/provider/gateway.hpp"
#include "support/fake_https_server.hpp"
#include "support/raw_https_server.hpp"
#include "support/run_to_end.hpp"

namespace yarno::integrations::wanikani::provider {
namespace {

using ::yarno::testing::run_to_end;

using namespace std::chrono_literals;
using ::yarno::testing::FakeHttpsServer;
using ::yarno::testing::FakeRequest;
using ::yarno::testing::FakeResponse;
using ::yarno::testing::RawHttpsServer;

constexpr const char* kApiHost = "api.wanikani.test";
constexpr const char* kToken = "8f0d6c2e-5a1b-4e7f-9c3d-2b4a6e8f0a1c";
const std::string kAudioUrl = "https://files.wanikani.com/9w3a1k0hd7cr4fh8ww2uly6tqj1u";


std::shared_ptr<OfficialWaniKaniGateway> gateway_for(http::ClientOptions http,
                                                     std::chrono::milliseconds timeout = 3s) {
  GatewayOptions options;
  options.api_host = kApiHost;
  options.http = std::move(http);
  options.api_timeout = timeout;
  options.audio_timeout = timeout;
  return OfficialWaniKaniGateway::create(std::move(options)).value();
}

OfficialReviewOutcome outcome() {
  return OfficialReviewOutcome{"2026-12-16T10:00:00.123+00:00", 123, 1, 0};
}

TEST(ReviewPost, PostsTheExactBodyWithTheTokenAndRevision) {
  FakeHttpsServer server({kApiHost});
  server.on("POST", "/v2/reviews", [](const FakeRequest&) { return FakeResponse{201, {}, "application/json", "{}"}; });
  auto posted = run_to_end(gateway_for(server.client_options())->submit_review(kToken, outcome()));
  EXPECT_TRUE(posted.ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v2/reviews");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(requests[0].header("Wanikani-Revision"), "20170710");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"review":{"assignment_id":123,"created_at":"2026-12-16T10:00:00.123+00:00",)"
            R"("incorrect_meaning_answers":1,"incorrect_reading_answers":0}})");
}

TEST(ReviewPost, StatusTable) {
  struct Case {
    int status;
    std::optional<SubmissionFailure> expected;
  };
  const Case cases[] = {
      {200, std::nullopt},
      {201, std::nullopt},
      {422, SubmissionFailure::Rejected},
      {401, SubmissionFailure::Rejected},
      // A time-out or rate limit is not WaniKani refusing the review.
      {408, SubmissionFailure::Ambiguous},
      {429, SubmissionFailure::RateLimited},
      {500, SubmissionFailure::Ambiguous},
      {503, SubmissionFailure::Ambiguous},
      {302, SubmissionFailure::Ambiguous},
  };
  for (const Case& c : cases) {
    FakeHttpsServer server({kApiHost});
    server.on("POST", "/v2/reviews", [&](const FakeRequest&) {
      FakeResponse response{c.status, {}, "application/json", "{\"error\":\"x\"}"};
      if (c.status == 302) response.headers.push_back({"Location", "https://api.wanikani.test/v2/elsewhere"});
      return response;
    });
    auto posted = run_to_end(gateway_for(server.client_options())->submit_review(kToken, outcome()));
    if (!c.expected) {
      EXPECT_TRUE(posted.ok()) << c.status;
    } else {
      ASSERT_FALSE(posted.ok()) << c.status;
      EXPECT_EQ(posted.error(), *c.expected) << c.status;
    }
    EXPECT_EQ(server.requests().size(), 1u) << "posted exactly once: " << c.status;
  }
}

TEST(ReviewPost, NoAnswerInTimeIsAmbiguous) {
  FakeHttpsServer server({kApiHost});
  server.on("POST", "/v2/reviews", [](const FakeRequest&) {
    FakeResponse response{201, {}, "application/json", "{}"};
    response.delay = 3s;
    return response;
  });
  auto posted = run_to_end(gateway_for(server.client_options(), 300ms)->submit_review(kToken, outcome()));
  ASSERT_FALSE(posted.ok());
  EXPECT_EQ(posted.error(), SubmissionFailure::Ambiguous);

  // Nobody listening at all.
  http::ClientOptions nowhere = server.client_options();
  for (auto& route : nowhere.local_routes) route.local_port = 1;
  auto unreachable = run_to_end(gateway_for(nowhere)->submit_review(kToken, outcome()));
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error(), SubmissionFailure::Ambiguous);
}

class RecordingTest : public ::testing::Test {
 protected:
  RecordingTest() : server_({"files.wanikani.com", "cdn.wanikani.com"}) {}

  void serve(FakeResponse response) {
    server_.on("GET", "/9w3a1k0hd7cr4fh8ww2uly6tqj1u", [response](const FakeRequest&) { return response; });
  }
  Result<std::optional<PronunciationAudioBytes>> fetch(std::string content_type = "audio/mpeg",
                                                       std::string url = kAudioUrl) {
    return run_to_end(gateway_for(server_.client_options())->pronunciation_audio(std::move(url), std::move(content_type)));
  }

  FakeHttpsServer server_;
};

TEST_F(RecordingTest, SendsNoTokenOrRevisionAndKeepsTheBytes) {
  serve(FakeResponse{200, {}, "audio/mpeg", std::string("ID3\x03\x00\xff\xfb", 7)});
  auto fetched = fetch();
  ASSERT_TRUE(fetched.ok());
  ASSERT_TRUE(fetched->has_value());
  EXPECT_EQ((*fetched)->content_type, "audio/mpeg");
  EXPECT_EQ((*fetched)->bytes, std::string("ID3\x03\x00\xff\xfb", 7));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "");
  EXPECT_EQ(requests[0].header("Wanikani-Revision"), "");
}

TEST_F(RecordingTest, ContentTypeStatusAndSizeTable) {
  struct Case {
    std::string name;
    FakeResponse response;
    bool kept;
  };
  std::vector<Case> cases = {
      {"charset parameter", {200, {}, "audio/mpeg; charset=binary", "abc"}, true},
      {"upper case", {200, {}, "AUDIO/MPEG", "abc"}, false},
      {"other type", {200, {}, "audio/ogg", "abc"}, false},
      {"empty type", {200, {}, "", "abc"}, false},
      {"exactly 2 MiB", {200, {}, "audio/mpeg", std::string(2'097'152, 'a')}, true},
      {"one byte more", {200, {}, "audio/mpeg", std::string(2'097'153, 'a')}, false},
      {"one byte more, unannounced", {200, {}, "audio/mpeg", std::string(2'097'153, 'a'), 65'536}, false},
      {"404", {404, {}, "audio/mpeg", "abc"}, false},
      {"302", {302, {{"Location", kAudioUrl}}, "audio/mpeg", ""}, false},
      {"empty 200", {200, {}, "audio/mpeg", ""}, true},
  };
  for (Case& c : cases) {
    FakeHttpsServer server({"files.wanikani.com"});
    const FakeResponse response = c.response;
    server.on("GET", "/9w3a1k0hd7cr4fh8ww2uly6tqj1u", [response](const FakeRequest&) { return response; });
    auto fetched = run_to_end(gateway_for(server.client_options())->pronunciation_audio(kAudioUrl, "audio/mpeg"));
    ASSERT_TRUE(fetched.ok()) << c.name;
    EXPECT_EQ(fetched->has_value(), c.kept) << c.name;
    if (c.kept && fetched->has_value()) EXPECT_EQ((*fetched)->bytes.size(), c.response.body.size()) << c.name;
  }
}

TEST(Recording, AnAnnouncedOversizeBodyIsNotRead) {
  // The head announces one byte over the limit and then nothing comes: reading the body
  // would wait for the 5 s time-out.
  RawHttpsServer server(
      "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 2097153\r\n\r\n", true,
      {"files.wanikani.com"});
  const auto started = std::chrono::steady_clock::now();
  auto fetched = run_to_end(gateway_for(server.client_options(), 5s)->pronunciation_audio(kAudioUrl, "audio/mpeg"));
  ASSERT_TRUE(fetched.ok());
  EXPECT_FALSE(fetched->has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST(Recording, ABadUrlIsProviderUnavailableAndSendsNothing) {
  FakeHttpsServer server({"files.wanikani.com", "evil.example.test"});
  for (const std::string url : {"http://files.wanikani.com/a", "https://evil.example.test/a",
                                "https://user@files.wanikani.com/a", "https://files.wanikani.com:8443/a"}) {
    auto fetched = run_to_end(gateway_for(server.client_options())->pronunciation_audio(url, "audio/mpeg"));
    ASSERT_FALSE(fetched.ok()) << url;
    EXPECT_EQ(fetched.error(), AppError::ProviderUnavailable) << url;
  }
  EXPECT_TRUE(server.requests().empty());
}

const std::string kImagePath = "/szfb3v5b2jt8ynnzfq3cbb5qvrt4";
const std::string kImageUrl = "https://files.wanikani.com" + kImagePath;

std::string radical_svg() {
  std::ifstream in(::yarno::testing::test_data_dir() / "wanikani" / "radical_image.svg", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CharacterImage, TypeStatusAndSizeTable) {
  const std::string svg = radical_svg();
  ASSERT_GT(svg.size(), 200u);
  struct Case {
    std::string name;
    FakeResponse response;
    bool kept;
  };
  std::vector<Case> cases = {
      {"a radical's SVG", {200, {}, "image/svg+xml", svg}, true},
      {"charset parameter", {200, {}, "image/svg+xml; charset=utf-8", svg}, true},
      {"PNG", {200, {}, "image/png", "\x89PNG"}, false},
      {"HTML", {200, {}, "text/html", "<html></html>"}, false},
      {"no type", {200, {}, "", svg}, false},
      {"exactly 256 KiB", {200, {}, "image/svg+xml", std::string(262'144, ' ')}, true},
      {"one byte more", {200, {}, "image/svg+xml", std::string(262'145, ' ')}, false},
      {"one byte more, unannounced", {200, {}, "image/svg+xml", std::string(262'145, ' '), 16'384}, false},
      {"empty 200", {200, {}, "image/svg+xml", ""}, false},
      {"404", {404, {}, "image/svg+xml", svg}, false},
      {"302", {302, {{"Location", kImageUrl}}, "image/svg+xml", ""}, false},
  };
  for (Case& c : cases) {
    FakeHttpsServer server({"files.wanikani.com"});
    const FakeResponse response = c.response;
    server.on("GET", kImagePath, [response](const FakeRequest&) { return response; });
    auto fetched = run_to_end(gateway_for(server.client_options())->character_image(kImageUrl));
    ASSERT_TRUE(fetched.ok()) << c.name;
    ASSERT_EQ(fetched->has_value(), c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ((*fetched)->content_type, "image/svg+xml") << c.name;
      EXPECT_EQ((*fetched)->bytes, c.response.body) << c.name;
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].header("Authorization"), "") << c.name;
    EXPECT_EQ(requests[0].header("Wanikani-Revision"), "") << c.name;
  }
}

TEST(CharacterImage, ABadUrlIsProviderUnavailableAndSendsNothing) {
  FakeHttpsServer server({"files.wanikani.com", "evil.example.test"});
  for (const std::string url : {"http://files.wanikani.com/a", "https://evil.example.test/a",
                                "https://user@files.wanikani.com/a", "https://files.wanikani.com:8443/a"}) {
    auto fetched = run_to_end(gateway_for(server.client_options())->character_image(url));
    ASSERT_FALSE(fetched.ok()) << url;
    EXPECT_EQ(fetched.error(), AppError::ProviderUnavailable) << url;
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace yarno::integrations::wanikani::provider
