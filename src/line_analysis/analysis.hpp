#pragma once
// Turns one subtitle line into the words the learner sees: segmentation, then a compound
// pass that merges runs of tokens whose text is itself a dictionary word (and joins ん with
// だ or です into the explanatory ending), a suffix pass that folds the auxiliaries of a verb
// or adjective into it by IPADIC's classes, and a token pass that looks every word up by its
// base form and the analyser's reading and writes the tokens and grammar notes. A pure
// function of the line and the two read-only data sets (the analyser and the dictionary
// index).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "japanese/dictionary.hpp"
#include "japanese/morphology.hpp"
#include "line_analysis/breakdown.hpp"

namespace yarno::line_analysis {

// The breakdown of a line; InvalidImport when the line fails the subtitle check or the
// analyser is unavailable or fails on it. The cue token is copied into the result only.
Result<SubtitleLineBreakdown> analyze_line(std::string_view line, std::string_view cue_token);
Result<SubtitleLineBreakdown> analyze_line(std::string_view line, std::string_view cue_token,
                                           const japanese::DictionaryIndex& dictionary);

// The compound, suffix and token passes over segmented tokens (the part of analyze_line
// after the check and the segmentation).
SubtitleLineBreakdown analyze_tokens(const std::vector<japanese::MorphToken>& tokens,
                                     std::string_view line, std::string_view cue_token,
                                     const japanese::DictionaryIndex& dictionary);

// The ordered dictionary keys of one word: the base form, the surface, the surface without a
// final "な", the surface without each conjugation suffix it ends with, then the reading when
// the surface is kana (a reading names other words than the kanji: 会える is not 和える).
std::vector<std::string> dictionary_lookup_keys(std::string_view surface,
                                                std::optional<std::string_view> base_form,
                                                std::optional<std::string_view> reading);

// Appends the key unless it is blank or already present (byte-wise).
void push_lookup_key(std::vector<std::string>& keys, std::string_view key);

}  // namespace yarno::line_analysis
