#pragma once
// The JSON form of the episode word page, as the episode detail page and the word page
// command answer it: every key present, absent values as null, keys in a fixed order.

#include "core/json.hpp"
#include "database/episode_vocabulary.hpp"

namespace yarno::app {

// {"raw","normalized","occurrences","dictionaryMeaning","character","state","source",
//  "knownViaWanikani","hasNativeFsrs","pendingIntentId"}
Json episode_word_json(const database::EpisodeWordPresentation& word);

// {"totalOccurrences","uniqueWords","wanikaniWords","nativeFsrsWords","untrackedWords",
//  "wordOffset","wordLimit","wordTotal","frequentWords"}
Json episode_vocabulary_json(const database::EpisodeVocabularyPresentation& page);

}  // namespace yarno::app
