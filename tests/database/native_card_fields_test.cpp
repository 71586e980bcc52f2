// The shared rules of own-card fields and the review order of new cards.

#include "database/native_card_fields.hpp"

#include "card_store_support.hpp"

namespace yarno::database {
namespace {

// Builds `times` copies of `unit`. With a multibyte unit such as "語" the byte length exceeds the
// count, which shows that the limits below count characters, not bytes.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(NativeCardFields, TrimBoundAndCheckEachField) {
  struct Case {
    const char* name;
    std::string prompt, reading, answer;
    std::optional<std::string> context;
    bool accepted;
  };
  // The limits shown are 256 characters for prompt and answer, 128 for the reading counted after
  // trimming, and 2000 for the context. A blank reading is allowed but a blank prompt or answer is
  // not. A tab inside the prompt passes, while a line break in the context is refused.
  const Case cases[] = {
      {"a plain card", "食べる", "たべる", "to eat", "ご飯を食べる。", true},
      {"a prompt of spaces only", "   ", "", "x", std::nullopt, false},
      {"an answer of spaces only", "猫", "", " \u3000 ", std::nullopt, false},
      {"a reading of spaces only", "猫", "   ", "cat", std::nullopt, true},
      {"256 Japanese characters", repeat("語", 256), "", "word", std::nullopt, true},
      {"257 Japanese characters", repeat("語", 257), "", "word", std::nullopt, false},
      {"128 reading characters inside spaces", "猫", "  " + repeat("ね", 128) + "  ", "cat", std::nullopt, true},
      {"129 reading characters", "猫", repeat("ね", 129), "cat", std::nullopt, false},
      {"257 answer characters", "猫", "", repeat("a", 257), std::nullopt, false},
      {"a tab in the prompt", "猫\t犬", "", "cat and dog", std::nullopt, true},
      {"a line break in the context", "猫", "", "cat", "一行目\n二行目", false},
      {"2000 context characters", "猫", "", "cat", repeat("猫", 2000), true},
      {"2001 context characters", "猫", "", "cat", repeat("猫", 2001), false},
  };
  for (const Case& c : cases) {
    auto fields = validated_native_card_fields(c.prompt, c.reading, c.answer, c.context);
    EXPECT_EQ(fields.ok(), c.accepted) << c.name;
    // Every refusal reports InvalidImport; accepted cases are checked only for success.
    if (!c.accepted && !fields.ok()) EXPECT_EQ(fields.error(), AppError::InvalidImport) << c.name;
  }

  // Trimming also removes U+3000. A blank reading becomes an empty string, while a blank context
  // becomes no context at all.
  auto trimmed = validated_native_card_fields("  猫 ", "   ", " cat\u3000", "   ").value();
  EXPECT_EQ(trimmed.prompt, "猫");
  EXPECT_EQ(trimmed.reading, "");
  EXPECT_EQ(trimmed.answer, "cat");
  EXPECT_EQ(trimmed.context_sentence, std::nullopt);
}

TEST(NativeCardFields, TheContextTranslationFollowsTheContextRule) {
  // A blank text gives no translation, and spaces around a text are trimmed.
  EXPECT_EQ(validated_native_context_translation("  ").value(), std::nullopt);
  EXPECT_EQ(validated_native_context_translation(" I eat rice. ").value(), "I eat rice.");
  // U+0085, a line-break character outside ASCII, is refused as it is in the context.
  EXPECT_FALSE(validated_native_context_translation("a\u0085b").ok());
}

// Reads the next review order through a plain connection.
class ReviewOrder : public testing::CardStoreTest {
 protected:
  Result<std::int64_t> next() {
    return db().with_connection([](Connection& connection) { return next_native_review_order(connection); });
  }
};

TEST_F(ReviewOrder, StartsAtOneKeepsArchivedCardsAndStopsAtTheLimit) {
  EXPECT_EQ(next().value(), 1);
  add_cards({testing::card("猫"), testing::card("犬")});
  EXPECT_EQ(rows("SELECT review_order FROM native_cards ORDER BY id"), (std::vector<std::string>{"1", "2"}));
  exec("UPDATE native_cards SET archived_at='2026-01-01T00:00:00+00:00' WHERE review_order=2");
  // The archived card keeps order 2, so the next order is 3 and not 2.
  EXPECT_EQ(next().value(), 3);

  // When the highest order is one below the int64 maximum, the next order is the maximum itself.
  exec("UPDATE native_cards SET review_order=9223372036854775806 WHERE review_order=2");
  EXPECT_EQ(next().value(), 9223372036854775807);
  exec("UPDATE native_cards SET review_order=9223372036854775807 WHERE review_order=9223372036854775806");
  // Once the maximum is taken there is no next order. A new batch then fails and leaves the two
  // cards as they were.
  auto at_limit = next();
  ASSERT_FALSE(at_limit.ok());
  EXPECT_EQ(at_limit.error(), AppError::InvalidImport);
  auto batch = create_native_cards(db(), {testing::card("鳥")}, testing::at(0));
  ASSERT_FALSE(batch.ok());
  EXPECT_EQ(count("SELECT count(*) FROM native_cards"), 2);
}

}  // namespace
}  // namespace yarno::database
