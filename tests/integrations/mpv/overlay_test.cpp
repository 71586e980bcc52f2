// The learning overlay file: header, times, display ends, word tags, and the reading line
// that stands each reading over its own word.

#include "integrations/mpv/overlay.hpp"

#include <gtest/gtest.h>

#include "integrations/mpv/mpv_test_support.hpp"

namespace yarno::integrations::mpv {
namespace {

using State = SubtitleStudyState;

SubtitleOverlayToken token(std::string text, std::size_t start, std::size_t end,
                           std::optional<State> state = std::nullopt,
                           std::optional<std::string> reading = std::nullopt) {
  return {std::move(text), std::move(reading), start, end, state};
}

StyledSubtitleCue styled(std::string text, std::vector<SubtitleOverlayToken> tokens,
                         std::uint64_t start = 1000, std::uint64_t end = 2000) {
  return {{std::move(text), start, end}, std::move(tokens)};
}

// The Dialogue text of a single cue rendered with the default colours.
std::string dialogue_text(const StyledSubtitleCue& cue) {
  auto ass = build_ass_with_style({cue}, SubtitleOverlayStyle{});
  EXPECT_TRUE(ass.ok());
  if (!ass.ok()) return {};
  std::string_view body = std::string_view(*ass).substr(kOverlayHeader.size());
  constexpr std::string_view kPrefixEnd = ",Default,,0,0,0,,";
  auto at = body.find(kPrefixEnd);
  EXPECT_NE(at, std::string_view::npos);
  EXPECT_EQ(body.back(), '\n');
  return std::string(body.substr(at + kPrefixEnd.size(), body.size() - at - kPrefixEnd.size() - 1));
}

const std::string kKnown = "{\\bord6\\c&H009BBF3F&}";
const std::string kReview = "{\\b1\\c&H0040B9F5&}";
const std::string kUnknown = "{\\u1\\c&H006D7EF9&}";
const std::string kFurigana = "{\\fs30\\fscx86\\c&H00FFFFFF&}";
const std::string kHidden = "{\\alpha&HFF&\\fscy1}";
// An invisible run of the given width in percent of one text-size em.
std::string pad(const std::string& percent) { return "{\\alpha&HFF&\\fscy1\\fscx" + percent + "}\u4E00{\\r}"; }

TEST(OverlayTest, GoldenFileMatchesByteForByte) {
  std::vector<StyledSubtitleCue> cues = {
      styled("猫が好きです",
             {token("です", 4, 6), token("猫", 0, 1, State::Unknown, "ねこ"), token("が", 1, 2),
              token("好き", 2, 4, State::Known, "すき")},
             61'234, 63'000),
      styled("{\\b1}勉強 する", {token("勉強", 5, 7, State::Review, "べんきょう"), token("する", 8, 10, State::Known)},
             62'500, 65'000),
      styled("a{b}c\\d", {}, 66'000, 67'000),
  };
  auto ass = build_ass_with_style(cues, SubtitleOverlayStyle{});
  ASSERT_TRUE(ass.ok());
  EXPECT_EQ(*ass, testing::read_bytes(testing::fixture("overlay_golden.ass")));
}

TEST(OverlayTest, HeaderIsFixed) {
  EXPECT_EQ(kOverlayHeader.size(), 536u);
  auto empty = build_ass_with_style({}, SubtitleOverlayStyle{});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, kOverlayHeader);
}

TEST(OverlayTest, TimesAndDisplayEnds) {
  const struct {
    std::uint64_t ms;
    const char* text;
  } times[] = {{61'234, "0:01:01.23"}, {3'599'999, "0:59:59.99"}, {36'000'000, "10:00:00.00"},
               {kFarDisplayEndMs, "1000:00:00.00"}, {0, "0:00:00.00"}, {9, "0:00:00.00"}};
  for (const auto& t : times) EXPECT_EQ(ass_time(t.ms), t.text) << t.ms;

  EXPECT_EQ(persistent_display_ends({{1000, 2000}, {1000, 6000}, {5000, 7000}}),
            (std::vector<std::uint64_t>{5000, 6000, kFarDisplayEndMs}));
  EXPECT_EQ(persistent_display_ends({{5000, 9000}, {1000, 2000}}),
            (std::vector<std::uint64_t>{kFarDisplayEndMs, 5000}));
  EXPECT_TRUE(persistent_display_ends({}).empty());
}

TEST(OverlayTest, CueText) {
  const struct {
    const char* name;
    StyledSubtitleCue cue;
    std::string text;
  } cases[] = {
      {"known token over the first two of five characters",
       styled("今日は晴れ", {token("今日", 0, 2, State::Known, "きょう")}), kKnown + "今日{\\r}は晴れ"},
      {"token without state gets only the reset", styled("abc", {token("b", 1, 2)}), "a" + std::string("b{\\r}c")},
      {"token text written instead of the characters under it", styled("abc", {token("X", 0, 1, State::Review)}),
       kReview + "X{\\r}bc"},
      // One kanji (58 units wide) under two kana (2 x 30 x 86 % = 51.6): the reading is padded by
      // 3.2 units, 5.52 % of an em, on each side.
      {"unknown kanji word shows its reading over it",
       styled("猫だ", {token("猫", 0, 1, State::Unknown, "ねこ"), token("だ", 1, 2)}),
       pad("5.52") + kFurigana + "ねこ{\\r}" + pad("5.52") + kHidden + "だ{\\r}" + "\\N" + kUnknown + "猫{\\r}だ{\\r}"},
      {"reading wider than its word widens the word's slot",
       styled("力だ", {token("力", 0, 1, State::Unknown, "ちから")}),
       kFurigana + "ちから{\\r}" + kHidden + "だ{\\r}" + "\\N" + pad("16.72") + kUnknown + "力{\\r}" + pad("16.72") + "だ"},
      {"plain text and spaces are copied invisibly above the line",
       styled("a 猫b", {token("猫", 2, 3, State::Unknown, "ねこ")}),
       kHidden + "a {\\r}" + pad("5.52") + kFurigana + "ねこ{\\r}" + pad("5.52") + kHidden + "b{\\r}" + "\\N" + "a " +
           kUnknown + "猫{\\r}b"},
      {"styled words keep their tags in the invisible copy",
       styled("猫好き", {token("猫", 0, 1, State::Unknown, "ねこ"), token("好き", 1, 3, State::Review)}),
       pad("5.52") + kFurigana + "ねこ{\\r}" + pad("5.52") + kReview + kHidden + "好き{\\r}" + "\\N" + kUnknown +
           "猫{\\r}" + kReview + "好き{\\r}"},
      {"word of unknown width sits beside invisible halves of its reading",
       styled("3D映画", {token("3D映画", 0, 4, State::Unknown, "すりーでぃーえいが")}),
       kUnknown + "{\\alpha&HFF&\\fscy1\\fscx50}3D映画{\\r}" + kFurigana + "すりーでぃーえいが{\\r}" + kUnknown +
           "{\\alpha&HFF&\\fscy1\\fscx50}3D映画{\\r}" + "\\N" + "{\\fs30\\fscx43\\alpha&HFF&\\fscy1}すりーでぃーえいが{\\r}" +
           kUnknown + "3D映画{\\r}" + "{\\fs30\\fscx43\\alpha&HFF&\\fscy1}すりーでぃーえいが{\\r}"},
      {"known kanji word has no reading line", styled("猫", {token("猫", 0, 1, State::Known, "ねこ")}),
       kKnown + "猫{\\r}"},
      {"review kanji word has no reading line", styled("猫", {token("猫", 0, 1, State::Review, "ねこ")}),
       kReview + "猫{\\r}"},
      {"kana-only unknown word has no reading line", styled("ねこ", {token("ねこ", 0, 2, State::Unknown, "ねこ")}),
       kUnknown + "ねこ{\\r}"},
      {"unknown word without reading", styled("猫", {token("猫", 0, 1, State::Unknown)}), kUnknown + "猫{\\r}"},
      {"unknown word with blank reading", styled("猫", {token("猫", 0, 1, State::Unknown, " \u3000")}),
       kUnknown + "猫{\\r}"},
      {"unknown word whose reading equals its text", styled("猫", {token("猫", 0, 1, State::Unknown, "猫")}),
       kUnknown + "猫{\\r}"},
      {"compatibility ideograph counts as kanji", styled("\uF900", {token("\uF900", 0, 1, State::Unknown, "き")}),
       pad("27.76") + kFurigana + "き{\\r}" + pad("27.76") + "\\N" + kUnknown + "\uF900{\\r}"},
      {"reading is escaped and left untrimmed", styled("猫", {token("猫", 0, 1, State::Unknown, " {ね}")}),
       kUnknown + "{\\alpha&HFF&\\fscy1\\fscx50}猫{\\r}" + kFurigana + " \uFF5Bね\uFF5D{\\r}" + kUnknown +
           "{\\alpha&HFF&\\fscy1\\fscx50}猫{\\r}" + "\\N" + "{\\fs30\\fscx43\\alpha&HFF&\\fscy1} \uFF5Bね\uFF5D{\\r}" +
           kUnknown + "猫{\\r}" + "{\\fs30\\fscx43\\alpha&HFF&\\fscy1} \uFF5Bね\uFF5D{\\r}"},
      {"empty span, span past the end and blank text are left out",
       styled("abc", {token("a", 1, 1, State::Known), token("c", 2, 4, State::Known), token(" ", 0, 1, State::Known)}),
       "abc"},
      {"equal spans keep their given order", styled("ab", {token("1", 0, 1), token("2", 0, 1)}),
       "1{\\r}2{\\r}b"},
      {"ASS tag in the text is shown, not applied", styled("{\\b1}x", {}), "\uFF5B\uFF3Cb1\uFF5Dx"},
      {"line break inside a cue becomes a space", styled("a\r\nb\nc", {}), "a  b c"},
      {"escaping applies around tokens too", styled("{猫}", {token("猫", 1, 2, State::Known)}),
       "\uFF5B" + kKnown + "猫{\\r}\uFF5D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialogue_text(c.cue), c.text);
  }
}

TEST(OverlayTest, ReadingGapAndEscaping) {
  EXPECT_EQ(reading_gap(U"a \u3000\t猫"), kHidden + "a \u3000\t猫{\\r}");
  EXPECT_EQ(reading_gap(U"{x}"), kHidden + "\uFF5Bx\uFF5D{\\r}");
  EXPECT_EQ(reading_gap(U""), "");
  EXPECT_EQ(escape_ass("\\{}\r\n"), "\uFF3C\uFF5B\uFF5D  ");
  EXPECT_EQ(escape_ass_chars(U"{x}"), "\uFF5Bx\uFF5D");
}

TEST(OverlayTest, SortedTokens) {
  auto cue = styled("abcdef", {token("d", 3, 4), token("a", 0, 2), token("b", 0, 1), token("x", 4, 4),
                               token("y", 5, 7), token("\u3000", 1, 2), token("e", 4, 5)});
  std::vector<std::string> order;
  for (const auto& t : sorted_overlay_tokens(cue)) order.push_back(t.text);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "d", "e"}));
}

TEST(OverlayStyleTest, Colours) {
  const struct {
    const char* color;
    const char* ass;  // nullptr: refused
  } cases[] = {
      {"#3fbf9b", "&H009BBF3F&"}, {"#3FBF9B", "&H009BBF3F&"}, {"#a1B2c3", "&H00C3B2A1&"},
      {"3fbf9b", nullptr},        {"#3fbf9", nullptr},        {"#3fbf9b0", nullptr},
      {"#3fbg9b", nullptr},       {"#3fbf9 ", nullptr},       {"", nullptr},
      {"＃3fbf9b", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(validate_hex_color(c.color).ok(), c.ass != nullptr);
    auto ass = ass_color(c.color);
    ASSERT_EQ(ass.ok(), c.ass != nullptr);
    if (c.ass) EXPECT_EQ(*ass, c.ass);
    else EXPECT_EQ(ass.error(), AppError::InvalidImport);
  }
}

TEST(OverlayStyleTest, BadStyleOrTooManyCuesRefuseRendering) {
  SubtitleOverlayStyle style;
  style.furigana_color = "#fff";
  EXPECT_FALSE(style.validate().ok());
  auto refused = build_ass_with_style({styled("a", {})}, style);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), AppError::InvalidImport);

  std::vector<StyledSubtitleCue> many(kMaxOverlayCues, styled("a", {}));
  EXPECT_TRUE(build_ass_with_style(many, SubtitleOverlayStyle{}).ok());
  many.push_back(styled("a", {}));
  EXPECT_FALSE(build_ass_with_style(many, SubtitleOverlayStyle{}).ok());
}

TEST(OverlayStyleTest, JsonForms) {
  SubtitleOverlayStyle style{"#000001", "#000002", "#000003", "#000004"};
  EXPECT_EQ(json::write(to_json(style)),
            R"({"knownColor":"#000001","reviewColor":"#000002","unknownColor":"#000003","furiganaColor":"#000004"})");

  const struct {
    const char* name;
    const char* json;
    bool accepted;
  } cases[] = {
      {"object", R"({"knownColor":"#000001","reviewColor":"#000002","unknownColor":"#000003","furiganaColor":"#000004"})", true},
      {"object with other keys", R"({"x":1,"furiganaColor":"#000004","knownColor":"#000001","reviewColor":"#000002","unknownColor":"#000003"})", true},
      {"array of four", R"(["#000001","#000002","#000003","#000004"])", true},
      {"array of three", R"(["#000001","#000002","#000003"])", false},
      {"array of five", R"(["#000001","#000002","#000003","#000004","#000005"])", false},
      {"missing key", R"({"knownColor":"#000001","reviewColor":"#000002","unknownColor":"#000003"})", false},
      {"null colour", R"({"knownColor":null,"reviewColor":"#000002","unknownColor":"#000003","furiganaColor":"#000004"})", false},
      {"number colour", R"(["#000001",2,"#000003","#000004"])", false},
      {"string", R"("#000001")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = json::parse_strict(c.json);
    ASSERT_TRUE(parsed.ok());
    auto read = overlay_style_from_json(*parsed);
    ASSERT_EQ(read.ok(), c.accepted) << (read.ok() ? "" : read.error());
    if (c.accepted) EXPECT_EQ(*read, style);
  }
  // A repeated key never reaches the reader: strict parsing refuses it.
  EXPECT_FALSE(json::parse_strict(R"({"knownColor":"#000001","knownColor":"#000001"})").ok());
}

}  // namespace
}  // namespace yarno::integrations::mpv
