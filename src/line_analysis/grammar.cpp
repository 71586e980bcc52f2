/*
 * Searches the fixed suffix table in three ways (by the word's ending, by exact text, or by a set
 * of inflection bits), and the particle notes by exact surface. Every search is a linear scan that
 * returns the first match, so table order decides which row wins.
 */
#include "line_analysis/grammar.hpp"

namespace yarno::line_analysis {

const GrammarSuffix* grammar_suffix_for_word(std::string_view word) {
  for (const auto& row : GRAMMAR_SUFFIXES)
    if (row.suffix != "です" && word.ends_with(row.suffix)) return &row;
  return nullptr;
}

const GrammarSuffix* grammar_suffix_exactly(std::string_view text) {
  for (const auto& row : GRAMMAR_SUFFIXES)
    if (row.suffix == text) return &row;
  return nullptr;
}

const GrammarSuffix* grammar_suffix_for_inflections(unsigned inflections) {
  // The inflections each row's ending stands for, row by row; 0 for "です".
  static constexpr unsigned kNeeds[GRAMMAR_SUFFIXES.size()] = {
      kPassive | kNegative | kPast, kPassive | kNegative | kPast, kNegative | kPast,
      kProgressive, kPolite | kPast, kNegative, kCasualProgressive, kWant, kPolite, 0, kPast,
  };
  // kNeeds has one entry per table row, in the same order. Its size comes from the table, so a row
  // left without an entry gets 0 and never matches.
  for (std::size_t i = 0; i < GRAMMAR_SUFFIXES.size(); ++i)
    if (kNeeds[i] != 0 && (inflections & kNeeds[i]) == kNeeds[i]) return &GRAMMAR_SUFFIXES[i];
  return nullptr;
}

std::optional<NoteText> particle_note(std::string_view surface) {
  static constexpr std::pair<std::string_view, NoteText> kNotes[] = {
      {"は", {"Topic marker", "は marks what the sentence is about."}},
      {"が", {"Subject marker", "が marks the subject or the thing being noticed."}},
      {"を", {"Object marker", "を marks the direct object of an action."}},
      {"に", {"Direction or time marker", "に often marks destination, target, or time."}},
      {"で", {"Place or means marker", "で often marks where or how an action happens."}},
      {"の", {"Noun linker", "の links nouns or turns a phrase into a noun-like idea."}},
      {"も", {"Also marker", "も adds an also/even meaning."}},
      {"か", {"Question marker", "か marks a question or adds a questioning tone."}},
  };
  // The whole surface is compared, so a token such as には gets no note.
  for (const auto& [particle, note] : kNotes)
    if (particle == surface) return note;
  return std::nullopt;
}

}  // namespace yarno::line_analysis
