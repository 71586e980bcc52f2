/*
 * Exercises the AniList GraphQL client against a scripted fake server and raw HTTPS servers. It
 * checks the exact request bytes and headers sent, how HTTP statuses, GraphQL error arrays and
 * malformed bodies map to error kinds, the 64 KiB body cap, redirects and timeouts. It also covers
 * parsing of rate-limit headers, access tokens and media ids. Responses scripted for one operation
 * are answered in the order queued, as the cap test relies on, and requests() lists what actually
 * arrived. Several tests end by showing that input refused locally never produced a request.
 */
#include "integrations/anilist/client.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "integrations/anilist/documents.hpp"
#include "support/fake_anilist_server.hpp"
#include "support/raw_https_server.hpp"

namespace yarno::integrations::anilist {
namespace {

using testing::AniListOperation;
using testing::FakeAniListServer;
using testing::FakeResponse;
using testing::graphql_answer;
using Kind = AniListRequestErrorKind;
using OJson = nlohmann::ordered_json;

// 40 characters, inside the 32 to 4096 range that AccessTokenRule accepts.
const std::string kToken(40, 'a');
constexpr std::string_view kViewerBody = R"({"data":{"Viewer":{"id":5423,"name":"yarno-tester"}}})";

// Unwraps with value(), so a text used here must pass ProviderMediaId's own looser rule. That is
// why "0" or "05" can be built here and are only refused later by anilist_id.
anime::ProviderMediaId media(std::string_view text) { return anime::ProviderMediaId::create(text).value(); }

// The status is left at FakeResponse's default, which the succeeding tests treat as a success.
// Tests needing another status assign it afterwards.
FakeResponse ok(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  FakeResponse response;
  response.body = std::move(body);
  response.headers = std::move(headers);
  return response;
}

// A viewer answer padded with an unknown key to exactly `size` bytes.
std::string padded_viewer(std::size_t size) {
  // The head is 46 bytes and the tail 2, so the pad is size minus 48. For 65536 that is 65488 'p'
  // bytes. A size under 48 would wrap the unsigned subtraction.
  std::string head = R"({"data":{"Viewer":{"id":1,"name":"x"}},"pad":")";
  std::string tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

TEST(AniListClient, ViewerRequestIsTheExactBodyWithThreeHeaders) {
  FakeAniListServer server;
  server.script(AniListOperation::Viewer, ok(std::string(kViewerBody), {{"X-RateLimit-Limit", "90"},
                                                                      {"X-RateLimit-Remaining", "59"}}));
  auto result = server.client().viewer_for_progress_sync(kToken);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->value, (AniListUser{5423, "yarno-tester"}));
  // The third field, the retry delay, is empty because no Retry-After header was sent.
  EXPECT_EQ(result->rate_limit, (AniListRateLimit{90, 59, std::nullopt}));
  EXPECT_EQ(json::write(result->value.to_json()), R"({"id":5423,"name":"yarno-tester"})");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // Even with no variables, the body writes "variables":{} rather than omitting the key.
  EXPECT_EQ(requests[0].body, R"({"query":"query YarnoViewer { Viewer { id name } }","variables":{}})");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + kToken);
}

// Search, characters and details need no sign-in. An empty Authorization header value on all three
// shows no token went out.
TEST(AniListClient, PublicOperationsSendSortedVariablesAndNoToken) {
  FakeAniListServer server;
  server.script(AniListOperation::Search, ok(R"({"data":{"Page":{"media":[]}}})"));
  server.script(AniListOperation::Characters, ok(R"({"data":{"Media":{"id":21,"isAdult":false,"characters":{
      "pageInfo":{"currentPage":2,"hasNextPage":false},"edges":[]}}}})"));
  server.script(AniListOperation::Details, ok(R"({"data":{"Media":{"id":21,"isAdult":false,
      "title":{"romaji":"ONE PIECE","english":"ONE PIECE","native":"ONE PIECE"}}}})"));
  auto client = server.client();
  ASSERT_TRUE(client.search_media_candidates(anime::MediaSearchQuery::create("Sousou no Frieren").value()).ok());
  ASSERT_TRUE(client.characters_by_media_id(media("21"), 2, 25).ok());
  ASSERT_TRUE(client.media_details_by_id(media("21")).ok());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Rebuilds the expected body. dump() JSON-escapes the document text so its newlines match, and
  // the variables are spelled with sorted keys. The search carries perPage 20 although the caller
  // passed no page size.
  auto body = [](std::string_view document, std::string_view variables) {
    return R"({"query":)" + OJson(std::string(document)).dump() + R"(,"variables":)" + std::string(variables) + "}";
  };
  EXPECT_EQ(requests[0].body, body(documents::kAnimeSearch, R"({"perPage":20,"search":"Sousou no Frieren"})"));
  EXPECT_EQ(requests[1].body, body(documents::kAnimeCharacters, R"({"id":21,"page":2,"perPage":25})"));
  EXPECT_EQ(requests[2].body, body(documents::kAnimeDetails, R"({"id":21})"));
  for (const auto& request : requests) EXPECT_EQ(request.header("Authorization"), "");
}

TEST(AniListClient, BodyKeysAreSortedAtEveryLevel) {
  // ordered_json keeps insertion order, so the sorted output proves graphql_body sorts keys
  // itself. That includes objects nested inside arrays, while array elements keep their order.
  OJson variables = {{"userId", 2}, {"mediaId", 1}, {"nested", {{"b", 1}, {"a", {1, {{"z", 0}, {"y", 0}}}}}}};
  EXPECT_EQ(graphql_body("q", variables),
            R"({"query":"q","variables":{"mediaId":1,"nested":{"a":[1,{"y":0,"z":0}],"b":1},"userId":2}})");
}

TEST(AniListClient, StatusAndBodyCasesGiveTheirKind) {
  // Every case sends the same rate-limit headers, and each failure must still report them. The
  // error keeps the rate limit whatever its kind.
  const std::vector<std::pair<std::string, std::string>> limits = {
      {"X-RateLimit-Limit", "90"}, {"X-RateLimit-Remaining", "0"}, {"Retry-After", "120"}};
  const AniListRateLimit carried{90, 0, 120};
  struct Case {
    const char* name;
    int status;
    std::string body;
    Kind kind;
  };
  // The HTTP status decides first: 401 and 403 are Unauthorized and 404 is Unavailable, whatever
  // the body says. On 200, an error message reading "invalid token" in any letter case, or
  // "Unauthorized." in a later entry, gives Unauthorized. Any other error gives InvalidData even
  // when usable data came with it. An errors value that is null or an object, a repeated data key,
  // and an id that is text, fractional, negative or beyond 64 bits are also InvalidData.
  const std::vector<Case> cases = {
      {"401 with a JSON error body", 401, R"({"errors":[{"message":"Invalid token"}]})", Kind::Unauthorized},
      {"403", 403, "{}", Kind::Unauthorized},
      {"429", 429, R"({"errors":[{"message":"Too Many Requests.","status":429}],"data":null})", Kind::RateLimited},
      {"500", 500, "{}", Kind::Unavailable},
      {"404", 404, R"({"errors":[{"message":"Not Found."}]})", Kind::Unavailable},
      {"not JSON", 200, "<html>", Kind::InvalidData},
      {"trailing data", 200, std::string(kViewerBody) + " x", Kind::InvalidData},
      {"a JSON array", 200, "[]", Kind::InvalidData},
      {"Invalid Token message", 200, R"({"errors":[{"message":"Invalid Token"}],"data":null})", Kind::Unauthorized},
      {"INVALID TOKEN message", 200, R"({"errors":[{"message":"INVALID TOKEN"}]})", Kind::Unauthorized},
      {"unauthorized in a later message", 200,
       R"({"errors":[{"message":"Validation"},{"message":"Unauthorized."}]})", Kind::Unauthorized},
      {"other message with usable data", 200,
       R"({"errors":[{"message":"Internal Server Error"}],"data":{"Viewer":{"id":1,"name":"a"}}})",
       Kind::InvalidData},
      {"error without a message", 200, R"({"errors":[{}]})", Kind::InvalidData},
      {"message null", 200, R"({"errors":[{"message":null}],"data":{"Viewer":{"id":1,"name":"a"}}})",
       Kind::InvalidData},
      {"errors null with usable data", 200, R"({"errors":null,"data":{"Viewer":{"id":1,"name":"a"}}})",
       Kind::InvalidData},
      {"errors an object", 200, R"({"errors":{},"data":{"Viewer":{"id":1,"name":"a"}}})", Kind::InvalidData},
      {"data null", 200, R"({"data":null})", Kind::InvalidData},
      {"no data", 200, R"({"errors":[]})", Kind::InvalidData},
      {"repeated data key", 200, R"({"data":{"Viewer":null},"data":{"Viewer":null}})", Kind::InvalidData},
      {"viewer id as text", 200, R"({"data":{"Viewer":{"id":"1","name":"a"}}})", Kind::InvalidData},
      {"viewer id fraction", 200, R"({"data":{"Viewer":{"id":1.5,"name":"a"}}})", Kind::InvalidData},
      {"viewer id negative", 200, R"({"data":{"Viewer":{"id":-1,"name":"a"}}})", Kind::InvalidData},
      {"viewer id past 64 bits", 200, R"({"data":{"Viewer":{"id":18446744073709551616,"name":"a"}}})",
       Kind::InvalidData},
      {"viewer without name", 200, R"({"data":{"Viewer":{"id":1}}})", Kind::InvalidData},
  };
  for (const auto& c : cases) {
    // A fresh server per case, so each case's scripted response is the only one queued.
    FakeAniListServer server;
    FakeResponse response = ok(c.body, limits);
    response.status = c.status;
    server.script(AniListOperation::Viewer, response);
    auto result = server.client().viewer_for_progress_sync(kToken);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
    EXPECT_EQ(result.error().rate_limit, carried) << c.name;
  }
}

// "extensions" at the top and "avatar" inside Viewer are skipped. An empty errors array does not
// count as an error.
TEST(AniListClient, UnknownTopLevelKeyIsIgnored) {
  FakeAniListServer server;
  server.script(AniListOperation::Viewer,
                ok(R"({"extensions":{"cost":1},"data":{"Viewer":{"id":7,"name":"a","avatar":{}}},"errors":[]})"));
  auto result = server.client().viewer_for_progress_sync(kToken);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->value.id, 7u);
}

// 65536 bytes pass both with a Content-Length and chunked in 4096-byte pieces, and one byte more
// is InvalidData either way. The cap therefore counts body bytes, not framing.
TEST(AniListClient, BodySizeIsCappedAtSixtyFourKibibytes) {
  {
    FakeAniListServer server;
    server.script(AniListOperation::Viewer, ok(padded_viewer(65536)));
    FakeResponse chunked = ok(padded_viewer(65536));
    chunked.chunk_size = 4096;
    server.script(AniListOperation::Viewer, chunked);
    FakeResponse too_long = ok(padded_viewer(65537));
    // too_long is queued before chunk_size is set, so the two 65537-byte responses arrive with a
    // length first and chunked second, matching the messages below.
    server.script(AniListOperation::Viewer, too_long);
    too_long.chunk_size = 4096;
    server.script(AniListOperation::Viewer, too_long);
    auto client = server.client();
    EXPECT_TRUE(client.viewer_for_progress_sync(kToken).ok()) << "65536 bytes with a length";
    EXPECT_TRUE(client.viewer_for_progress_sync(kToken).ok()) << "65536 bytes chunked";
    auto declared = client.viewer_for_progress_sync(kToken);
    ASSERT_FALSE(declared.ok());
    EXPECT_EQ(declared.error().kind, Kind::InvalidData) << "65537 bytes with a length";
    auto grown = client.viewer_for_progress_sync(kToken);
    ASSERT_FALSE(grown.ok());
    EXPECT_EQ(grown.error().kind, Kind::InvalidData) << "65537 bytes chunked";
  }
  {
    // A declared 65537 is refused before the body, even though none follows.
    testing::RawHttpsServer server("HTTP/1.1 200 OK\r\nContent-Length: 65537\r\nX-RateLimit-Limit: 90\r\n\r\n{}",
                                   /*hold_open=*/true, {"graphql.anilist.co"});
    auto http = http::make_client(server.client_options()).value();
    auto result = AniListClient(http, std::string(kAniListGraphQlEndpoint)).viewer_for_progress_sync(kToken);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::InvalidData);
    // The rate limit from headers read before the body was refused still rides on the error.
    EXPECT_EQ(result.error().rate_limit.limit, 90u);
  }
  {
    // The body breaks off midway.
    testing::RawHttpsServer server(
        "HTTP/1.1 200 OK\r\nContent-Length: 200\r\nX-RateLimit-Limit: 90\r\n\r\n{\"data\":{\"Viewer\":",
        /*hold_open=*/false, {"graphql.anilist.co"});
    auto http = http::make_client(server.client_options()).value();
    auto result = AniListClient(http, std::string(kAniListGraphQlEndpoint)).viewer_for_progress_sync(kToken);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::Unavailable);
    EXPECT_EQ(result.error().rate_limit.limit, 90u);
  }
}

TEST(AniListClient, RedirectIsNotFollowedAndTimeoutIsUnavailable) {
  FakeAniListServer server;
  server.script(AniListOperation::Viewer,
                FakeResponse{.status = 302, .headers = {{"Location", "https://graphql.anilist.co/"}}, .body = ""});
  auto redirected = server.client().viewer_for_progress_sync(kToken);
  ASSERT_FALSE(redirected.ok());
  EXPECT_EQ(redirected.error().kind, Kind::Unavailable);
  // Exactly one request arrived, so the Location header was not followed and the 302 itself became
  // Unavailable.
  EXPECT_EQ(server.requests().size(), 1u);

  // The held Viewer answer outlasts the client's 300 ms limit. release() afterwards lets the fake
  // finish its pending work. The error has an empty rate limit because no headers were read.
  server.hold(AniListOperation::Viewer);
  server.script(AniListOperation::Viewer, ok(std::string(kViewerBody)));
  auto timed_out = server.client(std::chrono::milliseconds(300)).viewer_for_progress_sync(kToken);
  server.release();
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error(), (AniListRequestError{Kind::Unavailable, {}}));
}

TEST(AniListClient, NoServerIsUnavailableWithoutRateLimit) {
  // local_routes points the AniList host at a destination where no server answers. The connection
  // failure reads as Unavailable with no rate limit.
  auto http = http::make_client(http::ClientOptions{.total_timeout = std::chrono::seconds(2),
                                                    .local_routes = {{"graphql.anilist.co", 443, 1}}});
  auto result = AniListClient(http.value(), std::string(kAniListGraphQlEndpoint)).viewer_for_progress_sync(kToken);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), (AniListRequestError{Kind::Unavailable, {}}));
}

// The fake answers only documents it recognizes. An unknown query gets 400, the client reports it
// as Unavailable, and no Viewer script is consumed.
TEST(AniListClient, UnknownDocumentGets400FromTheFake) {
  FakeAniListServer server;
  auto result = server.client().graphql<schema::ViewerData>(std::nullopt, "query Other { Viewer { id } }",
                                                            OJson::object());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, Kind::Unavailable);
  EXPECT_EQ(server.count(AniListOperation::Viewer), 0u);
}

// Retry-After accepts digits with an optional leading '+', across the full 64-bit range. Limit and
// remaining must also fit 32 bits. For example, "4294967296" is a valid delay but no limit.
// Spaces, an empty value, a lone sign, negatives, fractions, HTTP dates, DEL and a full-width
// digit all give nothing.
TEST(AniListClient, RateLimitHeaders) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> retry_after;
    std::optional<std::uint32_t> as_u32;
  };
  const std::vector<Case> cases = {
      {"120", 120, 120},
      {"+30", 30, 30},
      {"0", 0, 0},
      {"30 ", std::nullopt, std::nullopt},
      {" 30", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt, std::nullopt},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", 4294967296u, std::nullopt},
      {"9223372036854775808", 9223372036854775808u, std::nullopt},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max(), std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"3\x7f", std::nullopt, std::nullopt},
      {"\xef\xbc\x93", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Names match regardless of case. The later "retry-after: 5" never replaces the first
    // Retry-After, even when the first is unreadable: for "" the expected delay stays empty rather
    // than 5.
    std::vector<http::Header> headers = {
        {"Retry-After", c.value}, {"retry-after", "5"}, {"x-ratelimit-limit", c.value}, {"X-RateLimit-Remaining", c.value}};
    auto limit = rate_limit_from_headers(headers);
    EXPECT_EQ(limit.retry_after_seconds, c.retry_after) << c.value;
    EXPECT_EQ(limit.limit, c.as_u32) << c.value;
    EXPECT_EQ(limit.remaining, c.as_u32) << c.value;
  }
  // With no headers, every field is empty.
  EXPECT_EQ(rate_limit_from_headers({}), AniListRateLimit{});
}

TEST(AniListClient, RetryAfterArrivesOverTheWire) {
  FakeAniListServer server;
  FakeResponse limited{.status = 429, .headers = {{"Retry-After", "+30"}, {"X-RateLimit-Remaining", "0"}},
                       .body = "{}"};
  server.script(AniListOperation::Viewer, limited);
  auto result = server.client().viewer_for_progress_sync(kToken);
  ASSERT_FALSE(result.ok());
  // No limit header was sent, so the limit is empty while remaining is 0 and the "+30" delay
  // arrives as 30.
  EXPECT_EQ(result.error(), (AniListRequestError{Kind::RateLimited, {std::nullopt, 0, 30}}));
}

// Lengths from 32 to 4096 bytes are accepted. A space, a control byte (NUL, tab, newline, VT,
// SOH), DEL or a non-ASCII byte rejects the token, while '~' and the punctuation of a JWT pass.
TEST(AniListClient, AccessTokenRule) {
  struct Case {
    std::string token;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {std::string(31, 'a'), false},
      {std::string(32, 'a'), true},
      {std::string(4096, '~'), true},
      {std::string(4097, 'a'), false},
      {"eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.eyJhdWQiOiIxIn0.sig-_+/=", true},
      {std::string(20, 'a') + " " + std::string(20, 'a'), false},
      {std::string(40, 'a') + "\n", false},
      {"\t" + std::string(40, 'a'), false},
      {std::string(20, 'a') + "\xc3\xa9" + std::string(20, 'a'), false},
      {std::string(20, 'a') + std::string(1, '\0') + std::string(20, 'a'), false},
      {std::string(20, 'a') + "\x0b" + std::string(20, 'a'), false},
      {std::string(20, 'a') + "\x01" + std::string(20, 'a'), false},
      {std::string(20, 'a') + "\x7f" + std::string(20, 'a'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_access_token(c.token).ok(), c.accepted) << c.token.size();
    if (!c.accepted) {
      EXPECT_EQ(validate_access_token(c.token).error().variant(), AppError::InvalidToken);
    }
  }
  // Rejected tokens fail with InvalidToken and no rate limit, through both
  // viewer_for_progress_sync and raw graphql. The empty request list shows validation runs before
  // anything is sent.
  FakeAniListServer server;
  auto client = server.client();
  for (const auto& c : cases) {
    if (c.accepted) continue;
    auto viewer = client.viewer_for_progress_sync(c.token);
    ASSERT_FALSE(viewer.ok());
    EXPECT_EQ(viewer.error(), (AniListRequestError{Kind::InvalidToken, {}}));
    auto raw = client.graphql<schema::ViewerData>(c.token, documents::kViewer, OJson::object());
    ASSERT_FALSE(raw.ok());
    EXPECT_EQ(raw.error().kind, Kind::InvalidToken);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(AniListClient, MediaIdRule) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> id;
  };
  // anilist_id accepts only canonical decimal text from 1 to 2147483647. A sign, a leading zero,
  // spaces, letters, zero or any value past 2147483647 is refused.
  const std::vector<Case> cases = {
      {"1", 1},       {"154587", 154587}, {"2147483647", 2147483647u}, {"0", std::nullopt},
      {"2147483648", std::nullopt},       {"+5", std::nullopt},        {"05", std::nullopt},
      {"5a", std::nullopt},               {"-", std::nullopt},         {"-5", std::nullopt},
      {" 5", std::nullopt},               {"5 ", std::nullopt},        {"99999999999", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    auto id = anilist_id(media(c.text));
    if (c.id) {
      ASSERT_TRUE(id.ok()) << c.text;
      EXPECT_EQ(*id, *c.id);
    } else {
      ASSERT_FALSE(id.ok()) << c.text;
      EXPECT_EQ(id.error(), AniListRequestError::invalid_data()) << c.text;
    }
  }
  // ProviderMediaId itself only needs 1 to 128 bytes with no tab or DEL, so it admits texts
  // anilist_id later refuses.
  EXPECT_FALSE(anime::ProviderMediaId::create("").ok());
  EXPECT_FALSE(anime::ProviderMediaId::create(std::string(129, '1')).ok());
  EXPECT_TRUE(anime::ProviderMediaId::create(std::string(128, '1')).ok());
  EXPECT_FALSE(anime::ProviderMediaId::create("12\t3").ok());
  EXPECT_FALSE(anime::ProviderMediaId::create("12\x7f").ok());

  FakeAniListServer server;
  auto client = server.client();
  // Out-of-rule ids fail locally with invalid_data for both detail and character lookups, and no
  // request reaches the server.
  for (const char* text : {"0", "05", "2147483648"}) {
    auto details = client.media_details_by_id(media(text));
    ASSERT_FALSE(details.ok());
    EXPECT_EQ(details.error(), AniListRequestError::invalid_data());
    auto characters = client.characters_by_media_id(media(text), 1, 12);
    ASSERT_FALSE(characters.ok());
    EXPECT_EQ(characters.error(), AniListRequestError::invalid_data());
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(AniListClient, DocumentsHaveTheirExactLengths) {
  // Pinned lengths make any edit to a document's text visible here. The fake server answers only
  // documents it recognizes, so the two must change together.
  EXPECT_EQ(documents::kViewer.size(), 40u);
  EXPECT_EQ(documents::kAnimeSearch.size(), 290u);
  EXPECT_EQ(documents::kAnimeDetails.size(), 285u);
  EXPECT_EQ(documents::kAnimeCharacters.size(), 366u);
  EXPECT_EQ(documents::kAnimeListState.size(), 284u);
  EXPECT_EQ(documents::kSaveAnimeProgress.size(), 335u);
  // Every document except kViewer starts with a newline and ends with "}\n".
  for (auto document : {documents::kAnimeSearch, documents::kAnimeDetails, documents::kAnimeCharacters,
                        documents::kAnimeListState, documents::kSaveAnimeProgress}) {
    EXPECT_TRUE(document.starts_with("\n"));
    EXPECT_TRUE(document.ends_with("}\n"));
  }
}

TEST(AniListClient, ViewerChecks) {
  struct Case {
    const char* name;
    OJson viewer;
    bool accepted;
  };
  // An id of 0 is refused. So are names that are empty or only whitespace, including ideographic
  // spaces, and names over 100 bytes. The 100-byte name with outer spaces passes and comes back
  // unchanged, so the length counts raw bytes and nothing is trimmed. A null Viewer is refused
  // too.
  const std::vector<Case> cases = {
      {"id 0", {{"id", 0}, {"name", "a"}}, false},
      {"three spaces", {{"id", 1}, {"name", "   "}}, false},
      {"empty name", {{"id", 1}, {"name", ""}}, false},
      {"ideographic spaces", {{"id", 1}, {"name", "\u3000\u3000"}}, false},
      {"tab and line feed", {{"id", 1}, {"name", "\t\n"}}, false},
      {"101 bytes", {{"id", 1}, {"name", std::string(101, 'n')}}, false},
      {"100 bytes, untrimmed", {{"id", 1}, {"name", " " + std::string(98, 'n') + " "}}, true},
      {"viewer null", nullptr, false},
  };
  for (const auto& c : cases) {
    FakeAniListServer server;
    server.script(AniListOperation::Viewer,
                  ok(OJson{{"data", {{"Viewer", c.viewer}}}}.dump(), {{"X-RateLimit-Limit", "90"}}));
    auto result = server.client().viewer_for_progress_sync(kToken);
    ASSERT_EQ(result.ok(), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(result->value.name, c.viewer["name"].get<std::string>());
      EXPECT_EQ(result->rate_limit.limit, 90u);
    } else {
      EXPECT_EQ(result.error(), AniListRequestError::invalid_data()) << c.name;
    }
  }
}

TEST(AniListClient, KindsBecomeTheirApplicationErrors) {
  EXPECT_EQ(to_app_error({Kind::InvalidToken, {}}).text(), "invalid token");
  EXPECT_EQ(to_app_error({Kind::Unauthorized, {}}).text(), "AniList authorization failed");
  EXPECT_EQ(to_app_error({Kind::RateLimited, {}}).text(), "AniList rate limited the request");
  EXPECT_EQ(to_app_error({Kind::Unavailable, {}}).text(), "AniList unavailable");
  // InvalidData reads as the generic provider text rather than an AniList-specific sentence.
  EXPECT_EQ(to_app_error({Kind::InvalidData, {}}).text(), "provider unavailable");
}

}  // namespace
}  // namespace yarno::integrations::anilist
