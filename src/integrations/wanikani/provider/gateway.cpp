/*
 * Talks to the WaniKani API and its file hosts through two HTTP clients made by create, one with
 * the API timeout and one with the audio timeout, both HTTPS only with redirects off. sync_due
 * fetches due assignments, the assignment catalog, the subjects both lists name (in id groups) and
 * study materials from a cursor. All four share one SyncBudget, which start_request and count_page
 * charge, and each collection is followed page by page up to kMaxCollectionPages. Every send runs
 * on the blocking pool inside a lambda that owns its client handle and request. submit_review
 * posts one review and maps the answer to a SubmissionFailure. The two file downloads check
 * content type and size and return none, not an error, for an unusable file.
 */
#include "integrations/wanikani/provider/gateway.hpp"

#include <unordered_set>

#include "core/blocking.hpp"
#include "integrations/wanikani/credentials.hpp"
#include "integrations/wanikani/provider/pronunciation.hpp"
#include "integrations/wanikani/provider/values.hpp"

// The coroutine forms of YARNO_TRY and YARNO_TRY_ASSIGN.
#define WANIKANI_CO_TRY(expr)                                   \
  do {                                                          \
    auto&& wanikani_try_result_ = (expr);                       \
    if (!wanikani_try_result_.ok())                             \
      co_return ::yarno::fail(std::move(wanikani_try_result_).error()); \
  } while (false)
// The temporary's name takes __LINE__, so two uses on different lines do not clash. The expansion
// is several statements that declare lhs in the enclosing scope, so it cannot stand as the sole
// body of an if or a loop without braces.
#define WANIKANI_CO_TRY_ASSIGN(lhs, expr) \
  WANIKANI_CO_TRY_ASSIGN_IMPL(YARNO_CONCAT(wanikani_try_tmp_, __LINE__), lhs, expr)
#define WANIKANI_CO_TRY_ASSIGN_IMPL(tmp, lhs, expr)              \
  auto tmp = (expr);                                             \
  if (!tmp.ok()) co_return ::yarno::fail(std::move(tmp).error()); \
  lhs = std::move(tmp).value()

namespace yarno::integrations::wanikani::provider {

namespace {

// The status table of a collection page; a 2xx answer gives its body, which the client has
// already given up when it was announced or grew past the page limit or broke off.
Result<std::string> page_body(Result<http::Response, http::Error> sent) {
  // The checks run in this order: transport failure, 401/403, 429, any 5xx, then any other
  // non-2xx. So 404 gives ProviderUnavailable while 503 gives WaniKaniSyncUnavailable, and a 2xx
  // without a body is also ProviderUnavailable.
  if (!sent.ok()) return AppError::WaniKaniSyncUnavailable;
  http::Response& response = *sent;
  const long status = response.status;
  if (status == 401 || status == 403) return AppError::WaniKaniAuthorizationFailed;
  if (status == 429) return AppError::WaniKaniRateLimited;
  if (status >= 500 && status <= 599) return AppError::WaniKaniSyncUnavailable;
  if (status < 200 || status > 299) return AppError::ProviderUnavailable;
  if (!response.body) return AppError::ProviderUnavailable;
  return std::move(*response.body);
}

template <class T, class Parse>
Result<std::vector<T>> parse_each(const std::vector<Json>& resources, Parse parse, const DiagnosticSink& sink) {
  std::vector<T> out;
  out.reserve(resources.size());
  for (const Json& resource : resources) {
    YARNO_TRY_ASSIGN(T parsed, parse(resource, sink));
    out.push_back(std::move(parsed));
  }
  return out;
}

// The subject ids of both lists, each once, in the order first seen.
std::vector<std::uint64_t> subject_ids(const std::vector<ParsedAssignment>& due,
                                       const std::vector<ParsedAssignment>& catalog) {
  // due is walked before catalog, so due [7, 3] and catalog [3, 9] give [7, 3, 9].
  std::vector<std::uint64_t> ids;
  std::unordered_set<std::uint64_t> seen;
  for (const auto* list : {&due, &catalog}) {
    for (const ParsedAssignment& assignment : *list) {
      if (seen.insert(assignment.subject_id).second) ids.push_back(assignment.subject_id);
    }
  }
  return ids;
}

http::ClientOptions client_options(const http::ClientOptions& base, std::chrono::milliseconds timeout) {
  // Only the timeout, redirects and scheme override the caller's options. With redirects at zero,
  // a 3xx reaches the status checks as a non-2xx answer: ProviderUnavailable for a page, none for
  // a file.
  http::ClientOptions options = base;
  options.total_timeout = timeout;
  options.max_redirects = 0;
  options.https_only = true;
  return options;
}

// The Content-Type rule of a recording: visible ASCII (or tab), and the media type before
// any parameter, trimmed, equal to the one asked for byte for byte.
bool content_type_matches(std::string_view served, std::string_view wanted) {
  for (char c : served) {
    const auto byte = static_cast<unsigned char>(c);
    // Any byte outside visible ASCII, tab excepted, rejects the whole header, parameters included.
    if (c != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  // " audio/mpeg ; charset=x" trims to "audio/mpeg" and matches. "Audio/MPEG" does not, because
  // the comparison is case-sensitive.
  std::string_view type = served.substr(0, served.find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  return type == wanted;
}

// The body is {"review":{...}} holding the assignment id, the creation time and the two
// incorrect-answer fields of the outcome.
std::string review_body(const OfficialReviewOutcome& outcome) {
  Json review = Json::object();
  review["assignment_id"] = outcome.assignment_id;
  review["created_at"] = outcome.created_at;
  review["incorrect_meaning_answers"] = outcome.incorrect_meaning_answers;
  review["incorrect_reading_answers"] = outcome.incorrect_reading_answers;
  Json body = Json::object();
  body["review"] = std::move(review);
  return json::write(body);
}

Result<void, SubmissionFailure> review_answer(const Result<http::Response, http::Error>& sent) {
  // A transport failure counts as Ambiguous because the post may still have reached the server.
  if (!sent.ok()) return SubmissionFailure::Ambiguous;
  const long status = sent->status;
  if (status >= 200 && status <= 299) return {};
  // A time-out or a rate limit says nothing about the review itself: WaniKani may have
  // stored it, or will take it later; calling it refused would drop a finished item.
  if (status == 429) return SubmissionFailure::RateLimited;
  if (status == 408) return SubmissionFailure::Ambiguous;
  // Any other 4xx, such as 404 or 422, counts as Rejected; 1xx, 3xx and 5xx fall through to
  // Ambiguous.
  if (status >= 400 && status <= 499) return SubmissionFailure::Rejected;
  return SubmissionFailure::Ambiguous;
}

std::optional<PronunciationAudioBytes> file_answer(const Result<http::Response, http::Error>& sent,
                                                   const std::string& content_type, std::size_t max_bytes) {
  // Every failure here is none, not an error, so a file that is missing, of another type or too
  // large all look the same to callers.
  if (!sent.ok()) return std::nullopt;
  const http::Response& response = *sent;
  if (response.status < 200 || response.status > 299) return std::nullopt;
  const auto served = response.header("Content-Type");
  if (!served || !content_type_matches(*served, content_type)) return std::nullopt;
  // The client gives the body up when it was announced or grew past the limit, or broke off.
  if (!response.body || response.body->size() > max_bytes) return std::nullopt;
  return PronunciationAudioBytes{content_type, *response.body};
}

// A plain GET of a file host on the pool, without the token.
asio::awaitable<Result<std::optional<PronunciationAudioBytes>>> fetch_file(std::shared_ptr<http::Client> client,
                                                                           std::string url, std::string content_type,
                                                                           std::size_t max_bytes) {
  // The job captures locals only (GCC 12 mishandles coroutine parameters in captures).
  std::shared_ptr<http::Client> held = std::move(client);
  std::string wanted = std::move(content_type);
  const std::size_t limit = max_bytes;
  http::Request request;
  request.url = std::move(url);
  request.max_body_bytes = limit;
  auto job = [held, request = std::move(request), wanted = std::move(wanted),
              limit]() -> Result<std::optional<PronunciationAudioBytes>> {
    return file_answer(held->send(request), wanted, limit);
  };
  // A failure of the pool job itself also becomes none, so fetch_file never returns an error.
  Result<std::optional<PronunciationAudioBytes>> file = co_await blocking(std::move(job));
  if (!file.ok()) co_return std::optional<PronunciationAudioBytes>();
  co_return std::move(file).value();
}

}  // namespace

Result<std::shared_ptr<OfficialWaniKaniGateway>> OfficialWaniKaniGateway::create(GatewayOptions options) {
  // If either client cannot be built, the result is ProviderUnavailable and no gateway is made.
  auto api = http::make_client(client_options(options.http, options.api_timeout));
  if (!api.ok()) return AppError::ProviderUnavailable;
  auto audio = http::make_client(client_options(options.http, options.audio_timeout));
  if (!audio.ok()) return AppError::ProviderUnavailable;
  return std::make_shared<OfficialWaniKaniGateway>(std::move(options), std::move(api).value(),
                                                   std::move(audio).value());
}

OfficialWaniKaniGateway::OfficialWaniKaniGateway(GatewayOptions options, std::shared_ptr<http::Client> api_client,
                                                 std::shared_ptr<http::Client> audio_client)
    : options_(std::move(options)), api_client_(std::move(api_client)), audio_client_(std::move(audio_client)) {}

asio::awaitable<Result<std::string>> OfficialWaniKaniGateway::fetch_page(const std::string& token,
                                                                         const std::string& url) {
  http::Request request;
  request.url = url;
  // The token travels only in the Authorization header of API requests; file downloads in
  // fetch_file send no token.
  request.headers = {{"Authorization", "Bearer " + token}, {"Wanikani-Revision", std::string(kWaniKaniRevision)}};
  request.max_body_bytes = kMaxPageBytes;
  // The job keeps its own client handle and request: it may outlive this awaitable. It is a
  // named local, not a temporary of the co_await expression, which GCC 12 can destroy twice.
  auto job = [client = api_client_, request = std::move(request)]() -> Result<std::string> {
    return page_body(client->send(request));
  };
  co_return co_await blocking(std::move(job));
}

asio::awaitable<Result<OfficialWaniKaniGateway::CollectionPages>> OfficialWaniKaniGateway::fetch_collection_pages(
    std::string token, std::string start_url, SyncBudget& budget, bool capture_updated_at) {
  const DiagnosticSink& sink = options_.diagnostics;
  CollectionPages collected;
  std::set<std::string> requested;
  std::optional<std::string> next = std::move(start_url);
  // Each pass checks the next URL against the host and the set of URLs already requested, charges
  // the budget for one request, then fetches and parses. It checks item counts and charges bytes
  // and items before moving the resources out.
  for (std::size_t page = 0; page < kMaxCollectionPages && next; ++page) {
    WANIKANI_CO_TRY(check_page_url(*next, options_.api_host, requested));
    WANIKANI_CO_TRY(start_request(budget, options_.monotonic_now()));
    WANIKANI_CO_TRY_ASSIGN(std::string body, co_await fetch_page(token, *next));
    const std::uint64_t body_bytes = body.size();
    WANIKANI_CO_TRY_ASSIGN(Json document, read_page_document(body));
    // The raw body is dropped once parsed, so only the JSON document stays in memory while its
    // resources are moved.
    body = std::string();
    Json* data = &document["data"];
    WANIKANI_CO_TRY(capture_collection_updated_at(collected.cursor, document, capture_updated_at));
    WANIKANI_CO_TRY(check_page_items(data->size(), collected.resources.size(), sink));
    WANIKANI_CO_TRY(count_page(budget, body_bytes, data->size(), sink));
    // The resources are moved out of the document, which is replaced on the next pass.
    for (Json& resource : *data) collected.resources.push_back(std::move(resource));
    next = next_page_url(document);
  }
  // A 61st page is never requested.
  if (next) co_return fail(AppError(AppError::ProviderUnavailable));
  co_return collected;
}

asio::awaitable<Result<std::vector<Json>>> OfficialWaniKaniGateway::fetch_collection(std::string token,
                                                                                    std::string start_url,
                                                                                    SyncBudget& budget) {
  WANIKANI_CO_TRY_ASSIGN(CollectionPages pages, co_await fetch_collection_pages(token, start_url, budget, false));
  // Cursor capture is off, so these pages' updated_at is not read.
  co_return std::move(pages.resources);
}

asio::awaitable<Result<OfficialSync>> OfficialWaniKaniGateway::sync_due(std::string token,
                                                                        std::optional<std::string> cursor) {
  // A token of the wrong shape fails before any request is sent or any budget time starts.
  WANIKANI_CO_TRY(credentials::validate_token(token));
  const DiagnosticSink& sink = options_.diagnostics;
  const std::string& host = options_.api_host;
  SyncBudget budget;
  // This one budget, started once, covers every page of all four collections in the sync.
  budget.started = options_.monotonic_now();

  // Every argument of an awaited call is a named local (see fetch_page).
  const std::string due_url = due_assignments_url(host);
  WANIKANI_CO_TRY_ASSIGN(std::vector<Json> due_resources, co_await fetch_collection(token, due_url, budget));
  WANIKANI_CO_TRY_ASSIGN(auto due, parse_each<ParsedAssignment>(due_resources, parse_assignment, sink));
  // Each raw list is emptied after parsing, so raw JSON is not held alongside the parsed lists.
  due_resources = {};
  const std::string catalog_url = catalog_assignments_url(host);
  WANIKANI_CO_TRY_ASSIGN(std::vector<Json> catalog_resources, co_await fetch_collection(token, catalog_url, budget));
  WANIKANI_CO_TRY_ASSIGN(auto catalog, parse_each<ParsedAssignment>(catalog_resources, parse_assignment, sink));
  catalog_resources = {};
  // The counts are validated only after both lists have parsed.
  WANIKANI_CO_TRY(validate_assignment_counts(due.size(), catalog.size(), sink));

  SubjectsById subjects;
  // Subjects are fetched in the groups that subject_id_groups makes from the de-duplicated ids. A
  // subject returned twice keeps its later parse.
  for (const auto& group : subject_id_groups(subject_ids(due, catalog))) {
    const std::string group_url = subjects_url(host, group);
    WANIKANI_CO_TRY_ASSIGN(std::vector<Json> resources, co_await fetch_collection(token, group_url, budget));
    for (const Json& resource : resources) {
      WANIKANI_CO_TRY_ASSIGN(ParsedSubject subject, parse_subject(resource, sink));
      const std::uint64_t id = subject.id;
      subjects.insert_or_assign(id, std::move(subject));
    }
  }

  OfficialSync sync;
  WANIKANI_CO_TRY_ASSIGN(sync.due, build_due_items(due, subjects));
  WANIKANI_CO_TRY_ASSIGN(sync.catalog, build_catalog_items(catalog, subjects));
  // The subject map is released once both item lists are built, before the materials pages are
  // fetched.
  subjects.clear();

  const std::string materials_url = study_materials_url(host, cursor);
  WANIKANI_CO_TRY_ASSIGN(CollectionPages materials, co_await fetch_collection_pages(token, materials_url, budget, true));
  WANIKANI_CO_TRY_ASSIGN(sync.study_materials,
                         parse_each<StudyMaterial>(materials.resources, parse_study_material, sink));
  // When the materials pages gave an updated_at cursor, its text becomes the next cursor.
  // Otherwise the cursor passed in is kept, so a sync without a new cursor keeps its place.
  sync.study_materials_cursor = materials.cursor ? std::optional<std::string>(materials.cursor->text) : cursor;
  co_return sync;
}

asio::awaitable<Result<void, SubmissionFailure>> OfficialWaniKaniGateway::submit_review(std::string token,
                                                                                        OfficialReviewOutcome outcome) {
  http::Request request;
  request.method = "POST";
  // The review always goes to the configured API host over HTTPS.
  request.url = "https://" + options_.api_host + "/v2/reviews";
  request.headers = {{"Authorization", "Bearer " + token},
                     {"Wanikani-Revision", std::string(kWaniKaniRevision)},
                     {"Content-Type", "application/json"}};
  request.body = review_body(outcome);
  // The answer body is never used.
  request.max_body_bytes = 64 * 1024;
  // The pool's jobs answer a Result of AppError; the submission failure travels inside it.
  auto job = [client = api_client_, request = std::move(request)]() -> Result<std::optional<SubmissionFailure>> {
    auto answer = review_answer(client->send(request));
    if (answer.ok()) return std::optional<SubmissionFailure>();
    return std::optional<SubmissionFailure>(answer.error());
  };
  Result<std::optional<SubmissionFailure>> posted = co_await blocking(std::move(job));
  // A post the pool could not run may or may not have left: unknown.
  if (!posted.ok()) co_return SubmissionFailure::Ambiguous;
  // A held failure is returned as the error; an empty optional means the post succeeded.
  if (*posted) co_return **posted;
  co_return Result<void, SubmissionFailure>();
}

asio::awaitable<Result<std::optional<PronunciationAudioBytes>>> OfficialWaniKaniGateway::pronunciation_audio(
    std::string url, std::string content_type) {
  // The address is checked before any request. A bad address is an error, unlike a bad file, which
  // is none.
  if (!validate_pronunciation_url(url).ok()) co_return fail(AppError(AppError::ProviderUnavailable));
  std::shared_ptr<http::Client> client = audio_client_;
  Result<std::optional<PronunciationAudioBytes>> recording =
      co_await fetch_file(std::move(client), std::move(url), std::move(content_type), kMaxPronunciationBytes);
  co_return recording;
}

asio::awaitable<Result<std::optional<PronunciationAudioBytes>>> OfficialWaniKaniGateway::character_image(
    std::string url) {
  // Images come from the recordings' file hosts; the address is checked again here.
  if (!validate_pronunciation_url(url).ok()) co_return fail(AppError(AppError::ProviderUnavailable));
  std::shared_ptr<http::Client> client = audio_client_;
  std::string content_type(kCharacterImageType);
  Result<std::optional<PronunciationAudioBytes>> image =
      co_await fetch_file(std::move(client), std::move(url), std::move(content_type), kMaxCharacterImageBytes);
  // An empty image body counts as no image, whereas pronunciation_audio passes an empty recording
  // through unchanged.
  if (image.ok() && *image && (*image)->bytes.empty()) co_return std::optional<PronunciationAudioBytes>();
  co_return image;
}

}  // namespace yarno::integrations::wanikani::provider
