// The JSON of the episode word page: every key present in its fixed order, absent values as
// null, states and sources as their camelCase texts.

#include <gtest/gtest.h>

#include "app/episode_vocabulary_json.hpp"

namespace yarno::app {
namespace {

TEST(EpisodeVocabularyJsonTest, WritesEveryKeyInOrderWithNulls) {
  // Counts are set by hand and are not derived from frequent_words.
  database::EpisodeVocabularyPresentation page;
  page.total_occurrences = 5;
  page.unique_words = 2;
  page.wanikani_words = 1;
  page.native_fsrs_words = 1;
  page.untracked_words = 0;
  page.word_offset = 0;
  // wordLimit appears as 12 in the output although the page never sets it.
  page.word_total = 2;
  database::EpisodeWordPresentation eat;
  eat.raw = "食べた";
  eat.normalized = "食べる";
  eat.occurrences = 3;
  eat.dictionary_meaning = "to eat";
  eat.state = line_analysis::SubtitleStudyState::Review;
  eat.source = line_analysis::SubtitleTokenSource::NativeFsrs;
  eat.known_via_wanikani = true;
  eat.has_native_fsrs = true;
  // eat fills every optional field, so each appears with its value.
  eat.pending_intent_id = "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e";
  // heiter leaves meaning, state, source, intent and flags unset. They come out as null,
  // "unknown", null and false, and its character becomes a nested object.
  database::EpisodeWordPresentation heiter;
  heiter.raw = "ハイター";
  heiter.normalized = "ハイター";
  heiter.occurrences = 2;
  heiter.character = database::EpisodeWordCharacterPresentation{"c-1", "Heiter"};
  page.frequent_words = {eat, heiter};

  // The whole text is compared, so key order, number forms and nulls all count.
  EXPECT_EQ(json::write(episode_vocabulary_json(page)),
            R"({"totalOccurrences":5,"uniqueWords":2,"wanikaniWords":1,"nativeFsrsWords":1,"untrackedWords":0,)"
            R"("wordOffset":0,"wordLimit":12,"wordTotal":2,"frequentWords":[)"
            R"({"raw":"食べた","normalized":"食べる","occurrences":3,"dictionaryMeaning":"to eat","character":null,)"
            R"("state":"review","source":"nativeFsrs","knownViaWanikani":true,"hasNativeFsrs":true,)"
            R"("pendingIntentId":"0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e"},)"
            R"({"raw":"ハイター","normalized":"ハイター","occurrences":2,"dictionaryMeaning":null,)"
            R"("character":{"characterId":"c-1","displayName":"Heiter"},"state":"unknown","source":null,)"
            R"("knownViaWanikani":false,"hasNativeFsrs":false,"pendingIntentId":null}]})");
}

}  // namespace
}  // namespace yarno::app
