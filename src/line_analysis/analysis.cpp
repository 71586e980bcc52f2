#include "line_analysis/analysis.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "japanese/kana.hpp"
#include "japanese/morphology.hpp"
#include "japanese/scalars.hpp"
#include "japanese/subtitle_text.hpp"
#include "line_analysis/grammar.hpp"
#include "line_analysis/surface_reading.hpp"

namespace yarno::line_analysis {

namespace {

using japanese::DictionaryIndex;
using japanese::MorphKind;
using japanese::MorphToken;

constexpr std::string_view kNa = "な";

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

bool first_detail_is(const MorphToken& token, std::string_view value) {
  return !token.details.empty() && token.details[0] == value;
}

// The word without the row's suffix, followed by the row's dictionary ending, when the row
// has an ending and the word is longer than the suffix.
std::optional<std::string> dictionary_form(std::string_view word, const GrammarSuffix* row) {
  if (!row || !row->dictionary_ending || !word.ends_with(row->suffix) ||
      word.size() <= row->suffix.size())
    return std::nullopt;
  return std::string(word.substr(0, word.size() - row->suffix.size())) +
         std::string(*row->dictionary_ending);
}

bool all_kana(std::string_view text) {
  return japanese::all_scalars(text, [](char32_t c) { return c >= 0x3040 && c <= 0x30ff; });
}

class Analyzer {
 public:
  explicit Analyzer(const DictionaryIndex& dictionary) : dictionary_(dictionary) {}

  std::vector<MorphToken> merge_compounds(const std::vector<MorphToken>& tokens) const;
  std::vector<MorphToken> fold_suffixes(std::vector<MorphToken> tokens) const;
  void write_tokens(const std::vector<MorphToken>& tokens, SubtitleLineBreakdown& out) const;

 private:
  bool any_key_known(const std::vector<std::string>& keys) const {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& key) { return dictionary_.contains(key); });
  }
  std::optional<japanese::DictionaryEntry> first_best(const std::vector<std::string>& keys) const {
    for (const auto& key : keys)
      if (auto entry = dictionary_.best_for_key(key)) return entry;
    return std::nullopt;
  }
  std::optional<MorphToken> compound_at(const std::vector<MorphToken>& tokens, std::size_t i,
                                        std::size_t end) const;
  std::optional<japanese::DictionaryMatch> match(const MorphToken& token) const;

  const DictionaryIndex& dictionary_;
};

std::optional<MorphToken> Analyzer::compound_at(const std::vector<MorphToken>& tokens,
                                                std::size_t i, std::size_t end) const {
  std::string joined;
  for (std::size_t k = i; k < end; ++k) joined += tokens[k].surface;
  std::string_view stem = joined;
  while (stem.ends_with(kNa)) stem.remove_suffix(kNa.size());
  if (!any_key_known(dictionary_lookup_keys(stem, std::nullopt, std::nullopt))) return std::nullopt;

  bool has_word = false, has_particle = false, has_grammar = false;
  for (std::size_t k = i; k < end; ++k) {
    has_word |= tokens[k].kind == MorphKind::Word || tokens[k].kind == MorphKind::Unknown;
    has_particle |= tokens[k].kind == MorphKind::Particle;
    has_grammar |= tokens[k].kind == MorphKind::Grammar;
  }
  if (!has_word || has_particle) return std::nullopt;

  auto entry = first_best(dictionary_lookup_keys(joined, stem, std::nullopt));
  const MorphToken& first = tokens[i];
  MorphToken phrase;
  phrase.surface = joined;
  phrase.part_of_speech = {"phrase"};
  if (first_detail_is(first, "動詞") && has_grammar && first.base_form)
    phrase.base_form = first.base_form;
  else if (entry)
    phrase.base_form = entry->expression;
  else
    phrase.base_form = std::string(stem);
  if (entry) phrase.reading = entry->reading;
  phrase.span_start = first.span_start;
  phrase.span_end = tokens[end - 1].span_end;
  phrase.kind = MorphKind::Word;
  return phrase;
}

std::vector<MorphToken> Analyzer::merge_compounds(const std::vector<MorphToken>& tokens) const {
  std::vector<MorphToken> out;
  const std::size_t n = tokens.size();
  std::size_t i = 0;
  while (i < n) {
    bool merged = false;
    if (i + 2 <= n) {
      // Windows of 4, 3 and 2 tokens, longest first.
      for (std::size_t end = std::min(i + 4, n); end >= i + 2 && !merged; --end) {
        if (auto phrase = compound_at(tokens, i, end)) {
          out.push_back(std::move(*phrase));
          i = end;
          merged = true;
        }
      }
    }
    if (merged) continue;

    const MorphToken& token = tokens[i];
    if (token.surface == kNa && !out.empty() && out.back().kind == MorphKind::Word) {
      MorphToken& last = out.back();
      std::string_view word = last.base_form ? *last.base_form : last.surface;
      if (any_key_known(dictionary_lookup_keys(word, std::nullopt, std::nullopt)) &&
          (first_detail_is(last, "名詞") || first_detail_is(last, "形容動詞語幹"))) {
        last.surface += kNa;
        last.span_end = token.span_end;
        last.kind = MorphKind::Word;
        ++i;
        continue;
      }
    }
    out.push_back(token);
    ++i;
  }
  return out;
}

std::vector<MorphToken> Analyzer::fold_suffixes(std::vector<MorphToken> tokens) const {
  std::vector<MorphToken> out;
  std::size_t j = 0;
  while (j < tokens.size()) {
    bool folded = false;
    if (!out.empty()) {
      MorphToken& prev = out.back();
      bool tried = prev.kind == MorphKind::Word &&
                   (first_detail_is(prev, "動詞") || first_detail_is(prev, "形容詞") ||
                    (prev.base_form && !grammar_suffix_for_word(*prev.base_form)));
      std::size_t k = tried ? std::min<std::size_t>(tokens.size() - j, 3) : 0;
      for (std::size_t c = k; c >= 1 && !folded; --c) {
        std::string joined;
        for (std::size_t m = j; m < j + c; ++m) joined += tokens[m].surface;
        const GrammarSuffix* row = grammar_suffix_exactly(joined);
        if (!row || !row->folds || !row->label) continue;
        prev.surface += joined;
        prev.span_end = tokens[j + c - 1].span_end;
        prev.conjugation = std::string(*row->label);
        if (!prev.base_form) {
          if (auto form = dictionary_form(prev.surface, grammar_suffix_for_word(prev.surface))) {
            prev.base_form = std::move(form);
          } else {
            std::string_view base = prev.surface;
            while (base.ends_with(row->suffix)) base.remove_suffix(row->suffix.size());
            prev.base_form = std::string(base);
          }
        }
        j += c;
        folded = true;
      }
    }
    if (!folded) out.push_back(std::move(tokens[j++]));
  }
  return out;
}

std::optional<japanese::DictionaryMatch> Analyzer::match(const MorphToken& token) const {
  auto keys = dictionary_lookup_keys(token.surface, view(token.base_form), view(token.reading));
  std::optional<std::string> hiragana;
  if (token.reading) hiragana = japanese::katakana_to_hiragana(*token.reading);
  std::optional<std::string_view> pos;
  if (!token.part_of_speech.empty()) pos = token.part_of_speech.front();
  for (const auto& key : keys) {
    std::optional<std::string_view> wanted;
    if (hiragana && !(token.base_form && key == *token.base_form)) wanted = *hiragana;
    if (auto found = dictionary_.match_for_key(key, wanted, pos)) return found;
  }
  return std::nullopt;
}

SubtitleTokenRole role_of(MorphKind kind) {
  switch (kind) {
    case MorphKind::Word: return SubtitleTokenRole::Lexical;
    case MorphKind::Particle: return SubtitleTokenRole::Particle;
    case MorphKind::Grammar: return SubtitleTokenRole::Auxiliary;
    default: return SubtitleTokenRole::Unknown;
  }
}

void Analyzer::write_tokens(const std::vector<MorphToken>& tokens,
                            SubtitleLineBreakdown& out) const {
  for (const MorphToken& t : tokens) {
    if (t.kind == MorphKind::Punctuation || japanese::is_invisible_separator(t.surface)) continue;
    SubtitleToken token;
    token.id = "t" + std::to_string(out.tokens.size());
    token.surface = t.surface;
    token.span_start = static_cast<std::uint32_t>(t.span_start);
    token.span_end = static_cast<std::uint32_t>(t.span_end);

    std::optional<japanese::DictionaryMatch> found;
    if (t.kind == MorphKind::Word || t.kind == MorphKind::Unknown) found = match(t);
    const GrammarSuffix* row = grammar_suffix_for_word(t.surface);

    if (t.base_form)
      token.lemma = t.base_form;
    else if (found)
      token.lemma = found->entry.expression;
    else
      token.lemma = dictionary_form(t.surface, row);

    if (found)
      token.reading = found->entry.reading;
    else if (t.reading)
      token.reading = t.reading;
    else if (all_kana(t.surface))
      token.reading = t.surface;

    if (found) token.meaning_hints = found->meanings;
    if (t.conjugation)
      token.conjugation = t.conjugation;
    else if (row && row->label)
      token.conjugation = std::string(*row->label);

    if (t.kind == MorphKind::Particle || t.kind == MorphKind::Grammar)
      token.confidence = "high";
    else if (t.kind == MorphKind::Unknown || (!token.reading && !token.lemma))
      token.confidence = "low";
    else if (token.meaning_hints.empty() || found->ambiguous)
      token.confidence = "medium";
    else
      token.confidence = "high";
    token.cardable = found && !found->ambiguous;
    token.part_of_speech = t.part_of_speech;
    token.role = role_of(t.kind);

    std::optional<NoteText> note;
    if (t.kind == MorphKind::Particle) note = particle_note(t.surface);
    if (!note && t.kind == MorphKind::Grammar && (t.surface == "んだ" || t.surface == "んです"))
      note = kExplanatoryEndingNote;
    if (!note && row && row->note_title && row->note) note = NoteText{*row->note_title, *row->note};
    if (note) out.grammar_notes.push_back({token.id, std::string(note->title), std::string(note->note)});
    out.tokens.push_back(std::move(token));
  }
}

}  // namespace

void push_lookup_key(std::vector<std::string>& keys, std::string_view key) {
  if (text::trim(key).empty()) return;
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
  keys.emplace_back(key);
}

std::vector<std::string> dictionary_lookup_keys(std::string_view surface,
                                                std::optional<std::string_view> base_form,
                                                std::optional<std::string_view> reading) {
  std::vector<std::string> keys;
  if (base_form) push_lookup_key(keys, *base_form);
  push_lookup_key(keys, surface);
  if (surface.ends_with(kNa)) push_lookup_key(keys, surface.substr(0, surface.size() - kNa.size()));
  for (const auto& row : GRAMMAR_SUFFIXES)
    if (row.dictionary_ending && surface.ends_with(row.suffix))
      push_lookup_key(keys, surface.substr(0, surface.size() - row.suffix.size()));
  if (reading) push_lookup_key(keys, *reading);
  return keys;
}

Result<SubtitleLineBreakdown> analyze_line(std::string_view line, std::string_view cue_token,
                                           const japanese::DictionaryIndex& dictionary) {
  // The parsed text only validates; spans and `line` refer to the raw line.
  YARNO_TRY(japanese::SubtitleText::parse(line));
  auto segmented = japanese::segment(line);
  if (!segmented.ok()) return AppError::InvalidImport;

  return analyze_tokens(*segmented, line, cue_token, dictionary);
}

SubtitleLineBreakdown analyze_tokens(const std::vector<japanese::MorphToken>& tokens,
                                     std::string_view line, std::string_view cue_token,
                                     const japanese::DictionaryIndex& dictionary) {
  Analyzer analyzer(dictionary);
  auto words = analyzer.fold_suffixes(analyzer.merge_compounds(tokens));
  SubtitleLineBreakdown breakdown{std::string(line), std::string(cue_token), {}, {}};
  analyzer.write_tokens(words, breakdown);
  fill_surface_readings(tokens, breakdown);
  return breakdown;
}

Result<SubtitleLineBreakdown> analyze_line(std::string_view line, std::string_view cue_token) {
  return analyze_line(line, cue_token, japanese::dictionary_index());
}

}  // namespace yarno::line_analysis
