// After a sync is stored, the service downloads the SVG of each image-only radical it still
// lacks from the fake file host on 127.0.0.1 through the real gateway: stored once and not
// asked for again, a failed or oversize download leaves the sync successful and is tried
// again after the next sync, and the next prompt carries the image.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "database/official_review_support.hpp"
#include "integrations/wanikani/service.hpp"
#include "support/fake_https_server.hpp"
#include "support/memory_credential_vault.hpp"
#include "support/run_to_end.hpp"

namespace yarno::integrations::wanikani::service {
namespace {

using ::yarno::testing::run_to_end;

using namespace std::chrono_literals;
using database::testing::due_item;
using database::testing::review_settings;
using database::testing::sync_time;
using ::yarno::testing::FakeHttpsServer;
using ::yarno::testing::FakeRequest;
using ::yarno::testing::FakeResponse;

constexpr const char* kToken = "8f0d6c2e-5a1b-4e7f-9c3d-2b4a6e8f0a1c";
const std::string kImagePath = "/szfb3v5b2jt8ynnzfq3cbb5qvrt4";

std::string radical_svg() {
  std::ifstream in(::yarno::testing::test_data_dir() / "wanikani" / "radical_image.svg", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sync is scripted; images go through the real gateway to the fake file host.
class FileHostGateway final : public provider::WaniKaniGateway {
 public:
  explicit FileHostGateway(std::shared_ptr<provider::OfficialWaniKaniGateway> real) : real_(std::move(real)) {}
  asio::awaitable<Result<provider::OfficialSync>> sync_due(std::string, std::optional<std::string>) override {
    provider::OfficialSync sync = next_sync;
    co_return sync;
  }
  asio::awaitable<Result<void, provider::SubmissionFailure>> submit_review(std::string,
                                                                           provider::OfficialReviewOutcome) override {
    co_return Result<void, provider::SubmissionFailure>();
  }
  asio::awaitable<Result<std::optional<provider::PronunciationAudioBytes>>> pronunciation_audio(
      std::string url, std::string content_type) override {
    return real_->pronunciation_audio(std::move(url), std::move(content_type));
  }
  asio::awaitable<Result<std::optional<provider::PronunciationAudioBytes>>> character_image(std::string url) override {
    return real_->character_image(std::move(url));
  }

  provider::OfficialSync next_sync;

 private:
  std::shared_ptr<provider::OfficialWaniKaniGateway> real_;
};

class CharacterImageSync : public database::testing::OfficialReviewTest {
 protected:
  void SetUp() override {
    OfficialReviewTest::SetUp();
    provider::GatewayOptions options;
    options.http = files_.client_options();
    options.audio_timeout = 3s;
    gateway_ = std::make_shared<FileHostGateway>(provider::OfficialWaniKaniGateway::create(std::move(options)).value());
    gateway_->next_sync.due.push_back(due_item("radical_image_only.json", 90001, "2026-03-01T09:00:00+00:00"));
    files_.on("GET", kImagePath, [this](const FakeRequest&) {
      std::lock_guard lock(mutex_);
      return answer_;
    });
  }

  void serve(FakeResponse response) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(response);
  }
  std::size_t image_requests() const { return files_.requests().size(); }

  std::shared_ptr<OfficialReviewService> service() {
    return std::make_shared<OfficialReviewService>(database_, vault_, gateway_,
                                                   std::make_shared<ManualClock>(sync_time(0)));
  }
  void sync_succeeds(OfficialReviewService& reviews) {
    auto receipt = run_to_end(reviews.refresh_provider_due());
    ASSERT_TRUE(receipt.ok()) << receipt.error().text();
    EXPECT_EQ(receipt->imported, 1u);
  }
  std::int64_t stored_images() {
    return count("SELECT count(*) FROM wanikani_character_images WHERE bytes IS NOT NULL");
  }

  FakeHttpsServer files_{{"files.wanikani.com"}};
  std::mutex mutex_;
  FakeResponse answer_{200, {}, "image/svg+xml", radical_svg()};
  std::shared_ptr<testing::MemoryCredentialVault> vault_ = std::make_shared<testing::MemoryCredentialVault>(kToken);
  std::shared_ptr<FileHostGateway> gateway_;
};

TEST_F(CharacterImageSync, StoredOnceAndNotFetchedAgain) {
  auto reviews = service();
  sync_succeeds(*reviews);
  EXPECT_EQ(image_requests(), 1u);
  EXPECT_EQ(files_.requests()[0].header("Authorization"), "");
  EXPECT_EQ(stored_images(), 1);

  sync_succeeds(*reviews);
  EXPECT_EQ(image_requests(), 1u);

  auto prompt = run_to_end(reviews->start_with_settings(review_settings()));
  ASSERT_TRUE(prompt.ok() && prompt->has_value());
  EXPECT_EQ((*prompt)->characters, "");
  ASSERT_TRUE((*prompt)->character_image);
  EXPECT_EQ((*prompt)->character_image->bytes, radical_svg());
}

TEST_F(CharacterImageSync, AFailedDownloadLeavesTheSyncSuccessfulAndIsTriedAgain) {
  struct Case {
    const char* name;
    FakeResponse response;
  };
  const Case cases[] = {
      {"not found", {404, {}, "text/html", "<h1>Not found</h1>"}},
      {"server error", {503, {}, "text/html", ""}},
      {"oversize", {200, {}, "image/svg+xml", std::string(262'145, ' ')}},
      {"a PNG", {200, {}, "image/png", "\x89PNG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_database();
    const std::size_t before = image_requests();
    serve(c.response);
    auto reviews = service();
    sync_succeeds(*reviews);
    EXPECT_EQ(image_requests(), before + 1);
    EXPECT_EQ(stored_images(), 0);

    serve(FakeResponse{200, {}, "image/svg+xml; charset=utf-8", radical_svg()});
    sync_succeeds(*reviews);
    EXPECT_EQ(image_requests(), before + 2);
    EXPECT_EQ(stored_images(), 1);
  }
}

}  // namespace
}  // namespace yarno::integrations::wanikani::service
