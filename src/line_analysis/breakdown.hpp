#pragma once
// The analysed form of one subtitle line, as the front end receives it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace yarno::line_analysis {

enum class SubtitleTokenRole { Lexical, Particle, Auxiliary, Unknown };
enum class SubtitleStudyState { Known, Review, Unknown };
enum class SubtitleTokenSource { NativeFsrs, Wanikani, LocalImport };

std::string_view to_string(SubtitleTokenRole role);
std::string_view to_string(SubtitleStudyState state);
std::string_view to_string(SubtitleTokenSource source);

struct SubtitleToken {
  // "t" and the token's index in the breakdown.
  std::string id;
  std::string surface;
  // Offsets in the line, in Unicode scalar values.
  std::uint32_t span_start = 0;
  std::uint32_t span_end = 0;
  std::optional<std::string> lemma;
  std::optional<std::string> reading;
  // Hiragana reading of the surface as written (会い → あい, where `reading` is the lemma's あう);
  // for readings drawn over the line. Not part of the breakdown's JSON.
  std::optional<std::string> surface_reading;
  std::vector<std::string> part_of_speech;
  std::optional<std::string> conjugation;
  std::vector<std::string> meaning_hints;
  SubtitleTokenRole role = SubtitleTokenRole::Unknown;
  SubtitleStudyState study_state = SubtitleStudyState::Unknown;
  std::optional<SubtitleTokenSource> source;
  // "high", "medium" or "low".
  std::string confidence;
  bool cardable = false;
};

struct GrammarNote {
  std::string token_id;
  std::string title;
  std::string note;
};

struct SubtitleLineBreakdown {
  std::string line;
  std::string cue_token;
  std::vector<SubtitleToken> tokens;
  std::vector<GrammarNote> grammar_notes;
};

Json to_json(const SubtitleToken& token);
Json to_json(const GrammarNote& note);
Json to_json(const SubtitleLineBreakdown& breakdown);

}  // namespace yarno::line_analysis
