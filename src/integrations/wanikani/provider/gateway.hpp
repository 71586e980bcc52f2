#pragma once
// The one object that talks to the WaniKani API: the gateway interface, its records, and the
// official gateway with its two HTTP clients (20 s for the API, 5 s for recordings; no
// redirects; https only).
//
// The operations are awaitables on the async runtime. Each HTTP exchange runs on the blocking
// pool because the client blocks; an awaitable dropped while a request is out does not cut
// the request short: it ends at its own time-out and its result is discarded.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/diagnostics.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "http/client.hpp"
#include "integrations/wanikani/provider/paging.hpp"
#include "integrations/wanikani/provider/study_materials.hpp"
#include "integrations/wanikani/provider/subjects.hpp"

namespace yarno::integrations::wanikani::provider {

// The host of the public WaniKani REST API; the app's build-time setting names it.
inline constexpr std::string_view kWaniKaniApiHost = "api.wanikani.com";

// Everything one sync downloaded, checked and joined, for the store.
struct OfficialSync {
  std::vector<OfficialItem> due;             // in the order of the due collection
  std::vector<WaniKaniCatalogItem> catalog;  // in the order of the catalogue
  std::vector<StudyMaterial> study_materials;
  // The cursor to keep for the next sync: the latest collection time seen, else the one
  // passed in.
  std::optional<std::string> study_materials_cursor;
};

// One finished official review to post.
struct OfficialReviewOutcome {
  std::string created_at;
  std::uint64_t assignment_id = 0;
  std::uint32_t incorrect_meaning_answers = 0;
  std::uint32_t incorrect_reading_answers = 0;
};

enum class SubmissionFailure {
  Rejected,   // WaniKani refused the review (a 4xx answer)
  Ambiguous,  // no answer, or one that does not tell whether the review was stored
  RateLimited,  // 429: as uncertain as Ambiguous, and a sign to post nothing more for now
};

inline constexpr std::size_t kMaxPronunciationBytes = 2'097'152;

// A downloaded file of WaniKani's file hosts (a recording or a radical's image).
struct PronunciationAudioBytes {
  std::string content_type;
  std::string bytes;
};

class WaniKaniGateway {
 public:
  virtual ~WaniKaniGateway() = default;
  // Downloads what a sync needs with the token, from the study-materials cursor on. Fails
  // with "invalid token" before any request for a token of the wrong shape; otherwise with
  // "WaniKani authorization failed" (401, 403), "WaniKani rate limited the sync" (429),
  // "WaniKani sync unavailable" (no answer, 5xx) or "provider unavailable" (anything it
  // cannot trust). Nothing is retried and nothing partial is returned.
  virtual asio::awaitable<Result<OfficialSync>> sync_due(std::string token, std::optional<std::string> cursor) = 0;
  // Posts one review.
  virtual asio::awaitable<Result<void, SubmissionFailure>> submit_review(std::string token,
                                                                         OfficialReviewOutcome outcome) = 0;
  // Downloads one pronunciation recording; none when no usable one came.
  virtual asio::awaitable<Result<std::optional<PronunciationAudioBytes>>> pronunciation_audio(
      std::string url, std::string content_type) = 0;
  // Downloads the SVG of a radical drawn only as an image; none when no usable one came.
  virtual asio::awaitable<Result<std::optional<PronunciationAudioBytes>>> character_image(std::string url) = 0;
};

struct GatewayOptions {
  std::string api_host = std::string(kWaniKaniApiHost);
  // The base of both clients; the gateway sets their time-outs, no redirects and https only.
  // Tests add their CA and routes here.
  http::ClientOptions http;
  std::chrono::milliseconds api_timeout{20'000};
  std::chrono::milliseconds audio_timeout{5'000};
  // The monotonic clock of the sync's time budget.
  std::function<MonotonicTime()> monotonic_now = [] { return std::chrono::steady_clock::now(); };
  // Where the rejection lines go.
  DiagnosticSink diagnostics = standard_error_sink();
};

class OfficialWaniKaniGateway final : public WaniKaniGateway {
 public:
  // Builds both clients; "provider unavailable" when either cannot be built.
  static Result<std::shared_ptr<OfficialWaniKaniGateway>> create(GatewayOptions options = {});

  OfficialWaniKaniGateway(GatewayOptions options, std::shared_ptr<http::Client> api_client,
                          std::shared_ptr<http::Client> audio_client);

  asio::awaitable<Result<OfficialSync>> sync_due(std::string token, std::optional<std::string> cursor) override;
  // One POST of /v2/reviews, made once: 2xx accepted; 4xx refused, except 408 and 429,
  // which (like no answer, 1xx, 3xx and 5xx) leave it unknown whether the review was stored.
  asio::awaitable<Result<void, SubmissionFailure>> submit_review(std::string token,
                                                                 OfficialReviewOutcome outcome) override;
  // A plain GET without the token: "provider unavailable" for a URL that breaks the
  // recording rule; none for no answer, a status outside 2xx, a content type other than the
  // one asked for, or a body over 2 MiB (announced or read) or cut short.
  asio::awaitable<Result<std::optional<PronunciationAudioBytes>>> pronunciation_audio(
      std::string url, std::string content_type) override;
  // The same rules for a radical's SVG ("image/svg+xml"), with a limit of 256 KiB; an empty
  // body is none as well.
  asio::awaitable<Result<std::optional<PronunciationAudioBytes>>> character_image(std::string url) override;

  // Every `data` resource of the collection that starts at `start_url`, page after page
  // within the page, item and sync limits, with the study-materials cursor captured on the
  // way when `capture_updated_at` is on.
  struct CollectionPages {
    std::vector<Json> resources;
    std::optional<CapturedCursor> cursor;
  };
  asio::awaitable<Result<CollectionPages>> fetch_collection_pages(std::string token, std::string start_url,
                                                                  SyncBudget& budget, bool capture_updated_at);
  // The same without capturing.
  asio::awaitable<Result<std::vector<Json>>> fetch_collection(std::string token, std::string start_url,
                                                              SyncBudget& budget);

 private:
  // One GET of a page: the answer whose status is 2xx and whose body stayed within the page
  // limit, or the error of the status table.
  asio::awaitable<Result<std::string>> fetch_page(const std::string& token, const std::string& url);

  GatewayOptions options_;
  std::shared_ptr<http::Client> api_client_;
  std::shared_ptr<http::Client> audio_client_;
};

}  // namespace yarno::integrations::wanikani::provider
