/*
 * Tests how AniList media answers become app records. Each JSON node is dumped, read back by
 * json::parse_strict and decoded into MediaNode or SearchData. It is then converted by
 * media_details_from_node or search_media, either of which can refuse it with an InvalidData
 * error. frieren() is the base answer: table tests copy it, apply one edit, and check whether
 * conversion accepts it and what comes out. The field helpers media_genres, media_description,
 * normalize_media_text and anilist_cover_image_url are also tested alone. Each bound (length,
 * count, numeric range, URL shape) is pinned by a case just inside and a case just outside it.
 */
#include "integrations/anilist/schema/media.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/json.hpp"
#include "integrations/anilist/cover_image_host.hpp"

namespace yarno::integrations::anilist::schema {
namespace {

using OJson = nlohmann::ordered_json;

// The details answer AniList gives for Frieren, as the details document asks for it.
OJson frieren() {
  // The description holds <br> tags and a newline, and both cover sizes are filled. That lets the
  // success test check tag stripping and which cover is chosen.
  return OJson::parse(R"json({
    "id": 154587,
    "title": {"romaji": "Sousou no Frieren", "english": "Frieren: Beyond Journey’s End", "native": "葬送のフリーレン"},
    "format": "TV",
    "episodes": 28,
    "description": "The adventure is over but life goes on for an elf mage just beginning to learn what living is all about.<br><br>\nElf mage Frieren and her courageous fellow adventurers have defeated the Demon King.<br><br>\n(Source: Crunchyroll)",
    "genres": ["Adventure", "Drama", "Fantasy"],
    "averageScore": 91,
    "seasonYear": 2023,
    "duration": 24,
    "status": "FINISHED",
    "isAdult": false,
    "coverImage": {
      "large": "https://s4.anilist.co/file/anilistcdn/media/anime/cover/medium/bx154587-n1fmjRv4JQUd.jpg",
      "medium": "https://s4.anilist.co/file/anilistcdn/media/anime/cover/small/bx154587-n1fmjRv4JQUd.jpg"
    }
  })json");
}

// Dumping and re-reading the ordered_json puts each edited node through json::parse_strict before
// MediaNode::decode sees it. That is the strict reader whose refusal of repeated keys is tested
// below.
Decoded<MediaNode> decode_node(const OJson& value) {
  auto parsed = json::parse_strict(value.dump());
  // A parse failure is passed up unchanged as the decode result.
  if (!parsed.ok()) return fail(parsed.error());
  return MediaNode::decode(*parsed);
}

// With no expected id, false and 0 are passed. The FieldRules rows convert this way and are
// accepted whatever their id. With an expected id, the node's id must equal it, as
// ExpectedIdMustMatch shows.
Checked<anime::MediaDetails> convert(const OJson& value, std::optional<std::uint64_t> expected = std::nullopt) {
  auto node = decode_node(value);
  // A node that does not decode becomes an InvalidData-kind error here. So callers get that kind
  // whether decoding or conversion refused the edit.
  if (!node.ok()) return fail(AniListRequestError{AniListRequestErrorKind::InvalidData, {{1}, {}, {}}});
  // has_value() tells the converter whether to compare ids. value_or(0) only fills the id slot
  // when there is nothing to compare.
  return media_details_from_node(std::move(node).value(), expected.has_value(), expected.value_or(0));
}

// Traces the base answer through the converter. The english title wins over romaji as primary, and
// the numeric id becomes the text 154587. FINISHED becomes Finished, and the large cover is chosen
// over the medium one.
TEST(AniListMediaRecords, RealDetailsAnswerConverts) {
  auto details = convert(frieren(), 154587);
  ASSERT_TRUE(details.ok());
  EXPECT_EQ(details->provider_media_id, "154587");
  EXPECT_EQ(details->title.primary, "Frieren: Beyond Journey’s End");
  EXPECT_EQ(details->title.native, "葬送のフリーレン");
  EXPECT_EQ(details->format, anime::MediaFormat::tv);
  EXPECT_EQ(details->episode_count, 28u);
  // Each <br><br> plus newline in the source collapses to a single space, so the three sentences
  // join into one line.
  EXPECT_EQ(details->description,
            "The adventure is over but life goes on for an elf mage just beginning to learn what living is all "
            "about. Elf mage Frieren and her courageous fellow adventurers have defeated the Demon King. "
            "(Source: Crunchyroll)");
  EXPECT_EQ(details->genres, (std::vector<std::string>{"Adventure", "Drama", "Fantasy"}));
  EXPECT_EQ(details->average_score, 91u);
  EXPECT_EQ(details->season_year, 2023u);
  EXPECT_EQ(details->duration_minutes, 24u);
  EXPECT_EQ(details->status, "Finished");
  ASSERT_TRUE(details->cover_image_url);
  EXPECT_EQ(details->cover_image_url->text(),
            "https://s4.anilist.co/file/anilistcdn/media/anime/cover/medium/bx154587-n1fmjRv4JQUd.jpg");
}

// Each row copies frieren(), applies one edit and converts without an expected id. The rows set
// these bounds: id 1 to 2147483647, episodes 1 to 100000, averageScore up to 100, seasonYear 1900
// to 2100, duration 1 to 600. isAdult must be present and false. An unknown or lower-case format
// becomes MediaFormat::none instead of refusing the node. A status must be one of the listed
// upper-case words, and AIRING is refused here.
TEST(AniListMediaRecords, FieldRules) {
  using Edit = std::function<void(OJson&)>;
  struct Case {
    const char* name;
    Edit edit;
    bool accepted;
    // Runs only for accepted rows, to inspect the converted record. It defaults to nullptr for
    // rows that only check acceptance.
    std::function<void(const anime::MediaDetails&)> check = nullptr;
  };
  // Title rows: an english title that is empty or only spaces refuses the node instead of falling
  // back. A null english falls back to romaji, and a lone native title becomes primary. A padded
  // english title is trimmed.
  const std::vector<Case> cases = {
      {"isAdult true", [](OJson& n) { n["isAdult"] = true; }, false},
      {"isAdult null", [](OJson& n) { n["isAdult"] = nullptr; }, false},
      {"isAdult missing", [](OJson& n) { n.erase("isAdult"); }, false},
      {"id 1", [](OJson& n) { n["id"] = 1; }, true},
      {"id 2147483647", [](OJson& n) { n["id"] = 2147483647; }, true},
      {"id 0", [](OJson& n) { n["id"] = 0; }, false},
      {"id 2147483648", [](OJson& n) { n["id"] = 2147483648u; }, false},
      {"id missing", [](OJson& n) { n.erase("id"); }, false},
      {"title missing", [](OJson& n) { n.erase("title"); }, false},
      {"all titles null", [](OJson& n) { n["title"] = {{"romaji", nullptr}, {"english", nullptr}, {"native", nullptr}}; },
       false},
      {"english empty", [](OJson& n) { n["title"]["english"] = ""; }, false},
      {"english spaces", [](OJson& n) { n["title"]["english"] = "   "; }, false},
      {"english absent: romaji",
       [](OJson& n) { n["title"]["english"] = nullptr; }, true,
       [](const anime::MediaDetails& d) { EXPECT_EQ(d.title.primary, "Sousou no Frieren"); }},
      {"english trimmed", [](OJson& n) { n["title"]["english"] = "  Frieren  "; }, true,
       [](const anime::MediaDetails& d) { EXPECT_EQ(d.title.primary, "Frieren"); }},
      {"only native", [](OJson& n) { n["title"] = {{"native", "葬送のフリーレン"}}; }, true,
       [](const anime::MediaDetails& d) { EXPECT_EQ(d.title.primary, "葬送のフリーレン"); }},
      {"episodes 0", [](OJson& n) { n["episodes"] = 0; }, false},
      {"episodes 100000", [](OJson& n) { n["episodes"] = 100000; }, true},
      {"episodes 100001", [](OJson& n) { n["episodes"] = 100001; }, false},
      {"episodes missing", [](OJson& n) { n.erase("episodes"); }, true,
       [](const anime::MediaDetails& d) { EXPECT_FALSE(d.episode_count); }},
      {"score 100", [](OJson& n) { n["averageScore"] = 100; }, true},
      {"score 101", [](OJson& n) { n["averageScore"] = 101; }, false},
      {"year 1900", [](OJson& n) { n["seasonYear"] = 1900; }, true},
      {"year 2100", [](OJson& n) { n["seasonYear"] = 2100; }, true},
      {"year 1899", [](OJson& n) { n["seasonYear"] = 1899; }, false},
      {"year 2101", [](OJson& n) { n["seasonYear"] = 2101; }, false},
      {"duration 0", [](OJson& n) { n["duration"] = 0; }, false},
      {"duration 600", [](OJson& n) { n["duration"] = 600; }, true},
      {"duration 601", [](OJson& n) { n["duration"] = 601; }, false},
      {"format MANGA", [](OJson& n) { n["format"] = "MANGA"; }, true,
       [](const anime::MediaDetails& d) { EXPECT_EQ(d.format, anime::MediaFormat::none); }},
      {"format tv", [](OJson& n) { n["format"] = "tv"; }, true,
       [](const anime::MediaDetails& d) { EXPECT_EQ(d.format, anime::MediaFormat::none); }},
      {"format empty", [](OJson& n) { n["format"] = ""; }, true},
      {"format TV_SHORT", [](OJson& n) { n["format"] = "TV_SHORT"; }, true,
       [](const anime::MediaDetails& d) { EXPECT_EQ(d.format, anime::MediaFormat::tv_short); }},
      {"status finished lower", [](OJson& n) { n["status"] = "finished"; }, false},
      {"status unknown", [](OJson& n) { n["status"] = "AIRING"; }, false},
      {"status missing", [](OJson& n) { n.erase("status"); }, true,
       [](const anime::MediaDetails& d) { EXPECT_FALSE(d.status); }},
      {"status NOT_YET_RELEASED", [](OJson& n) { n["status"] = "NOT_YET_RELEASED"; }, true,
       [](const anime::MediaDetails& d) { EXPECT_EQ(d.status, "Not yet released"); }},
      {"status HIATUS", [](OJson& n) { n["status"] = "HIATUS"; }, true,
       [](const anime::MediaDetails& d) { EXPECT_EQ(d.status, "Hiatus"); }},
      {"unknown key", [](OJson& n) { n["bannerImage"] = {{"x", {1, 2}}}; }, true},
  };
  // Each row starts from a fresh copy of the base answer, so no edit carries over to the next row.
  for (const auto& c : cases) {
    OJson node = frieren();
    c.edit(node);
    auto details = convert(node);
    // The streamed row name identifies which row broke, and ASSERT stops the loop there.
    ASSERT_EQ(details.ok(), c.accepted) << c.name;
    // Every refusal, whichever field caused it, must equal the one invalid_data() value.
    if (!c.accepted) EXPECT_EQ(details.error(), AniListRequestError::invalid_data()) << c.name;
    if (c.accepted && c.check) c.check(*details);
  }
}

// 52991 differs from the answer's 154587, so an otherwise valid node is refused with
// invalid_data().
TEST(AniListMediaRecords, ExpectedIdMustMatch) {
  EXPECT_TRUE(convert(frieren(), 154587).ok());
  auto other = convert(frieren(), 52991);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), AniListRequestError::invalid_data());
}

// These bodies are well-formed JSON, so parse_strict accepts them, and MediaNode::decode must
// refuse them for carrying the wrong JSON kind. The cases are: a negative, fractional or text id;
// an episodes value of 4294967296, one past the largest unsigned 32-bit value; a text title or
// genres; a number for isAdult; and a number for a cover URL. Values that decode but break a
// range, such as episodes 100001, are left to conversion.
TEST(AniListMediaRecords, WrongKindsAndRepeatedKeysAreUndecodable) {
  for (const char* text : {R"({"id":-1})", R"({"id":1.5})", R"({"id":"1"})", R"({"episodes":4294967296})",
                           R"({"title":"Frieren"})", R"({"genres":"Drama"})", R"({"isAdult":0})",
                           R"({"coverImage":{"large":1}})"}) {
    auto parsed = json::parse_strict(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_FALSE(MediaNode::decode(*parsed).ok()) << text;
  }
  // A repeated key is refused by the reader itself, before any decoding.
  EXPECT_FALSE(json::parse_strict(R"({"id":1,"id":2})").ok());
}

// media_genres keeps order, collapses inner runs of white space to one space, and trims. It allows
// 40 characters per entry and 8 entries. A ninth entry, a null, a blank, a control character, 41
// characters or a duplicate refuses the whole list. The duplicate check treats Drama and DRAMA as
// the same but Ä and ä as different.
TEST(AniListMediaRecords, GenreRule) {
  using Genres = std::optional<std::vector<std::optional<std::string>>>;
  auto genres = [](std::vector<std::optional<std::string>> list) { return Genres(std::move(list)); };
  // An absent list is accepted as an empty one.
  EXPECT_EQ(media_genres(std::nullopt).value(), std::vector<std::string>{});
  EXPECT_EQ(media_genres(genres({" Slice \t of   Life "})).value(), std::vector<std::string>{"Slice of Life"});
  EXPECT_EQ(media_genres(genres({std::string(40, 'g')})).value(), std::vector<std::string>{std::string(40, 'g')});
  EXPECT_EQ(media_genres(genres({"Sci-Fi", "Mecha"})).value(), (std::vector<std::string>{"Sci-Fi", "Mecha"}));
  EXPECT_EQ(media_genres(genres({"Ä", "ä"})).value(), (std::vector<std::string>{"Ä", "ä"}));
  std::vector<std::optional<std::string>> eight, nine;
  // Indexes 0 to 7 go to eight and 8 goes to nine. The insert then prepends eight, so nine holds
  // Genre 0 to Genre 8, nine distinct names.
  for (int i = 0; i < 9; ++i) (i < 8 ? eight : nine).push_back("Genre " + std::to_string(i));
  nine.insert(nine.begin(), eight.begin(), eight.end());
  EXPECT_TRUE(media_genres(genres(eight)).ok());
  for (const auto& bad : {genres(nine), genres({"Drama", "DRAMA"}), genres({"Drama", std::nullopt}),
                          genres({"   "}), genres({std::string(41, 'g')}), genres({"Dra\x01ma"})}) {
    auto result = media_genres(bad);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), AniListRequestError::invalid_data());
  }
  // Nine entries fail before any entry is read, even a null one.
  std::vector<std::optional<std::string>> nulls(9);
  EXPECT_FALSE(media_genres(genres(nulls)).ok());
}

// media_description leaves a space where each tag was, collapses white space and trims. Entities
// such as &amp; and a lone > are kept as written. An unclosed < drops the rest of the text, as
// with kept <b unclosed. A control character inside a tag goes with the tag, but one in plain text
// refuses the description. Text that is empty after stripping, including ideographic spaces, gives
// no description. 1200 characters pass and 1201 refuse.
TEST(AniListMediaRecords, DescriptionRule) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;  // nullopt with `accepted`: no description
    bool accepted = true;
  };
  const std::vector<Case> cases = {
      {"First line.<br>Second line.", "First line. Second line."},
      {"a > b", "a > b"},
      {"Tom &amp; Jerry", "Tom &amp; Jerry"},
      {"before<i>after</i>", "before after"},
      {"kept <b unclosed and dropped", "kept"},
      {"<br><br>", std::nullopt},
      {"bell\x07 here", std::nullopt, false},
      {"bell<span \x07>here", "bell here"},
      {"a<<b>c", "a c"},
      {std::string(1200, 'x'), std::string(1200, 'x')},
      {std::string(1201, 'x'), std::nullopt, false},
      {"  \u3000 ", std::nullopt},
  };
  // An absent description is accepted and stays absent.
  EXPECT_EQ(media_description(std::nullopt).value(), std::nullopt);
  for (const auto& c : cases) {
    auto result = media_description(c.text);
    ASSERT_EQ(result.ok(), c.accepted) << c.text;
    if (c.accepted) EXPECT_EQ(*result, c.expected) << c.text;
  }
}

// Runs of white space, including no-break and ideographic spaces and CR LF, collapse to one space.
// The limit counts characters, not bytes: three kana, nine bytes, fit a limit of 3, and four do
// not. The C1 control U+0085, DEL and bytes that are not UTF-8 refuse the text.
TEST(AniListMediaRecords, NormalizeText) {
  EXPECT_EQ(normalize_media_text("a\u00a0\u3000b\r\n c", 10).value(), "a b c");
  EXPECT_EQ(normalize_media_text("あいう", 3).value(), "あいう");
  EXPECT_FALSE(normalize_media_text("あいうえ", 3).ok());
  EXPECT_FALSE(normalize_media_text("a\u0085b", 10).ok());
  EXPECT_FALSE(normalize_media_text("a\x7f", 10).ok());
  EXPECT_FALSE(normalize_media_text("\xff", 10).ok());
}

TEST(AniListMediaRecords, CoverRule) {
  const std::string good = "https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx21-tXMN3Y20PIL9.jpg";
  const std::string medium = "https://s4.anilist.co/file/anilistcdn/media/anime/cover/medium/bx21-tXMN3Y20PIL9.jpg";
  struct Case {
    const char* name;
    std::optional<CoverImageNode> cover;
    bool accepted;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, true, std::nullopt},
      {"large", CoverImageNode{good, medium}, true, good},
      {"medium", CoverImageNode{std::nullopt, medium}, true, medium},
      {"both absent", CoverImageNode{}, true, std::nullopt},
      {"bad large, good medium", CoverImageNode{"http://s4.anilist.co/a.jpg", medium}, false, std::nullopt},
      {"other host", CoverImageNode{"https://img.example.test/a.jpg", {}}, false, std::nullopt},
      {"http", CoverImageNode{"http://s4.anilist.co/a.jpg", {}}, false, std::nullopt},
      {"query", CoverImageNode{good + "?x=1", {}}, false, std::nullopt},
      {"fragment", CoverImageNode{good + "#top", {}}, false, std::nullopt},
      {"user", CoverImageNode{"https://me@s4.anilist.co/a.jpg", {}}, false, std::nullopt},
      {"513 bytes", CoverImageNode{"https://s4.anilist.co/" + std::string(491, 'a'), {}}, false, std::nullopt},
      {"512 bytes", CoverImageNode{"https://s4.anilist.co/" + std::string(490, 'a'), {}}, true,
       "https://s4.anilist.co/" + std::string(490, 'a')},
      {"port", CoverImageNode{"https://s4.anilist.co:443/a.jpg", {}}, true, "https://s4.anilist.co:443/a.jpg"},
  };
  for (const auto& c : cases) {
    auto result = anilist_cover_image_url(c.cover);
    ASSERT_EQ(result.ok(), c.accepted) << c.name;
    // A refused row has no value to inspect.
    if (!c.accepted) continue;
    // Accepted can still mean no URL, as in the absent and both-absent rows.
    ASSERT_EQ(result->has_value(), c.expected.has_value()) << c.name;
    if (c.expected) EXPECT_EQ((*result)->text(), *c.expected) << c.name;
  }
}

// A small entry that search conversion accepts. It has only a romaji title, a large cover named
// after the id, and isAdult false.
OJson search_entry(std::uint64_t id, std::string romaji) {
  return {{"id", id},
          {"title", {{"romaji", romaji}, {"english", nullptr}, {"native", nullptr}}},
          {"format", "TV"},
          {"episodes", 12},
          {"isAdult", false},
          {"coverImage", {{"large", "https://s4.anilist.co/file/anilistcdn/media/anime/cover/medium/bx" +
                                        std::to_string(id) + ".jpg"},
                          {"medium", nullptr}}}};
}

// A decode failure becomes an Unavailable-kind error, not InvalidData. The refused pages below all
// expect invalid_data(), so they must get past SearchData::decode and be refused by search_media.
Checked<std::vector<anime::MediaCandidate>> search(const OJson& data) {
  auto parsed = json::parse_strict(data.dump());
  auto decoded = SearchData::decode(*parsed);
  if (!decoded.ok()) return fail(AniListRequestError{AniListRequestErrorKind::Unavailable, {}});
  return search_media(std::move(decoded).value());
}

// search_media keeps answer order and takes up to 20 entries. These refuse the whole page: 21
// entries, a null entry, an adult entry, a repeated id, and a missing or null Page or media.
TEST(AniListMediaRecords, SearchConversion) {
  OJson twenty = OJson::array();
  for (std::uint64_t i = 1; i <= 20; ++i) twenty.push_back(search_entry(1000 + i, "Title " + std::to_string(i)));
  auto candidates = search({{"Page", {{"media", twenty}}}});
  ASSERT_TRUE(candidates.ok());
  ASSERT_EQ(candidates->size(), 20u);
  EXPECT_EQ((*candidates)[0].provider_media_id, "1001");
  EXPECT_EQ((*candidates)[19].title.primary, "Title 20");
  EXPECT_EQ((*candidates)[0].episode_count, 12u);
  EXPECT_EQ((*candidates)[0].format, anime::MediaFormat::tv);
  EXPECT_TRUE((*candidates)[0].cover_image_url);

  // An empty media list is a valid answer with no candidates.
  EXPECT_TRUE(search({{"Page", {{"media", OJson::array()}}}})->empty());

  OJson twenty_one = twenty;
  twenty_one.push_back(search_entry(2000, "Extra"));
  OJson with_null = twenty;
  with_null[3] = nullptr;
  OJson with_invalid = twenty;
  with_invalid[5]["isAdult"] = true;
  OJson with_repeat = twenty;
  // Entry 7 takes entry 0's id 1001, which makes the repeat.
  with_repeat[7]["id"] = 1001;
  for (const auto& data : {OJson{{"Page", nullptr}}, OJson::object(), OJson{{"Page", {{"media", nullptr}}}},
                           OJson{{"Page", OJson::object()}}, OJson{{"Page", {{"media", twenty_one}}}},
                           OJson{{"Page", {{"media", with_null}}}}, OJson{{"Page", {{"media", with_invalid}}}},
                           OJson{{"Page", {{"media", with_repeat}}}}}) {
    auto result = search(data);
    // The dump is cut to 80 characters to keep failure messages short.
    ASSERT_FALSE(result.ok()) << data.dump().substr(0, 80);
    EXPECT_EQ(result.error(), AniListRequestError::invalid_data());
  }
}

}  // namespace
}  // namespace yarno::integrations::anilist::schema
