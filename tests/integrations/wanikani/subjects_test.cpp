/*
 * Exercises the subject and assignment parsers and the joins that build due and catalogue items
 * from them, all against JSON fixtures varied through with(), which swaps the value at a JSON
 * pointer or, given nullopt, removes it. Each parser takes a sink for refusal lines: valid input
 * must write nothing, and every refusal must write exactly one line made of kPrefix and a detail
 * naming the resource, its id, its type and the field at fault. Subjects are checked for meanings,
 * mnemonic segments, reading groups, audio and image choice; assignments for time normalisation
 * and bounds; the joins for missing or mistyped subjects and missing availability.
 */
#include <gtest/gtest.h>

#include "integrations/wanikani/fixtures.hpp"
#include "integrations/wanikani/provider/subjects.hpp"

namespace yarno::integrations::wanikani::provider {
namespace {

using testing::CapturedLines;
using testing::fixture;
using testing::with;

// Every refusal line is compared as this prefix followed by the case's detail.
constexpr std::string_view kPrefix = "Yarno WaniKani sync rejected provider data: ";

// Repeats unit chars times, so limits can be probed in characters: text_of_length(256, "字") is 256
// characters but 768 bytes, because each of those kanji takes three bytes in UTF-8.
std::string text_of_length(std::size_t chars, const char* unit = "a") {
  std::string out;
  for (std::size_t i = 0; i < chars; ++i) out += unit;
  return out;
}

TEST(WaniKaniSubjectTest, ParsesAKanjiWithTypedReadingGroups) {
  CapturedLines captured;
  auto subject = parse_subject(fixture("kanji.json"), captured.sink());
  ASSERT_TRUE(subject.ok());
  EXPECT_TRUE(captured.lines.empty());
  EXPECT_EQ(subject->id, 440u);
  EXPECT_EQ(subject->subject_type, "kanji");
  EXPECT_EQ(subject->characters, "一");
  EXPECT_EQ(subject->meanings, std::vector<std::string>{"One"});
  EXPECT_EQ(subject->auxiliary_whitelist, std::vector<std::string>{"1"});
  EXPECT_EQ(subject->auxiliary_blacklist, std::vector<std::string>{"Ground"});
  EXPECT_EQ(subject->level, 1);
  EXPECT_EQ(subject->meaning_mnemonic,
            "Lying on the ground is something that looks just like the ground, the number One.");
  // The mnemonic markup is split into typed segments (plain text, radical, kanji), while
  // meaning_mnemonic above holds the same text with the markup removed.
  EXPECT_EQ(json::write(segments_json(subject->meaning_mnemonic_segments)),
            R"([{"kind":"text","text":"Lying on the "},{"kind":"radical","text":"ground"},)"
            R"({"kind":"text","text":" is something that looks just like the ground, the number "},)"
            R"({"kind":"kanji","text":"One"},{"kind":"text","text":"."}])");
  EXPECT_TRUE(subject->meaning_hint_segments.empty());
  EXPECT_TRUE(subject->parts_of_speech.empty());
  // Only the on'yomi readings are accepted answers here, though the groups below also carry the
  // kun'yomi and nanori readings for display.
  EXPECT_EQ(subject->accepted_readings, (std::vector<std::string>{"いち", "いつ"}));
  EXPECT_EQ(json::write(reading_groups_json(subject->reading_groups)),
            R"([{"category":"onyomi","label":"On'yomi","readings":["いち","いつ"]},)"
            R"({"category":"kunyomi","label":"Kun'yomi","readings":["ひと"]},)"
            R"({"category":"nanori","label":"Nanori","readings":["かず"]}])");
  EXPECT_EQ(subject->reading_mnemonic, "As you're sitting there next to One, you hear いち.");
  EXPECT_TRUE(subject->reading_hint_segments.empty());
  // The kanji fixture carries no audio, so pronunciation_audio stays empty.
  EXPECT_FALSE(subject->pronunciation_audio);
  EXPECT_TRUE(subject->requires_reading);
}

TEST(WaniKaniSubjectTest, ParsesVocabularyWithOneReadingGroupAndItsAudio) {
  auto subject = parse_subject(fixture("vocabulary.json"));
  ASSERT_TRUE(subject.ok());
  EXPECT_EQ(subject->parts_of_speech, std::vector<std::string>{"numeral"});
  EXPECT_EQ(subject->accepted_readings, std::vector<std::string>{"ひとつ"});
  // Vocabulary gets one untyped "reading" group holding every reading, while accepted_readings
  // keeps only ひとつ, the one marked accepted.
  EXPECT_EQ(json::write(reading_groups_json(subject->reading_groups)),
            R"([{"category":"reading","label":"Reading","readings":["ひとつ","いっこ"]}])");
  EXPECT_EQ(json::write(segments_json(subject->meaning_hint_segments)), R"([{"kind":"text","text":"Count it."}])");
  // Japanese text inside the reading mnemonic becomes a "ja" segment.
  EXPECT_EQ(json::write(segments_json(subject->reading_mnemonic_segments)), R"([{"kind":"ja","text":"ひとつ"}])");
  EXPECT_EQ(subject->reading_mnemonic, "ひとつ");
  ASSERT_TRUE(subject->pronunciation_audio);
  EXPECT_EQ(subject->pronunciation_audio->url, "https://files.wanikani.com/mpeg-first");
  EXPECT_EQ(subject->pronunciation_audio->content_type, "audio/mpeg");
  EXPECT_TRUE(subject->requires_reading);
}

TEST(WaniKaniSubjectTest, RadicalsAndKanaVocabularyReadNoReadings) {
  auto radical = parse_subject(fixture("radical.json"));
  ASSERT_TRUE(radical.ok());
  // The radical fixture has no characters, so characters is empty rather than taken from its slug.
  EXPECT_EQ(radical->characters, "");  // never its slug, which is its meaning
  EXPECT_FALSE(radical->character_image);
  EXPECT_FALSE(radical->requires_reading);
  // reading_mnemonic is optional and absent for subjects that ask no reading.
  EXPECT_FALSE(radical->reading_mnemonic);
  EXPECT_TRUE(radical->reading_groups.empty());
  EXPECT_TRUE(radical->accepted_readings.empty());
  EXPECT_TRUE(radical->parts_of_speech.empty());

  auto kana = parse_subject(fixture("kana_vocabulary.json"));
  ASSERT_TRUE(kana.ok());
  EXPECT_FALSE(kana->requires_reading);
  EXPECT_FALSE(kana->reading_mnemonic);
  EXPECT_TRUE(kana->reading_groups.empty());
  EXPECT_EQ(kana->parts_of_speech, std::vector<std::string>{"expression"});
  EXPECT_EQ(kana->auxiliary_whitelist, std::vector<std::string>{"Thanks"});
  EXPECT_FALSE(kana->pronunciation_audio);
}

// A radical without characters is drawn only as an image; its slug ("viking") is its meaning
// and must never become its characters.
TEST(WaniKaniSubjectTest, ImageOnlyRadicalsKeepTheirSvgNeverTheirSlug) {
  // The URLs of the inline-styled and the plain SVG in the image-only radical fixture; the inline
  // one wins when both qualify.
  const std::string kInline = "https://files.wanikani.com/szfb3v5b2jt8ynnzfq3cbb5qvrt4";
  const std::string kPlain = "https://files.wanikani.com/a7sb2gqrc8kuv7o4aktfb7ktdwbj";
  const Json radical = fixture("radical_image_only.json");
  // In the fixture, image 0 is the plain SVG, image 1 the inline-styled SVG and image 2 a PNG, so
  // these one-element lists isolate each kind.
  const Json png_only = Json::array({radical["data"]["character_images"][2]});
  const Json plain_only = Json::array({radical["data"]["character_images"][0]});
  struct Case {
    const char* name;
    Json resource;
    std::string characters;
    std::optional<std::string> image;
  };
  // Characters win when present; otherwise an inline SVG is preferred, a plain SVG comes next and
  // a PNG is never chosen. An SVG is skipped when its URL is not https on the expected host or is
  // not a string, or when its type is not exactly lower-case image/svg+xml. Thirty-two images are
  // still accepted, though none is usable here.
  const Case cases[] = {
      {"characters present", with(radical, "/data/characters", "亠"), "亠", std::nullopt},
      {"null characters, inline SVG preferred", radical, "", kInline},
      {"characters missing, inline SVG preferred", with(radical, "/data/characters", std::nullopt), "", kInline},
      {"only an SVG without inline styles", with(radical, "/data/character_images", plain_only), "", kPlain},
      {"only a PNG", with(radical, "/data/character_images", png_only), "", std::nullopt},
      {"inline SVG on a foreign host, plain SVG kept",
       with(radical, "/data/character_images/1/url", "https://evil.example.test/szfb3v5b2jt8ynnzfq3cbb5qvrt4"), "",
       kPlain},
      {"inline SVG over http, plain SVG kept",
       with(radical, "/data/character_images/1/url", "http://files.wanikani.com/szfb3v5b2jt8ynnzfq3cbb5qvrt4"), "",
       kPlain},
      {"SVG URL not a string", with(with(radical, "/data/character_images", plain_only), "/data/character_images/0/url", 5),
       "", std::nullopt},
      {"SVG type in capitals", with(with(radical, "/data/character_images", plain_only),
                                    "/data/character_images/0/content_type", "IMAGE/SVG+XML"),
       "", std::nullopt},
      {"no images", with(radical, "/data/character_images", Json::array()), "", std::nullopt},
      {"images null", with(radical, "/data/character_images", nullptr), "", std::nullopt},
      {"images missing", with(radical, "/data/character_images", std::nullopt), "", std::nullopt},
      {"32 images", with(radical, "/data/character_images", Json(std::vector<Json>(32, png_only[0]))), "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    CapturedLines captured;
    auto subject = parse_subject(c.resource, captured.sink());
    ASSERT_TRUE(subject.ok()) << c.name;
    EXPECT_TRUE(captured.lines.empty()) << c.name;
    EXPECT_EQ(subject->characters, c.characters) << c.name;
    EXPECT_NE(subject->characters, "viking") << c.name;
    // Compares only the chosen URL, so the optional image and the expected optional line up.
    EXPECT_EQ(subject->character_image ? std::optional(subject->character_image->url) : std::nullopt, c.image)
        << c.name;
    if (subject->character_image) EXPECT_EQ(subject->character_image->content_type, "image/svg+xml") << c.name;
  }

  // The image reaches the due item; a kanji never reads its images.
  auto parsed = parse_subject(radical);
  ASSERT_TRUE(parsed.ok());
  SubjectsById subjects;
  subjects.emplace(parsed->id, *parsed);
  ParsedAssignment assignment{.id = 1, .subject_id = 8762, .subject_type = "radical",
                              .available_at = "2026-03-01T09:00:00+00:00"};
  auto due = build_due_items({assignment}, subjects);
  ASSERT_TRUE(due.ok());
  ASSERT_TRUE((*due)[0].character_image);
  EXPECT_EQ((*due)[0].character_image->url, kInline);
  // A kanji parses even with character_images replaced by a string, because images are read only
  // for radicals.
  auto kanji = parse_subject(with(fixture("kanji.json"), "/data/character_images", "not read for kanji"));
  ASSERT_TRUE(kanji.ok());
  EXPECT_FALSE(kanji->character_image);
}

TEST(WaniKaniSubjectTest, AcceptsTheEdgesOfEachLimit) {
  struct Case {
    const char* name;
    Json resource;
  };
  // Each case sits exactly on a limit or on a lenient rule: 256-character meanings whether one
  // byte or three per character, 64 meanings, level 60, 32 parts of speech, 128-character
  // characters. Vocabulary reading types, radical readings, kana-vocabulary readings and kanji
  // audio are not inspected at all.
  const Case cases[] = {
      {"meaning of 256 characters",
       with(fixture("kanji.json"), "/data/meanings/0/meaning", text_of_length(256))},
      {"meaning of 256 kanji", with(fixture("kanji.json"), "/data/meanings/0/meaning", text_of_length(256, "字"))},
      {"meaning with a no-break space", with(fixture("kanji.json"), "/data/meanings/0/meaning", "a\u00a0b")},
      {"64 meanings", with(fixture("kanji.json"), "/data/meanings", Json(std::vector<Json>(64, {{"meaning", "x"}, {"accepted_answer", true}})))},
      {"level 60", with(fixture("kanji.json"), "/data/level", 60)},
      {"empty parts of speech", with(fixture("vocabulary.json"), "/data/parts_of_speech", Json::array())},
      {"32 parts of speech", with(fixture("vocabulary.json"), "/data/parts_of_speech", Json(std::vector<Json>(32, "noun")))},
      {"vocabulary reading of any type", with(fixture("vocabulary.json"), "/data/readings/0/type", 12)},
      {"radical with malformed readings", with(fixture("radical.json"), "/data/readings", Json::object())},
      {"kana vocabulary without readings", with(fixture("kana_vocabulary.json"), "/data/readings", std::nullopt)},
      {"kanji without audio key", with(fixture("kanji.json"), "/data/pronunciation_audios", std::nullopt)},
      {"characters of 128", with(fixture("kanji.json"), "/data/characters", text_of_length(128, "字"))},
  };
  for (const auto& c : cases) {
    CapturedLines captured;
    EXPECT_TRUE(parse_subject(c.resource, captured.sink()).ok()) << c.name;
    EXPECT_TRUE(captured.lines.empty()) << c.name;
  }
  auto with_nbsp = parse_subject(with(fixture("kanji.json"), "/data/meanings/0/meaning", "a\u00a0b"));
  // The no-break space is neither refused as a control character nor normalised away.
  EXPECT_EQ(with_nbsp->meanings[0], "a\u00a0b");  // stored exactly as received
}

TEST(WaniKaniSubjectTest, EachRefusalWritesItsOneLine) {
  struct Case {
    const char* name;
    Json resource;
    std::string detail;
  };
  // Ids must be plain non-negative integers that fit in 64 bits: a negative, fractional (12.0),
  // exponent (4.4e2) or 2^64 value is each refused as kind=number. Once the id is known, every
  // line names it, and once the type is known, it names that as well.
  const Case cases[] = {
      {"no id", with(fixture("kanji.json"), "/id", std::nullopt), "subject: resource id field kind=missing"},
      {"negative id", with(fixture("kanji.json"), "/id", -5), "subject: resource id field kind=number"},
      {"fractional id", with(fixture("kanji.json"), "/id", 12.0), "subject: resource id field kind=number"},
      {"string id", with(fixture("kanji.json"), "/id", "440"), "subject: resource id field kind=string"},
      {"id beyond 64 bits", with(fixture("kanji.json"), "/id", *json::parse_strict("18446744073709551616")),
       "subject: resource id field kind=number"},
      {"id in exponent form", with(fixture("kanji.json"), "/id", *json::parse_strict("4.4e2")),
       "subject: resource id field kind=number"},
      {"no object", with(fixture("kanji.json"), "/object", std::nullopt), "subject: id=440 object field kind=missing"},
      {"capitalised object", with(fixture("kanji.json"), "/object", "Kanji"), "subject: id=440 field=object unsupported kind=string"},
      {"data null", with(fixture("kanji.json"), "/data", nullptr), "subject: id=440 type=kanji data field kind=null"},
      {"empty characters despite a slug", with(fixture("kanji.json"), "/data/characters", ""),
       "subject: id=440 type=kanji field=characters_or_slug"},
      {"no characters and no slug", with(with(fixture("kanji.json"), "/data/characters", nullptr), "/data/slug", std::nullopt),
       "subject: id=440 type=kanji field=characters_or_slug"},
      {"characters of 129", with(fixture("kanji.json"), "/data/characters", text_of_length(129)),
       "subject: id=440 type=kanji field=characters_or_slug"},
      {"no accepted meaning", with(fixture("kanji.json"), "/data/meanings/0/accepted_answer", false),
       "subject: id=440 type=kanji field=meanings"},
      {"65 meanings", with(fixture("kanji.json"), "/data/meanings", Json(std::vector<Json>(65, {{"meaning", "x"}, {"accepted_answer", true}}))),
       "subject: id=440 type=kanji field=meanings"},
      {"meaning of 257", with(fixture("kanji.json"), "/data/meanings/0/meaning", text_of_length(257)),
       "subject: id=440 type=kanji field=meanings"},
      {"meaning with a tab", with(fixture("kanji.json"), "/data/meanings/0/meaning", "a\tb"),
       "subject: id=440 type=kanji field=meanings"},
      {"auxiliary type in capitals", with(fixture("kanji.json"), "/data/auxiliary_meanings/0/type", "Whitelist"),
       "subject: id=440 type=kanji field=auxiliary_meanings"},
      {"no auxiliary meanings", with(fixture("kanji.json"), "/data/auxiliary_meanings", std::nullopt),
       "subject: id=440 type=kanji field=auxiliary_meanings"},
      {"level 0", with(fixture("kanji.json"), "/data/level", 0), "subject: id=440 type=kanji field=level kind=number"},
      {"level 61", with(fixture("kanji.json"), "/data/level", 61), "subject: id=440 type=kanji field=level kind=number"},
      {"mnemonic a number", with(fixture("kanji.json"), "/data/meaning_mnemonic", 3),
       "subject: id=440 type=kanji field=meaning_mnemonic reason=expected string or null got number"},
      {"hint with a tab", with(fixture("kanji.json"), "/data/meaning_hint", "abcde\tx"),
       "subject: id=440 type=kanji field=meaning_hint reason=disallowed control character U+0009 at char_index=5"},
      {"33 parts of speech", with(fixture("vocabulary.json"), "/data/parts_of_speech", Json(std::vector<Json>(33, "noun"))),
       "subject: id=2467 type=vocabulary field=parts_of_speech"},
      {"no parts of speech", with(fixture("kana_vocabulary.json"), "/data/parts_of_speech", std::nullopt),
       "subject: id=9210 type=kana_vocabulary field=parts_of_speech"},
      {"kanji reading type capitalised", with(fixture("kanji.json"), "/data/readings/0/type", "Onyomi"),
       "subject: id=440 type=kanji field=readings"},
      {"kanji reading without type", with(fixture("kanji.json"), "/data/readings/0/type", std::nullopt),
       "subject: id=440 type=kanji field=readings"},
      {"reading without primary", with(fixture("vocabulary.json"), "/data/readings/0/primary", std::nullopt),
       "subject: id=2467 type=vocabulary field=readings"},
      {"reading with primary null", with(fixture("vocabulary.json"), "/data/readings/0/primary", nullptr),
       "subject: id=2467 type=vocabulary field=readings"},
      {"no readings", with(fixture("kanji.json"), "/data/readings", Json::array()),
       "subject: id=440 type=kanji field=readings"},
      {"no accepted reading", with(fixture("vocabulary.json"), "/data/readings/0/accepted_answer", false),
       "subject: id=2467 type=vocabulary field=accepted_readings"},
      {"reading mnemonic an object", with(fixture("vocabulary.json"), "/data/reading_mnemonic", Json::object()),
       "subject: id=2467 type=vocabulary field=reading_mnemonic reason=expected string or null got object"},
      {"audio over http", with(fixture("vocabulary.json"), "/data/pronunciation_audios/2/url", "http://files.wanikani.com/m"),
       "subject: id=2467 type=vocabulary field=pronunciation_audios"},
      {"radical characters a number, slug never used", with(fixture("radical.json"), "/data/characters", 7),
       "subject: id=1 type=radical field=characters_or_slug"},
      {"radical images an object", with(fixture("radical_image_only.json"), "/data/character_images", Json::object()),
       "subject: id=8762 type=radical field=character_images"},
      {"33 radical images",
       with(fixture("radical_image_only.json"), "/data/character_images", Json(std::vector<Json>(33, Json::object()))),
       "subject: id=8762 type=radical field=character_images"},
  };
  // Each refusal must give the generic "provider unavailable" text to callers, while the specific
  // detail goes only to the sink, as one line.
  for (const auto& c : cases) {
    CapturedLines captured;
    auto subject = parse_subject(c.resource, captured.sink());
    ASSERT_FALSE(subject.ok()) << c.name;
    EXPECT_EQ(subject.error().text(), "provider unavailable") << c.name;
    ASSERT_EQ(captured.lines.size(), 1u) << c.name;
    EXPECT_EQ(captured.lines[0], std::string(kPrefix) + c.detail) << c.name;
  }
}

TEST(WaniKaniAssignmentTest, ParsesAndKeepsTimesInTheStoredUtcForm) {
  CapturedLines captured;
  auto assignment = parse_assignment(fixture("assignment.json"), captured.sink());
  ASSERT_TRUE(assignment.ok());
  EXPECT_TRUE(captured.lines.empty());
  EXPECT_EQ(assignment->id, 80463006u);
  EXPECT_EQ(assignment->subject_id, 440u);
  EXPECT_EQ(assignment->subject_type, "kanji");
  EXPECT_EQ(assignment->srs_stage, 4);
  // Times are stored in UTC with a +00:00 offset, and the fraction is kept as written, as in the
  // .500 of started_at.
  EXPECT_EQ(assignment->available_at, "2024-01-05T22:00:00+00:00");
  EXPECT_EQ(assignment->unlocked_at, "2023-12-01T09:00:00+00:00");
  EXPECT_EQ(assignment->started_at, "2023-12-01T09:05:00.500+00:00");
  EXPECT_FALSE(assignment->passed_at);
  EXPECT_FALSE(assignment->burned_at);

  // A space separator and a lower-case z are accepted and rewritten to the stored form with T and
  // +00:00.
  auto blank = parse_assignment(with(fixture("assignment.json"), "/data/passed_at", "2023-12-02 10:00:00z"));
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ(blank->passed_at, "2023-12-02T10:00:00+00:00");
  // Stage 0 is accepted; stage 10 is refused below.
  auto stage_zero = parse_assignment(with(fixture("assignment.json"), "/data/srs_stage", 0));
  ASSERT_TRUE(stage_zero.ok());
  // A missing available_at is accepted and left empty; only building due items insists on it.
  auto absent = parse_assignment(with(fixture("assignment.json"), "/data/available_at", std::nullopt));
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->available_at);
}

TEST(WaniKaniAssignmentTest, EachRefusalWritesItsOneLine) {
  // A nanosecond fraction with a non-UTC offset, 35 bytes long, is accepted, as checked after the
  // loop.
  const std::string valid_64 = "2024-01-06T07:00:00.000000000+09:00";
  struct Case {
    const char* name;
    Json resource;
    std::string detail;
  };
  const Case cases[] = {
      {"no id", with(fixture("assignment.json"), "/id", std::nullopt), "assignment: resource id field kind=missing"},
      {"id -5", with(fixture("assignment.json"), "/id", -5), "assignment: resource id field kind=number"},
      {"id 12.0", with(fixture("assignment.json"), "/id", 12.0), "assignment: resource id field kind=number"},
      {"data an array", with(fixture("assignment.json"), "/data", Json::array()), "assignment: id=80463006 data field kind=array"},
      {"subject id a string", with(fixture("assignment.json"), "/data/subject_id", "440"),
       "assignment: id=80463006 field=subject_id kind=string"},
      {"unknown subject type", with(fixture("assignment.json"), "/data/subject_type", "Kanji"),
       "assignment: id=80463006 field=subject_type kind=string"},
      {"srs stage 10", with(fixture("assignment.json"), "/data/srs_stage", 10), "assignment: id=80463006 field=srs_stage kind=number"},
      {"srs stage a string", with(fixture("assignment.json"), "/data/srs_stage", "3"),
       "assignment: id=80463006 field=srs_stage kind=string"},
      {"time without seconds", with(fixture("assignment.json"), "/data/available_at", "2024-01-06T07:00+09:00"),
       "assignment: id=80463006 field=available_at"},
      {"time without offset", with(fixture("assignment.json"), "/data/unlocked_at", "2024-01-06T07:00:00"),
       "assignment: id=80463006 field=unlocked_at"},
      {"time of 65 bytes", with(fixture("assignment.json"), "/data/started_at", "2024-01-06T07:00:00.000000001+09:00" + std::string(30, ' ')),
       "assignment: id=80463006 field=started_at"},
      {"time a number", with(fixture("assignment.json"), "/data/burned_at", 5), "assignment: id=80463006 field=burned_at"},
  };
  for (const auto& c : cases) {
    CapturedLines captured;
    auto assignment = parse_assignment(c.resource, captured.sink());
    ASSERT_FALSE(assignment.ok()) << c.name;
    EXPECT_EQ(assignment.error(), AppError::ProviderUnavailable) << c.name;
    ASSERT_EQ(captured.lines.size(), 1u) << c.name;
    EXPECT_EQ(captured.lines[0], std::string(kPrefix) + c.detail) << c.name;
  }
  EXPECT_TRUE(parse_assignment(with(fixture("assignment.json"), "/data/started_at", valid_64)).ok());
}

TEST(WaniKaniAssignmentTest, TimeTextIsBoundedTo64Bytes) {
  std::string sixty_four = "2024-01-06T07:00:00.123456789+09:00";
  // Inserting 29 zeros at the front makes the text exactly 64 bytes.
  sixty_four.insert(0, 64 - sixty_four.size(), '0');  // a five-digit-plus year is not RFC 3339
  auto time_of = [](const std::string& text) {
    return parse_assignment(with(fixture("assignment.json"), "/data/passed_at", text), [](std::string_view) {});
  };
  // Refused although within 64 bytes, while the same time without padding (35 bytes) passes:
  // fitting the bound alone is not enough.
  EXPECT_FALSE(time_of(sixty_four).ok());
  EXPECT_TRUE(time_of("2024-01-06T07:00:00.123456789+09:00").ok());
}

// Parses the kanji and vocabulary subjects and the kanji assignment once per test, and indexes the
// subjects by id for the join functions.
class WaniKaniItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kanji_ = *parse_subject(fixture("kanji.json"));
    vocabulary_ = *parse_subject(fixture("vocabulary.json"));
    subjects_.emplace(kanji_.id, kanji_);
    subjects_.emplace(vocabulary_.id, vocabulary_);
    assignment_ = *parse_assignment(fixture("assignment.json"));
  }
  ParsedSubject kanji_;
  ParsedSubject vocabulary_;
  SubjectsById subjects_;
  ParsedAssignment assignment_;
};

// Two assignments that share one subject each yield their own item, in input order, with the
// subject's fields copied into each.
TEST_F(WaniKaniItemsTest, DueItemsCopyTheSubjectAndTheAvailability) {
  ParsedAssignment second = assignment_;
  second.id = 2;
  auto items = build_due_items({assignment_, second}, subjects_);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 2u);
  const auto& item = (*items)[0];
  EXPECT_EQ(item.assignment_id, 80463006u);
  EXPECT_EQ(item.subject_id, 440u);
  EXPECT_EQ(item.characters, "一");
  EXPECT_EQ(item.readings, (std::vector<std::string>{"いち", "いつ"}));
  EXPECT_EQ(item.reading_groups, kanji_.reading_groups);
  EXPECT_EQ(item.meaning_mnemonic_segments, kanji_.meaning_mnemonic_segments);
  EXPECT_EQ(item.available_at, "2024-01-05T22:00:00+00:00");
  EXPECT_TRUE(item.requires_reading);
  EXPECT_EQ((*items)[1].assignment_id, 2u);
}

// Unlike due items, catalogue items accept an assignment with no availability, and they keep its
// stage and times.
TEST_F(WaniKaniItemsTest, CatalogueItemsKeepTheAssignmentsStageAndTimes) {
  ParsedAssignment unscheduled = assignment_;
  unscheduled.available_at.reset();
  auto items = build_catalog_items({unscheduled}, subjects_);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].srs_stage, 4);
  EXPECT_FALSE((*items)[0].available_at);
  EXPECT_EQ((*items)[0].started_at, "2023-12-01T09:05:00.500+00:00");
  EXPECT_EQ((*items)[0].meanings, std::vector<std::string>{"One"});
}

TEST_F(WaniKaniItemsTest, JoinsFailOnAMissingOrMistypedSubjectOrAMissingAvailability) {
  ParsedAssignment missing = assignment_;
  missing.subject_id = 999;
  ParsedAssignment mistyped = assignment_;
  // The ids match a known subject, but the assignment's type does not match that subject's type.
  mistyped.subject_id = vocabulary_.id;  // a kanji assignment pointing at a vocabulary subject
  ParsedAssignment unscheduled = assignment_;
  unscheduled.available_at.reset();
  // One bad assignment fails the whole batch, even though the first assignment is valid.
  for (const auto& bad : {missing, mistyped}) {
    EXPECT_EQ(build_due_items({assignment_, bad}, subjects_).error(), AppError::ProviderUnavailable);
    EXPECT_EQ(build_catalog_items({assignment_, bad}, subjects_).error(), AppError::ProviderUnavailable);
  }
  // A due item needs an availability time, so an unscheduled assignment fails here, though it
  // succeeds for the catalogue.
  EXPECT_EQ(build_due_items({unscheduled}, subjects_).error(), AppError::ProviderUnavailable);
}

TEST(WaniKaniReadingGroupsTest, StoredGroupsReadBackStrictly) {
  // An unknown key such as "x" is dropped on read and does not come back when the groups are
  // written out again.
  const std::string stored = R"([{"category":"reading","label":"Reading","readings":["ひとつ"],"x":1}])";
  auto groups = read_reading_groups(stored);
  ASSERT_TRUE(groups.ok());
  EXPECT_EQ(json::write(reading_groups_json(*groups)), R"([{"category":"reading","label":"Reading","readings":["ひとつ"]}])");
  // Refused in turn: a group without readings, a duplicated key, a reading that is not a string,
  // and a top level that is not an array.
  const char* refused[] = {R"([{"category":"reading","label":"Reading"}])",
                           R"([{"category":"reading","category":"r","label":"Reading","readings":[]}])",
                           R"([{"category":"reading","label":"Reading","readings":[1]}])", "{}"};
  for (const char* text : refused) EXPECT_EQ(read_reading_groups(text).error(), AppError::ProviderUnavailable) << text;
}

}  // namespace
}  // namespace yarno::integrations::wanikani::provider
