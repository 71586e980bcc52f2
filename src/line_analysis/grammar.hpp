#pragma once
// The fixed vocabulary of the line breakdown: verb and adjective endings with their labels
// and notes, and the notes on particles and the explanatory ending.

#include <array>
#include <optional>
#include <string_view>

namespace yarno::line_analysis {

struct GrammarSuffix {
  std::string_view suffix;
  // Replaces the suffix to form a dictionary form.
  std::optional<std::string_view> dictionary_ending;
  std::optional<std::string_view> label;
  std::optional<std::string_view> note_title;
  std::optional<std::string_view> note;
  // May be folded into the word before it.
  bool folds;
};

// Longer suffixes come before the shorter ones they end with; the first match wins.
inline constexpr std::array<GrammarSuffix, 11> GRAMMAR_SUFFIXES = {{
    {"られなかった", "る", "potential or passive, negative past", "Potential or passive negative past",
     "This form can mean could not do something, or sometimes was not done to/by someone.", true},
    {"れなかった", "る", "potential or passive, negative past", "Potential or passive negative past",
     "This form can mean could not do something, or sometimes was not done to/by someone.", true},
    {"なかった", "る", "negative past", "Negative past", "なかった means did not or was not.", true},
    {"ている", "る", "progressive or continuing state", "Progressive form",
     "ている often means an action is ongoing or a result is still true.", true},
    {"ました", "る", "polite past", "Polite verb form",
     "ます is a polite verb ending; ました is its past form.", true},
    {"ない", "る", "negative", "Negative", "ない makes the phrase negative.", true},
    {"てる", "る", "progressive or continuing state", "Progressive form",
     "てる is a casual shorter form of ている.", true},
    {"たい", "る", "want to", std::nullopt, std::nullopt, true},
    {"ます", "る", "polite", "Polite verb form",
     "ます is a polite verb ending; ました is its past form.", true},
    {"です", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
    {"た", "る", "past", std::nullopt, std::nullopt, true},
}};

// The first row whose suffix ends the word (byte-wise), leaving out "です"; none otherwise.
const GrammarSuffix* grammar_suffix_for_word(std::string_view word);

// The row whose suffix equals the text exactly, "です" included; none otherwise.
const GrammarSuffix* grammar_suffix_exactly(std::string_view text);

// What the auxiliaries folded into a verb or adjective say about it (a bit set). Voiced
// forms count as their plain ones: past with だ, progressive with でいる and でる.
enum Inflection : unsigned {
  kPast = 1u << 0,               // た, だ
  kNegative = 1u << 1,           // ない, ぬ (ん), the adjective ない
  kPolite = 1u << 2,             // ます
  kWant = 1u << 3,               // たい
  kProgressive = 1u << 4,        // て or で with いる
  kCasualProgressive = 1u << 5,  // てる, でる
  kPassive = 1u << 6,            // れる, られる
};

// The first row, in table order, whose ending stands for inflections all present in the set
// ("です" never); none for an empty set or one no row covers. So 待っていました is
// progressive, 行きませんでした negative past and 書かれた past.
const GrammarSuffix* grammar_suffix_for_inflections(unsigned inflections);

struct NoteText {
  std::string_view title;
  std::string_view note;
};

// The note of a particle token with exactly this surface (は が を に で の も か).
std::optional<NoteText> particle_note(std::string_view surface);

// The note of the grammar tokens "んだ" and "んです".
inline constexpr NoteText kExplanatoryEndingNote = {
    "Explanatory ending", "んだ / んです presents the line as an explanation or realization."};

}  // namespace yarno::line_analysis
