/*
 * Converts a line's breakdown into the JSON object the front end reads. Each enum becomes a fixed
 * word, an absent optional becomes null, and tokens and grammar notes become arrays in their
 * stored order. The token's surface_reading is never written.
 */
#include "line_analysis/breakdown.hpp"

namespace yarno::line_analysis {

namespace {

// An empty optional becomes null, an enum value is written by its to_string word, and any other
// value is written as itself.
template <class T>
Json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_enum_v<T>)
    return std::string(to_string(*value));
  else
    return *value;
}

}  // namespace

std::string_view to_string(SubtitleTokenRole role) {
  switch (role) {
    case SubtitleTokenRole::Lexical: return "lexical";
    case SubtitleTokenRole::Particle: return "particle";
    case SubtitleTokenRole::Auxiliary: return "auxiliary";
    case SubtitleTokenRole::Unknown: break;
  }
  // Reached for Unknown, which breaks out of the switch, and for any value outside the listed
  // enumerators.
  return "unknown";
}

std::string_view to_string(SubtitleStudyState state) {
  switch (state) {
    case SubtitleStudyState::Known: return "known";
    case SubtitleStudyState::Review: return "review";
    case SubtitleStudyState::Unknown: break;
  }
  return "unknown";
}

std::string_view to_string(SubtitleTokenSource source) {
  switch (source) {
    case SubtitleTokenSource::NativeFsrs: return "nativeFsrs";
    case SubtitleTokenSource::Wanikani: return "wanikani";
    // LocalImport breaks out so that it shares the "localImport" return below with any
    // out-of-range value.
    case SubtitleTokenSource::LocalImport: break;
  }
  return "localImport";
}

Json to_json(const SubtitleToken& token) {
  Json out = Json::object();
  out["id"] = token.id;
  out["surface"] = token.surface;
  out["spanStart"] = token.span_start;
  out["spanEnd"] = token.span_end;
  out["lemma"] = optional_json(token.lemma);
  out["reading"] = optional_json(token.reading);
  out["partOfSpeech"] = token.part_of_speech;
  out["conjugation"] = optional_json(token.conjugation);
  out["meaningHints"] = token.meaning_hints;
  out["role"] = std::string(to_string(token.role));
  out["studyState"] = std::string(to_string(token.study_state));
  // The source is optional, so a token without one is written as null, not as "localImport".
  out["source"] = optional_json(token.source);
  out["confidence"] = token.confidence;
  out["cardable"] = token.cardable;
  return out;
}

Json to_json(const GrammarNote& note) {
  Json out = Json::object();
  out["tokenId"] = note.token_id;
  out["title"] = note.title;
  out["note"] = note.note;
  return out;
}

Json to_json(const SubtitleLineBreakdown& breakdown) {
  Json out = Json::object();
  out["line"] = breakdown.line;
  Json tokens = Json::array();
  // Notes refer to tokens by id, not by position in this array.
  for (const auto& token : breakdown.tokens) tokens.push_back(to_json(token));
  Json notes = Json::array();
  for (const auto& note : breakdown.grammar_notes) notes.push_back(to_json(note));
  out["cueToken"] = breakdown.cue_token;
  out["tokens"] = std::move(tokens);
  out["grammarNotes"] = std::move(notes);
  return out;
}

}  // namespace yarno::line_analysis
