/*
 * Tests the helpers that turn Anki note-field HTML into plain card text: the cleaner, entity
 * decoding, quoted-attribute lookup, media-name checks, first-image extraction and the reader for
 * furigana, cloze and ruby markup. Each table gives HTML and the expected output. A nullptr
 * expected text means clean_card_text must fail with AppError::InvalidImport. The length test
 * shows the limit is counted in characters after tags and surrounding whitespace are removed.
 */
#include "integrations/anki/card_text.hpp"

#include <gtest/gtest.h>

namespace yarno::integrations::anki {
namespace {

// One cleaning case; the text pointer doubles as the refusal marker.
struct CleanCase {
  const char* html;
  const char* text;  // nullptr: refused
};

// Expected behaviour: only closed, lower-case [sound:...] markers vanish. Block tags and a stray
// ">" become spaces, inline tags leave nothing, and an unclosed "<" drops the rest. Entities are
// decoded once and case-sensitively, and invalid numeric ones stay literal. Whitespace, including
// no-break and ideographic spaces, collapses to single spaces, while remaining control characters
// refuse the field.
TEST(AnkiCardText, CleansFieldHtml) {
  const CleanCase cases[] = {
      {"[sound:a.mp3]猫", "猫"},
      {"猫[sound:a.mp3", "猫a.mp3"},
      {"[sound:a.mp3][sound:b.mp3] 猫 [sound:c]", "猫"},
      {"[SOUND:a.mp3]", "[SOUND:a.mp3]"},
      {"<b>猫</b>", "猫"},
      {"a>b", "a b"},
      {"a<b", "a"},
      {"a<b>c", "ac"},  // inline tags leave no space
      {"<b>食</b>べる", "食べる"},
      {"<span style=\"color:red\">猫</span>が<i>好き</i>", "猫が好き"},
      {"<div>ねこ</div><div>neko</div>", "ねこ neko"},
      {"&amp;lt;", "&lt;"},  // one pass: an escaped entity stays escaped
      {"&lt;b&gt;", "<b>"},
      {"&NBSP;", "&NBSP;"},
      {"a&nbsp;b", "a b"},
      {"&quot;x&quot; &#39;y&#39;", "\"x\" 'y'"},
      {"&copy;", "©"},
      {"&hellip;&mdash;&#12354;&#x3042;", "…—ああ"},
      {"&#1;&#xD800;&#x110000;&bogus;&", "&#1;&#xD800;&#x110000;&bogus;&"},
      {"  a \t b\u00a0c\u3000d  ", "a b c d"},
      {"line1<br>line2", "line1 line2"},
      {"a\nb", "a b"},
      {"", ""},
      {"<br>", ""},
      {"a\x01" "b", nullptr},
      {"a\u0085b", "a b"},  // NEL is White_Space, so it is collapsed before the control check
      {"a\u0080b", nullptr},
      {"a\x7f" "b", nullptr},
  };
  // Each row either expects a refusal or a cleaned string, chosen by whether text is null.
  for (const auto& c : cases) {
    auto result = clean_card_text(c.html);
    if (c.text == nullptr) {
      EXPECT_FALSE(result.ok()) << c.html;
      // error() is read only after a failure is confirmed, so a successful result is never asked
      // for its error.
      if (!result.ok()) EXPECT_EQ(result.error(), AppError::InvalidImport);
    } else {
      // ASSERT_TRUE stops the row before *result would dereference a failed result.
      ASSERT_TRUE(result.ok()) << c.html;
      EXPECT_EQ(*result, c.text) << c.html;
    }
  }
}

// "猫" is three bytes in UTF-8, so 2000 of them are 6000 bytes yet exactly at the 2000-character
// limit; one more character is refused.
TEST(AnkiCardText, LimitsTheLengthInCharactersAfterCleaning) {
  std::string at_limit;
  for (int i = 0; i < 2000; ++i) at_limit += "猫";
  EXPECT_TRUE(clean_card_text(at_limit).ok());
  // The tags and trailing spaces are removed before counting, so the wrapped text is still 2000
  // characters.
  EXPECT_TRUE(clean_card_text("<b>" + at_limit + "</b>   ").ok());
  EXPECT_FALSE(clean_card_text(at_limit + "x").ok());
}

// Each entity is replaced in its own pass in a fixed order: "&amp;amp;" loses one level only,
// while "&amp;gt;" becomes "&gt;" in the &amp; pass and then ">" in the later pass. Upper-case
// names, &#x27; and &apos; are not decoded.
TEST(AnkiCardText, DecodesSixEntitiesInOrder) {
  EXPECT_EQ(decode_basic_entities("&amp;amp;"), "&amp;");
  EXPECT_EQ(decode_basic_entities("&amp;gt;&amp;quot;"), ">\"");
  EXPECT_EQ(decode_basic_entities("&AMP;&#x27;&apos;"), "&AMP;&#x27;&apos;");
}

// The name matches case-insensitively and only as a whole attribute name, so data-src and srcset
// are passed over. Spaces around "=", tabs and either quote are allowed. An unquoted or unclosed
// value yields nothing, but a later quoted one is still found. An empty quoted value is an empty
// string, not nullopt.
TEST(AnkiCardText, FindsQuotedAttributes) {
  struct Case {
    const char* tag;
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"<img src=\"cat.jpg\">", "src", "cat.jpg"},
      {"<img SRC='cat.jpg'", "src", "cat.jpg"},
      {"<img src = \"a b.png\"", "src", "a b.png"},
      {"<img src=cat.jpg", "src", std::nullopt},
      {"<img data-src=\"x.png\" src=\"y.png\"", "src", "y.png"},
      {"<img srcset=\"x.png\" src=\"y.png\"", "src", "y.png"},
      {"<img src=\"unclosed", "src", std::nullopt},
      {"<img src=", "src", std::nullopt},
      {"<img src=x src=\"y.png\"", "src", "y.png"},
      {"src='first'", "src", "first"},
      {"<img\tsrc=\"tab.png\"", "src", "tab.png"},
      {"sr", "src", std::nullopt},
      {"<img alt=\"\" src=\"a.png\"", "alt", ""},
  };
  for (const auto& c : cases) {
    auto value = tag_attribute(c.tag, c.name);
    // The lookup result is copied into an optional string so it can be compared with the table
    // value.
    EXPECT_EQ(value ? std::optional<std::string>(std::string(*value)) : std::nullopt, c.value) << c.tag;
  }
}

// Accepted names are 1 to 255 bytes long, do not start with a dot and contain no slash, backslash
// or NUL.
TEST(AnkiCardText, ChecksMediaNames) {
  EXPECT_TRUE(valid_media_name("cat.jpg"));
  EXPECT_TRUE(valid_media_name("猫 の 写真.png"));
  EXPECT_TRUE(valid_media_name(std::string(255, 'a')));
  EXPECT_FALSE(valid_media_name(std::string(256, 'a')));
  EXPECT_FALSE(valid_media_name(""));
  EXPECT_FALSE(valid_media_name(".cat.png"));
  EXPECT_FALSE(valid_media_name("../cat.png"));
  EXPECT_FALSE(valid_media_name("a/b.png"));
  EXPECT_FALSE(valid_media_name("a\\b.png"));
  // The explicit length 7 keeps the embedded NUL, which a plain C string would end at.
  EXPECT_FALSE(valid_media_name(std::string("a\0b.png", 7)));
}

// Only the first img tag counts: if its src is invalid ("../cat.jpg") the result is none even
// though a later tag is valid. src and alt are entity-decoded, alt whitespace is collapsed, and a
// blank or control-bearing alt is dropped without losing the image.
TEST(AnkiCardText, FindsTheFirstImageOfAField) {
  struct Case {
    const char* html;
    std::optional<ImageReference> image;
  };
  const Case cases[] = {
      {"<IMG SRC='cat.jpg' ALT=' a  cat '>", ImageReference{"cat.jpg", "a cat", CardSide::Answer}},
      {"猫<img src=\"cat.jpg\">", ImageReference{"cat.jpg", std::nullopt, CardSide::Answer}},
      {"<img src=cat.jpg>", std::nullopt},
      {"<img data-src=\"x.png\" src=\"cat.jpg\">", ImageReference{"cat.jpg", std::nullopt, CardSide::Answer}},
      {"<img src=\"../cat.jpg\"><img src=\"dog.jpg\">", std::nullopt},
      {"<img src=\"a&amp;b.png\" alt=\"&lt;x&gt;\">", ImageReference{"a&b.png", "<x>", CardSide::Answer}},
      {"<img src=\"a.png\" alt=\"   \">", ImageReference{"a.png", std::nullopt, CardSide::Answer}},
      {"<img src=\"a.png\" alt=\"a\x01\">", ImageReference{"a.png", std::nullopt, CardSide::Answer}},
      {"<img src=\"a.png\"> alt=\"later\"", ImageReference{"a.png", std::nullopt, CardSide::Answer}},
      {"<img", std::nullopt},
      {"no image", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_image_reference_on_side(c.html, CardSide::Answer), c.image) << c.html;

  // 257 characters is one over the alt limit; the image survives with no alt text and keeps the
  // side passed in.
  std::string long_alt(257, 'a');
  auto image = first_image_reference_on_side("<img src=\"a.png\" alt=\"" + long_alt + "\">", CardSide::Prompt);
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->alt_text);
  EXPECT_EQ(image->side, CardSide::Prompt);
  // At 256 characters the alt text is kept unchanged.
  long_alt.pop_back();
  image = first_image_reference_on_side("<img src=\"a.png\" alt=\"" + long_alt + "\">", CardSide::Prompt);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->alt_text, long_alt);
}

// A bracket reading attaches to the kanji run before it, and spaces before an annotated word are
// dropped from both text and reading. A ";" pitch suffix is cut. Brackets without preceding kanji
// stay literal. A cloze keeps only its answer, a malformed cloze stays as typed, and ruby rt text
// becomes the reading while rp is dropped.
TEST(AnkiCardText, ReadsAnkiMarkup) {
  struct Case {
    const char* html;
    const char* text;
    const char* reading;  // nullptr: no furigana
  };
  const Case cases[] = {
      {"漢字[かんじ]", "漢字", "かんじ"},
      {"漢字[かんじ]を 読[よ]む", "漢字を読む", "かんじをよむ"},
      {" 日本語[にほんご]", "日本語", "にほんご"},
      {"を読[よ]む", "を読む", "をよむ"},  // kana before the annotated word are not part of it
      {"漢字[かんじ;h]", "漢字", "かんじ"},  // a pitch suffix is no part of the reading
      {"to eat [formal]", "to eat [formal]", nullptr},
      {"[かな]", "[かな]", nullptr},
      {"{{c1::答え::hint}}は何？", "答えは何？", nullptr},
      {"{{c12::猫}}と{{c2::犬}}", "猫と犬", nullptr},
      {"{{c::x}} {{c1:x}}", "{{c::x}} {{c1:x}}", nullptr},
      {"<ruby>漢字<rt>かんじ</rt></ruby>", "漢字", "かんじ"},
      {"これは<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp>字<rt>じ</rt></ruby>です", "これは漢字です",
       "これはかんじです"},
  };
  for (const auto& c : cases) {
    auto field = clean_card_field(c.html);
    ASSERT_TRUE(field.ok()) << c.html;
    EXPECT_EQ(field->text, c.text) << c.html;
    if (c.reading == nullptr)
      EXPECT_FALSE(field->furigana_reading) << c.html;
    else
      EXPECT_EQ(field->furigana_reading, std::optional<std::string>(c.reading)) << c.html;
  }
}

}  // namespace
}  // namespace yarno::integrations::anki
