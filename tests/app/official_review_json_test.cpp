// The bridge forms of the official review records: exact keys, order and types.

#include "app/official_review_json.hpp"

#include <gtest/gtest.h>

namespace yarno::app {
namespace {

TEST(OfficialReviewJson, ASyncReceiptHasExactlyItsTwoKeys) {
  // The receipt copies the count and the time text as given.
  EXPECT_EQ(json::write(sync_receipt_json({4, "2026-03-01T10:00:00+00:00"})),
            R"({"imported":4,"syncedAt":"2026-03-01T10:00:00+00:00"})");
  // A fraction like ".5" stays as it is in syncedAt and is not padded to milliseconds.
  EXPECT_EQ(json::write(sync_receipt_json({0, "2026-03-01T10:00:00.5+00:00"})),
            R"({"imported":0,"syncedAt":"2026-03-01T10:00:00.5+00:00"})");
}

TEST(OfficialReviewJson, APromptHasItsTwelveMembersInOrder) {
  database::ReviewPrompt prompt;
  prompt.attempt_id = "0195a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e";
  prompt.characters = "一";
  prompt.subject_type = "kanji";
  prompt.question = "reading";
  prompt.remaining = 42;
  prompt.batch_prompts = 7;
  prompt.batch_prompts_complete = 2;
  prompt.ordering = database::OfficialReviewOrdering::Shuffled;
  prompt.session_settings = {5, database::OfficialReviewOrdering::Shuffled, false};
  // Members the prompt never sets still appear: owner and sourceLabel are fixed texts,
  // characterImage is null when no image is given, and both orderings are written in their lower
  // camel form.
  EXPECT_EQ(json::write(review_prompt_json(prompt)),
            R"({"attemptId":"0195a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e","owner":"wanikani",)"
            R"("sourceLabel":"WaniKani · official review","characters":"一","characterImage":null,"subjectType":"kanji",)"
            R"("question":"reading","remaining":42,"batchPrompts":7,"batchPromptsComplete":2,"ordering":"shuffled",)"
            R"("sessionSettings":{"batchSize":5,"ordering":"shuffled","pronunciationAudioEnabled":false}})");
  // size() counts bytes, not characters, so any non-ASCII character in the label adds more than
  // one to this total.
  EXPECT_EQ(std::string(database::kOfficialSourceLabel).size(), 27u);
}

// An image-only radical travels with empty characters and its SVG as the recordings do.
TEST(OfficialReviewJson, AnImageOnlyRadicalCarriesItsImageInPromptAndHelp) {
  const database::OfficialCharacterImage image{"image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"};
  const std::string record = R"({"contentType":"image/svg+xml","base64":"PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciLz4="})";
  database::ReviewPrompt prompt;
  prompt.attempt_id = "0195a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e";
  prompt.subject_type = "radical";
  prompt.question = "meaning";
  prompt.character_image = image;
  const Json shown = review_prompt_json(prompt);
  // No characters were set, and the output must hold an empty text rather than null or a missing
  // key.
  EXPECT_EQ(shown["characters"], "");
  // The image is written as an object with contentType and base64 keys, and the help below must
  // produce the same record.
  EXPECT_EQ(json::write(shown["characterImage"]), record);

  database::IncorrectHelp help;
  help.level = 2;
  help.subject_type = "radical";
  help.question = "meaning";
  help.meanings = {"Viking"};
  help.character_image = image;
  EXPECT_EQ(json::write(incorrect_help_json(help)["characterImage"]), record);
}

TEST(OfficialReviewJson, HelpKeepsTheStoredFormsOfGroupsAndSegments) {
  database::IncorrectHelp help{
      1, "vocabulary", "meaning", {"numeral"}, {"One Thing"}, {{"accepted", "Accepted", {"ひとつ"}}},
      {{"text", "You have "}, {"vocabulary", "one thing"}}, {}};
  // Reading groups keep their category, label and readings, and mnemonic segments their kind and
  // text, in the order they were given.
  EXPECT_EQ(json::write(incorrect_help_json(help)),
            R"({"level":1,"subjectType":"vocabulary","question":"meaning","partsOfSpeech":["numeral"],)"
            R"("meanings":["One Thing"],"readingGroups":[{"category":"accepted","label":"Accepted",)"
            R"("readings":["ひとつ"]}],"mnemonic":[{"kind":"text","text":"You have "},)"
            R"({"kind":"vocabulary","text":"one thing"}],"hint":[],"characterImage":null})");
}

}  // namespace
}  // namespace yarno::app
