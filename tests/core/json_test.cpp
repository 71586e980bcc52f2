/*
 * Exercises the strict JSON layer. parse_strict refuses duplicate keys, malformed text and nesting
 * past kMaxDepth, but otherwise builds the same value as the library parser. The typed readers
 * refuse values that are out of range or of the wrong type. RecordReader and read_list map objects
 * or positional arrays onto fields and bound list lengths. write prints compact text in insertion
 * order, with the shortest single-precision text for floats and byte arrays as arrays of numbers.
 * Several tests round-trip text through parse_strict and write to show the two agree byte for
 * byte.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/json.hpp"
#include "core/json_bytes.hpp"

namespace yarno::json {
namespace {

TEST(JsonStrictParseTest, RefusesRepeatedKeysAtAnyDepthAndMalformedText) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Duplicates are checked within each object only: the same key in sibling or nested objects is
  // allowed, but a repeat inside any one object fails at any depth, including inside an array
  // element.
  const Case cases[] = {
      {R"({"a":1,"b":2})", true},
      {R"({"a":1,"a":2})", false},
      {R"({"outer":{"a":1,"a":2}})", false},
      {R"([{"a":1},{"a":2}])", true},  // the same key in sibling objects is fine
      {R"({"a":{"b":1},"b":{"a":1}})", true},
      {R"({"a":[{"x":1,"x":1}]})", false},
      {R"({"a":1} trailing)", false},
      {R"({"a":1,})", false},
      {"", false},
      {"\"\xff\"", false},
      {"null", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_strict(c.text).ok(), c.ok) << c.text;
  // The error names the repeated key between backticks.
  EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
}

TEST(JsonStrictParseTest, RefusesNestingBeyondTheBound) {
  // kMaxDepth + 5 levels overflows the bound, while 20 levels stays within it, so kMaxDepth is at
  // least 20.
  std::string deep(kMaxDepth + 5, '[');
  deep += std::string(kMaxDepth + 5, ']');
  EXPECT_FALSE(parse_strict(deep).ok());
  std::string fine(20, '[');
  fine += std::string(20, ']');
  EXPECT_TRUE(parse_strict(fine).ok());
  // The bound counts arrays and objects alike and is itself allowed.
  std::string at_bound;
  // Appends {"k": for even i and [ for odd i, so the levels mix both kinds; with a bound of 3 this
  // builds {"k":[{"k":.
  for (std::size_t i = 0; i < kMaxDepth; ++i) at_bound += i % 2 ? "[" : R"({"k":)";
  std::string closing;
  // Counts i down from kMaxDepth - 1 to 0 so the closers come in reverse order and match the
  // openers by the same parity; with a bound of 3, i runs 2, 1, 0 and gives }]}.
  for (std::size_t i = kMaxDepth; i-- > 0;) closing += i % 2 ? "]" : "}";
  auto parsed = parse_strict(at_bound + "1" + closing);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // Wrapping the scalar in one more array makes kMaxDepth + 1 levels, one past the bound that the
  // parse just above accepted.
  EXPECT_EQ(parse_strict(at_bound + "[1]" + closing).error(), "JSON nesting is too deep");
}

TEST(JsonStrictParseTest, BuildsTheSameValueAsTheLibrary) {
  // Holds signed, fractional and exponent numbers, a non-ASCII string with an escape, booleans,
  // null, both empty containers and the largest unsigned 64-bit integer.
  const char* text = R"({"b":[1,-2,3.5,1e300,true,null,"ü\n",{},[]],"a":{"x":{"y":[{"z":18446744073709551615}]}}})";
  auto parsed = parse_strict(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // Both the value and its written text must match the library's own parse, so the strict checks
  // refuse input without changing what is built from accepted input.
  EXPECT_EQ(*parsed, Json::parse(text));
  EXPECT_EQ(write(*parsed), write(Json::parse(text)));
}

TEST(JsonReadersTest, IntegersAreRangeChecked) {
  struct Case {
    const char* text;
    bool u32;
    bool i64;
  };
  // u32 accepts 0 through 4294967295 and i64 the signed 64-bit range. Both refuse a number written
  // with a fraction or exponent even when its value is whole, and both refuse strings and
  // booleans.
  const Case cases[] = {
      {"0", true, true},
      {"4294967295", true, true},
      {"4294967296", false, true},
      {"-1", false, true},
      {"9223372036854775807", false, true},
      {"9223372036854775808", false, false},
      {"-9223372036854775808", false, true},
      {"1.0", false, false},
      {"1e2", false, false},
      {"\"1\"", false, false},
      {"true", false, false},
  };
  for (const auto& c : cases) {
    auto value = parse_strict(c.text);
    ASSERT_TRUE(value.ok()) << c.text;
    EXPECT_EQ(as_u32(*value).ok(), c.u32) << c.text;
    EXPECT_EQ(as_i64(*value).ok(), c.i64) << c.text;
  }
  // The range error names the target type.
  EXPECT_EQ(as_u32(*parse_strict("4294967296")).error(), "invalid value: integer out of range for u32");
  // Values built in code hold small integers as signed.
  EXPECT_EQ(*as_u32(Json(7)), 7u);
  EXPECT_FALSE(as_u32(Json(-7)).ok());
}

TEST(JsonReadersTest, FloatsAndTexts) {
  // as_f32 also takes integers, as 3 shows, but refuses 1e39 because it lies past the largest
  // float, about 3.4e38.
  EXPECT_FLOAT_EQ(*as_f32(*parse_strict("0.212")), 0.212f);
  EXPECT_FLOAT_EQ(*as_f32(*parse_strict("3")), 3.0f);
  EXPECT_FALSE(as_f32(*parse_strict("1e39")).ok());
  EXPECT_FALSE(as_f32(*parse_strict("\"1\"")).ok());
  EXPECT_EQ(*as_string(*parse_strict(R"("日本")")), "日本");
  EXPECT_FALSE(as_string(*parse_strict("1")).ok());
  EXPECT_TRUE(*as_bool(*parse_strict("true")));
  // There is no conversion between kinds: 1 is accepted neither as a boolean nor as a string.
  EXPECT_FALSE(as_bool(*parse_strict("1")).ok());
}

// A record of three fields: `uid` (text), `count` (u32), `note` (optional text).
struct Sample {
  std::string uid;
  std::uint32_t count;
  std::optional<std::string> note;
};

// Parses the text and reads it as a Sample, returning the first error from any step through
// YARNO_TRY_ASSIGN. The indexes 0, 1 and 2 are positions in the name list passed to
// RecordReader::open, which is also the position each field takes in the array form.
Result<Sample, std::string> read_sample(std::string_view text) {
  YARNO_TRY_ASSIGN(Json value, parse_strict(text));
  YARNO_TRY_ASSIGN(auto record, RecordReader::open(value, {"uid", "count", "note"}));
  Sample out;
  YARNO_TRY_ASSIGN(out.uid, record.string(0));
  YARNO_TRY_ASSIGN(out.count, record.u32(1));
  YARNO_TRY_ASSIGN(out.note, record.opt_string(2));
  return out;
}

TEST(JsonRecordReaderTest, ReadsObjectsAndArraysAlike) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<std::string> note;
  };
  // Required fields must be present and non-null. The optional note may be absent, null, or left
  // off the end of an array. Unknown object keys are ignored, but an array longer than the field
  // list, a repeated key, a count out of range and a bare string all fail.
  const Case cases[] = {
      {R"({"uid":"a","count":1,"note":"n"})", true, "n"},
      {R"({"count":1,"uid":"a","extra":[1,2]})", true, std::nullopt},  // unknown keys ignored
      {R"({"uid":"a","count":1,"note":null})", true, std::nullopt},    // null == missing
      {R"(["a",1,"n"])", true, "n"},
      {R"(["a",1])", true, std::nullopt},
      {R"(["a",1,null])", true, std::nullopt},
      {R"(["a",1,"n","too many"])", false, std::nullopt},
      {R"({"uid":"a","uid":"b","count":1})", false, std::nullopt},
      {R"({"uid":"a"})", false, std::nullopt},
      {R"({"uid":"a","count":null})", false, std::nullopt},
      {R"({"uid":"a","count":4294967296})", false, std::nullopt},
      {R"({"uid":"a","count":-1})", false, std::nullopt},
      {R"("a")", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto sample = read_sample(c.text);
    ASSERT_EQ(sample.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(sample->uid, "a") << c.text;
    EXPECT_EQ(sample->count, 1u) << c.text;
    EXPECT_EQ(sample->note, c.note) << c.text;
  }
  // A missing required field is reported by its name from the list given to open.
  EXPECT_EQ(read_sample(R"({"uid":"a"})").error(), "missing field `count`");
}

TEST(JsonListTest, BoundedListsFailBeforeReadingItems) {
  auto read_u32 = [](const Json& v) { return as_u32(v); };
  auto three = read_list<std::uint32_t>(*parse_strict("[1,2,3]"), 3, read_u32, "too many values");
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(three->size(), 3u);
  // The fourth item "x" would fail as_u32, yet the error is the overflow message, so the length is
  // checked before any item is read.
  auto four = read_list<std::uint32_t>(*parse_strict("[1,2,3,\"x\"]"), 3, read_u32, "too many values");
  EXPECT_EQ(four.error(), "too many values");
  // A non-array fails with a type message that carries the bound, here 21.
  EXPECT_EQ(read_list<std::uint32_t>(*parse_strict("{}"), 21, read_u32).error(),
            "invalid type: expected at most 21 values");
  // Without an explicit message, the overflow error is still "too many values".
  EXPECT_EQ(read_list<std::uint32_t>(*parse_strict("[1,2]"), 1, read_u32).error(), "too many values");
  // Within the bound, one item the reader refuses fails the whole list.
  EXPECT_FALSE(read_list<std::uint32_t>(*parse_strict("[1,-1]"), 3, read_u32).ok());
}

TEST(JsonWriteTest, FloatsWriteTheShortestSinglePrecisionText) {
  struct Case {
    float value;
    const char* text;
  };
  // Whole values keep a trailing .0, very small and very large ones switch to exponent form, and
  // 0.1f + 0.2f, summed in single precision, prints as 0.3 because that is the shortest text that
  // reads back to the same float.
  const Case cases[] = {
      {0.212f, "0.212"}, {1.0f, "1.0"},         {1e-07f, "1e-07"},     {36500.0f, "36500.0"},
      {0.9f, "0.9"},     {1.2931f, "1.2931"},   {0.001f, "0.001"},     {-2.5f, "-2.5"},
      {0.0f, "0.0"},     {16777216.0f, "16777216.0"}, {0.1f + 0.2f, "0.3"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f32_text(c.value), c.text);
    EXPECT_EQ(write(f32(c.value)), c.text);
    // The text reads back as the same single-precision value.
    EXPECT_EQ(*as_f32(*parse_strict(c.text)), c.value) << c.text;
  }
  // Infinity has no JSON number form and is written as null.
  EXPECT_EQ(write(f32(std::numeric_limits<float>::infinity())), "null");
}

TEST(JsonWriteTest, SeededFsrsParametersReadAndWriteBackByteForByte) {
  const std::string seeded =
      R"({"requestRetention":0.9,"maximumInterval":36500,"weights":[0.212,1.2931,2.3065,8.2956,6.4133,)"
      R"(0.8334,3.0194,0.001,1.8722,0.1666,0.796,1.4835,0.0614,0.2629,1.6483,0.6014,1.8729,0.5425,)"
      R"(0.0912,0.0658,0.1542],"enableFuzz":false,"enableShortTerm":true,"learningStepsMinutes":[1,10],)"
      R"("relearningStepsMinutes":[10]})";
  auto parsed = parse_strict(seeded);
  ASSERT_TRUE(parsed.ok());
  // Indexes 0 to 6 in the reads below follow this name list.
  auto record = RecordReader::open(*parsed, {"requestRetention", "maximumInterval", "weights", "enableFuzz",
                                             "enableShortTerm", "learningStepsMinutes", "relearningStepsMinutes"});
  ASSERT_TRUE(record.ok());
  auto read_f32 = [](const Json& v) { return as_f32(v); };
  auto read_u32 = [](const Json& v) { return as_u32(v); };
  // The lists are bounded at 21 weights and 32 steps; read_list fails rather than truncating
  // anything longer.
  auto weights = read_list<float>(*record->get(2), 21, read_f32);
  auto learning = read_list<std::uint32_t>(*record->get(5), 32, read_u32);
  auto relearning = read_list<std::uint32_t>(*record->get(6), 32, read_u32);
  ASSERT_TRUE(weights.ok() && learning.ok() && relearning.ok());

  // Keys are set in the same order as in the seeded text because write keeps insertion order and
  // the comparison below is byte for byte; reordering these assignments would fail it.
  Json out = Json::object();
  // Each float goes back through f32 so it is written with its shortest single-precision text, 0.9
  // here, rather than the longer text of its double value.
  out["requestRetention"] = f32(*record->f32(0));
  out["maximumInterval"] = *record->u32(1);
  Json list = Json::array();
  for (float w : *weights) list.push_back(f32(w));
  out["weights"] = list;
  out["enableFuzz"] = *record->boolean(3);
  out["enableShortTerm"] = *record->boolean(4);
  // A vector of u32 becomes an array of integers, so [1,10] and [10] are written exactly as they
  // were read.
  out["learningStepsMinutes"] = *learning;
  out["relearningStepsMinutes"] = *relearning;
  EXPECT_EQ(write(out), seeded);
}

TEST(JsonWriteTest, WritesCompactlyInInsertionOrderWithNulls) {
  Json out = Json::object();
  out["zeta"] = 1;
  out["alpha"] = nullptr;
  out["text"] = "日本語 \"q\"";
  // Keys stay in insertion order, with zeta before alpha, there are no spaces, and the non-ASCII
  // text is written as is while the inner quotes are escaped.
  EXPECT_EQ(write(out), R"({"zeta":1,"alpha":null,"text":"日本語 \"q\""})");
}

// The same value with every byte array spelled out as an array of numbers.
Json spelled_out(const Json& value) {
  // Binary is checked first so that byte arrays become arrays of their numbers, which leaves no
  // binary in the copy for the library dump to handle.
  if (value.is_binary()) {
    Json numbers = Json::array();
    for (std::uint8_t byte : value.get_binary()) numbers.push_back(byte);
    return numbers;
  }
  // Scalars come back unchanged; only objects and arrays are rebuilt, by key or by position.
  if (!value.is_structured()) return value;
  Json out = value.is_object() ? Json::object() : Json::array();
  for (const auto& item : value.items()) {
    if (value.is_object()) out[item.key()] = spelled_out(item.value());
    else out.push_back(spelled_out(item.value()));
  }
  return out;
}

TEST(JsonWriteTest, ByteArraysWriteTheSameTextAsArraysOfTheirNumbers) {
  std::string every_value;
  // All 256 byte values in order, starting from 0.
  for (int value = 0; value < 256; ++value) every_value += static_cast<char>(value);
  // The start of a WAV clip: a RIFF header, then noise-like samples.
  std::string clip("RIFF\x04\0\0\0WAVEfmt ", 16);
  // The header above is built with an explicit length of 16 because it holds NUL bytes that would
  // end a plain C string early; resize then pads the clip to 100,000 bytes with zeros.
  clip.resize(100'000);
  // Bytes from index 20 onward get a varying pattern; bytes 16 to 19 stay zero from the resize.
  for (std::size_t i = 20; i < clip.size(); ++i) clip[i] = static_cast<char>((i * 2654435761u) >> 13);

  auto media = [](std::string_view type, const Json& bytes) {
    Json out = Json::object();
    out["contentType"] = std::string(type);
    out["bytes"] = bytes;
    return out;
  };
  Json nested = Json::object();
  // Puts a small byte array and an empty object beside a key that needs escapes, a float, null and
  // text that the dump below must pass through its replace handler, so write is checked on the
  // values around the bytes as well.
  nested["ké\"y\n"] = Json::array({1.5, "\xff broken", nullptr, json::byte_array("\x01\x02"), Json::object()});
  nested["inner"] = media("image/png", json::byte_array(""));
  nested["after"] = Json::array();
  struct Case {
    const char* name;
    Json value;
  };
  const Case cases[] = {
      {"empty", json::byte_array("")},
      {"one zero", json::byte_array(std::string(1, '\0'))},
      {"every byte value", json::byte_array(every_value)},
      {"a reply of audio", media("audio/wav", json::byte_array(clip))},
      {"nested beside escaped keys, floats and broken text", nested},
      {"in an array", Json::array({json::byte_array("ab"), json::byte_array("")})},
  };
  for (const Case& c : cases) {
    const Json twin = spelled_out(c.value);
    // The reference is the library dump of the spelled-out twin: -1 gives no indentation, false
    // turns off ASCII escaping, and replace substitutes malformed UTF-8 instead of throwing.
    EXPECT_EQ(write(c.value), twin.dump(-1, ' ', false, Json::error_handler_t::replace)) << c.name;
    // write must also be consistent with itself, giving the same text for a byte array and for its
    // spelled-out twin.
    EXPECT_EQ(write(c.value), write(twin)) << c.name;
  }
  // A literal check that each byte is written as its decimal number.
  EXPECT_EQ(write(media("audio/wav", json::byte_array("RIFF"))), R"({"contentType":"audio/wav","bytes":[82,73,70,70]})");
}

}  // namespace
}  // namespace yarno::json
