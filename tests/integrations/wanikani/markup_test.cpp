#include <gtest/gtest.h>

#include "integrations/wanikani/provider/markup.hpp"
#include "integrations/wanikani/fixtures.hpp"

namespace yarno::integrations::wanikani::provider {
namespace {

std::string segments_of(const std::string& input) {
  Json value = input;
  testing::CapturedLines captured;
  auto segments = mnemonic_segments_value("id=1 type=kanji", "meaning_mnemonic", &value, captured.sink());
  EXPECT_TRUE(segments.ok()) << input;
  EXPECT_TRUE(captured.lines.empty()) << input;
  return segments.ok() ? json::write(segments_json(*segments)) : "refused";
}

TEST(WaniKaniMarkupTest, ScansTagsIntoSegmentsOfTheInnermostKind) {
  struct Case {
    std::string input;
    std::string json;
  };
  const Case cases[] = {
      {"The <radical>Ground</radical> is <kanji>big</kanji>.",
       R"([{"kind":"text","text":"The "},{"kind":"radical","text":"Ground"},{"kind":"text","text":" is "},)"
       R"({"kind":"kanji","text":"big"},{"kind":"text","text":"."}])"},
      {"<reading><ja>よむ</ja></reading>", R"([{"kind":"ja","text":"よむ"}])"},
      {"<b>bold</b>", R"([{"kind":"text","text":"<b>bold</b>"}])"},
      {"<Kanji>x</Kanji>", R"([{"kind":"text","text":"<Kanji>x</Kanji>"}])"},
      {"<kanji>A</radical>B</kanji>", R"([{"kind":"kanji","text":"A</radical>B"}])"},
      {"<kanji>unclosed", R"([{"kind":"kanji","text":"unclosed"}])"},
      {"a<kanji", R"([{"kind":"text","text":"a<kanji"}])"},
      {"a <ab<kanji>x", R"([{"kind":"text","text":"a <ab<kanji>x"}])"},
      {"<>x</>", R"([{"kind":"text","text":"<>x</>"}])"},
      {"<" + std::string(33, 'a') + ">x", R"([{"kind":"text","text":"<)" + std::string(33, 'a') + R"(>x"}])"},
      {"<" + std::string(32, 'a') + ">x", R"([{"kind":"text","text":"<)" + std::string(32, 'a') + R"(>x"}])"},
      // A tag name past 32 bytes is text; the scan resumes right after the character that
      // overflowed, so a tag after it still opens.
      {"<" + std::string(33, 'a') + "<kanji>x</kanji>",
       R"([{"kind":"text","text":"<)" + std::string(33, 'a') + R"("},{"kind":"kanji","text":"x"}])"},
      {"  a \n\n b  ", R"([{"kind":"text","text":"a b"}])"},
      {"<kanji> </kanji>", "[]"},
      {"<kanji>A</kanji> <kanji>B</kanji>",
       R"([{"kind":"kanji","text":"A"},{"kind":"text","text":" "},{"kind":"kanji","text":"B"}])"},
      {"<kanji>A </kanji><kanji>B</kanji>", R"([{"kind":"kanji","text":"A B"}])"},
      {"one\u3000two\u00a0three\r\nfour", R"([{"kind":"text","text":"one two three four"}])"},
      {"salt &amp; pepper", R"([{"kind":"text","text":"salt &amp; pepper"}])"},
      {"<meaning>m</meaning><vocabulary>v</vocabulary>",
       R"([{"kind":"meaning","text":"m"},{"kind":"vocabulary","text":"v"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(segments_of(c.input), c.json) << c.input;
}

TEST(WaniKaniMarkupTest, TagNameOverflowCountsUtf8Bytes) {
  // Eleven three-byte characters are 33 bytes: past the limit, so the "<" is text.
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "あ";
  EXPECT_EQ(segments_of("<" + eleven + ">"), R"([{"kind":"text","text":"<)" + eleven + R"(>"}])");
}

TEST(WaniKaniMarkupTest, AbsentNullAndEmptyGiveNoSegments) {
  testing::CapturedLines captured;
  Json null_value = nullptr;
  Json empty = "";
  EXPECT_TRUE(mnemonic_segments_value("c", "meaning_hint", nullptr, captured.sink())->empty());
  EXPECT_TRUE(mnemonic_segments_value("c", "meaning_hint", &null_value, captured.sink())->empty());
  auto none = mnemonic_segments_value("c", "meaning_hint", &empty, captured.sink());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(*segments_to_plain(*none), "");
  EXPECT_TRUE(captured.lines.empty());
}

TEST(WaniKaniMarkupTest, RefusalsWriteOneLineWithTheReason) {
  const std::string prefix = "Yarno WaniKani sync rejected provider data: subject: id=7 type=kanji field=reading_hint reason=";
  struct Case {
    const char* name;
    Json value;
    std::string reason;
  };
  const Case cases[] = {
      {"number", 5, "expected string or null got number"},
      {"bool", true, "expected string or null got bool"},
      {"array", Json::array(), "expected string or null got array"},
      {"object", Json::object(), "expected string or null got object"},
      {"too long", std::string(8193, 'a'), "too long chars=8193 limit=8192"},
      {"too long in characters", [] {
         std::string s;
         for (int i = 0; i < 8193; ++i) s += "字";
         return Json(s);
       }(), "too long chars=8193 limit=8192"},
      {"tab", "abcde\tf", "disallowed control character U+0009 at char_index=5"},
      {"next line", "日本\u0085", "disallowed control character U+0085 at char_index=2"},
      {"delete", "\x7f", "disallowed control character U+007F at char_index=0"},
      {"control after a long valid text", std::string(100, 'a').append(1, '\x01'), "disallowed control character U+0001 at char_index=100"},
  };
  for (const auto& c : cases) {
    testing::CapturedLines captured;
    auto result = mnemonic_segments_value("id=7 type=kanji", "reading_hint", &c.value, captured.sink());
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().text(), "provider unavailable") << c.name;
    ASSERT_EQ(captured.lines.size(), 1u) << c.name;
    EXPECT_EQ(captured.lines[0], prefix + c.reason) << c.name;
  }
}

TEST(WaniKaniMarkupTest, LengthLimitIsInclusiveAndLineBreaksAreAllowed) {
  Json exact = std::string(8192, 'a');
  testing::CapturedLines captured;
  auto segments = mnemonic_segments_value("c", "meaning_mnemonic", &exact, captured.sink());
  ASSERT_TRUE(segments.ok());
  EXPECT_EQ(segments_to_plain(*segments)->size(), 8192u);
  EXPECT_EQ(segments_of("a\r\nb\nc"), R"([{"kind":"text","text":"a b c"}])");
}

TEST(WaniKaniMarkupTest, PushSegmentMergesOnlyWithTheLastSegment) {
  Segments segments;
  push_segment(segments, "text", "a");
  push_segment(segments, "text", "b");
  push_segment(segments, "kanji", "c");
  push_segment(segments, "text", "d");
  EXPECT_EQ(json::write(segments_json(segments)),
            R"([{"kind":"text","text":"ab"},{"kind":"kanji","text":"c"},{"kind":"text","text":"d"}])");
  EXPECT_EQ(*segments_to_plain(segments), "abcd");
  Segments long_list;
  push_segment(long_list, "text", std::string(8192, 'a'));
  push_segment(long_list, "kanji", "b");
  EXPECT_EQ(segments_to_plain(long_list).error(), AppError::ProviderUnavailable);
}

TEST(WaniKaniMarkupTest, StoredSegmentsReadBackStrictly) {
  auto read = read_segments(R"([{"kind":"text","text":"a","extra":1},{"text":"b","kind":"kanji"}])");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(json::write(segments_json(*read)), R"([{"kind":"text","text":"a"},{"kind":"kanji","text":"b"}])");
  EXPECT_TRUE(read_segments("[]")->empty());
  const char* refused[] = {R"([{"kind":"text"}])", R"([{"kind":"text","text":"a","text":"b"}])",
                           R"([{"kind":1,"text":"a"}])", R"({"kind":"text","text":"a"})", "[", R"(["a"])"};
  for (const char* text : refused) EXPECT_EQ(read_segments(text).error(), AppError::ProviderUnavailable) << text;
}

}  // namespace
}  // namespace yarno::integrations::wanikani::provider
