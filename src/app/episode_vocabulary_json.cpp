/*
 * Turns the episode word page and its words into the JSON sent by the detail page and the
 * word-page command, writing every key even when its value is absent. episode_vocabulary_json maps
 * each frequent word through episode_word_json, and optional text becomes null.
 */
#include "app/episode_vocabulary_json.hpp"

namespace yarno::app {

namespace {

// nullopt becomes JSON null; otherwise the string is copied in.
Json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

}  // namespace

Json episode_word_json(const database::EpisodeWordPresentation& word) {
  Json out = Json::object();
  out["raw"] = word.raw;
  out["normalized"] = word.normalized;
  out["occurrences"] = word.occurrences;
  out["dictionaryMeaning"] = optional_text(word.dictionary_meaning);
  // A matched character becomes a nested object with its id and display name; no character gives
  // null.
  if (word.character) {
    Json character = Json::object();
    character["characterId"] = word.character->character_id;
    character["displayName"] = word.character->display_name;
    out["character"] = std::move(character);
  } else {
    out["character"] = nullptr;
  }
  // The state is always written as its line_analysis string, while the source is that string only
  // when one is set.
  out["state"] = std::string(line_analysis::to_string(word.state));
  out["source"] = word.source ? Json(std::string(line_analysis::to_string(*word.source))) : Json(nullptr);
  out["knownViaWanikani"] = word.known_via_wanikani;
  out["hasNativeFsrs"] = word.has_native_fsrs;
  out["pendingIntentId"] = optional_text(word.pending_intent_id);
  return out;
}

Json episode_vocabulary_json(const database::EpisodeVocabularyPresentation& page) {
  Json out = Json::object();
  out["totalOccurrences"] = page.total_occurrences;
  out["uniqueWords"] = page.unique_words;
  out["wanikaniWords"] = page.wanikani_words;
  out["nativeFsrsWords"] = page.native_fsrs_words;
  out["untrackedWords"] = page.untracked_words;
  out["wordOffset"] = page.word_offset;
  out["wordLimit"] = page.word_limit;
  out["wordTotal"] = page.word_total;
  Json words = Json::array();
  // Words keep the page's stored order, and a page without frequent words gives an empty array.
  for (const auto& word : page.frequent_words) words.push_back(episode_word_json(word));
  out["frequentWords"] = std::move(words);
  return out;
}

}  // namespace yarno::app
