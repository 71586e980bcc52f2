#include "line_analysis/analysis.hpp"

#include <algorithm>
#include <array>
#include <span>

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

// IPADIC feature fields of an analyser token.
enum Field : std::size_t { kPos = 0, kPosClass = 1, kConjugationType = 4, kConjugationForm = 5, kBase = 6 };

std::string_view field(const MorphToken* token, std::size_t index) {
  if (!token || token->details.size() <= index) return {};
  return token->details[index];
}

bool is_kana(char32_t c) { return c >= 0x3040 && c <= 0x30ff; }
bool all_kana(std::string_view text) { return japanese::all_scalars(text, is_kana); }

// Conjugating words: the only heads that auxiliaries fold into and that get labels.
bool conjugates(const MorphToken* token) {
  auto pos = field(token, kPos);
  return pos == "動詞" || pos == "形容詞";
}

// Dependent words and suffixes (IPADIC 非自立, 接尾) lean on the word before them.
bool is_dependent(const MorphToken& token) {
  auto cls = field(&token, kPosClass);
  return cls == "非自立" || cls == "接尾";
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

// One word of the line while the passes build it. It points at the analyser token it starts
// with instead of copying it.
struct Word {
  // The analyser token the word starts with; none for a compound or the explanatory ending.
  const MorphToken* head = nullptr;
  std::string surface;
  std::optional<std::string> base_form;
  // Hiragana: the head's reading as written, or a compound's dictionary reading.
  std::optional<std::string> reading;
  std::string_view pos;
  std::size_t span_start = 0;
  std::size_t span_end = 0;
  MorphKind kind = MorphKind::Word;
  unsigned inflections = 0;
  // The last auxiliary folded in.
  const MorphToken* last_folded = nullptr;
  // A compound whose reading is the reading of its base form.
  bool reading_of_base = false;
};

Word word_of(const MorphToken& token) {
  Word word;
  word.head = &token;
  word.surface = token.surface;
  word.base_form = token.base_form;
  word.reading = token.reading;
  word.pos = token.part_of_speech.empty() ? std::string_view() : token.part_of_speech.front();
  word.span_start = token.span_start;
  word.span_end = token.span_end;
  word.kind = token.kind;
  return word;
}

// What one auxiliary token says when folded into a verb or adjective (0: not an inflection
// of the table). `after` is the auxiliary folded last, for the です of ませんでした.
unsigned inflection_of(const MorphToken& token, const MorphToken* after) {
  auto pos = field(&token, kPos);
  auto type = field(&token, kConjugationType);
  auto base = field(&token, kBase);
  if (pos == "助動詞") {
    // た and だ in their plain form; たら (仮定形) and たろ (未然形) are no past.
    if (type == "特殊・タ") return field(&token, kConjugationForm) == "基本形" ? kPast : 0u;
    if (type == "特殊・ナイ" || type == "特殊・ヌ" || (type == "不変化型" && base == "ん"))
      return kNegative;
    if (type == "特殊・マス") return kPolite;
    if (type == "特殊・タイ") return kWant;
    // でし of ませんでした: the polite negative's past, not the copula of a noun.
    if (type == "特殊・デス" && after && field(after, kBase) == "ん") return kPolite;
    return 0;
  }
  if (pos == "動詞" && field(&token, kPosClass) == "接尾" && (base == "れる" || base == "られる"))
    return kPassive;
  if (pos == "動詞" && field(&token, kPosClass) == "非自立" && (base == "てる" || base == "でる"))
    return kCasualProgressive;
  return 0;
}

// Causative せる and させる fold into the verb without a label of their own.
bool is_causative(const MorphToken& token) {
  auto base = field(&token, kBase);
  return field(&token, kPos) == "動詞" && field(&token, kPosClass) == "接尾" &&
         (base == "せる" || base == "させる");
}

// The conjunctive て or で of a progressive: the next token is the dependent verb いる.
bool starts_progressive(const MorphToken& token, const MorphToken* next) {
  return field(&token, kPos) == "助詞" && field(&token, kPosClass) == "接続助詞" &&
         (token.surface == "て" || token.surface == "で") && next &&
         field(next, kPos) == "動詞" && field(next, kPosClass) == "非自立" &&
         field(next, kBase) == "いる";
}

// The ん of んだ and んです (IPADIC's dependent noun), followed by the copula.
bool is_explanatory_ending(const MorphToken& token, const MorphToken& next) {
  return token.surface == "ん" && token.kind == MorphKind::Grammar &&
         field(&token, kPos) == "名詞" && next.kind == MorphKind::Grammar &&
         (next.surface == "だ" || next.surface == "です");
}

// The reading of the word's base form, from the head's reading as written: the head's kana
// ending replaced by the base form's (降っ ふっ → 降る ふる, 来 こ → 来る くる). None when
// the readings do not line up.
std::optional<std::string> base_form_reading(const Word& word) {
  if (!word.head) {
    if (word.reading_of_base) return word.reading;
    return std::nullopt;
  }
  const MorphToken& head = *word.head;
  if (!word.base_form || !head.reading) return std::nullopt;
  std::string_view surface = head.surface, base = *word.base_form, reading = *head.reading;
  if (surface == base) return std::string(reading);
  if (field(&head, kConjugationType).starts_with("カ変") && base.ends_with("来る") &&
      surface.ends_with("来") && reading.size() >= 3) {
    // 来 reads こ, き or く by its form; the dictionary form reads くる.
    return std::string(reading.substr(0, reading.size() - 3)) + "くる";
  }
  std::size_t common = 0;
  while (common < surface.size() && common < base.size() && surface[common] == base[common])
    ++common;
  // Back to a character boundary when the texts part inside a character.
  while (common > 0 && common < surface.size() &&
         (static_cast<unsigned char>(surface[common]) & 0xc0) == 0x80)
    --common;
  std::string_view surface_tail = surface.substr(common), base_tail = base.substr(common);
  if (!all_kana(base_tail) || (!surface_tail.empty() && !all_kana(surface_tail)))
    return std::nullopt;
  std::string written = japanese::katakana_to_hiragana(surface_tail);
  if (!reading.ends_with(written)) return std::nullopt;
  return std::string(reading.substr(0, reading.size() - written.size())) +
         japanese::katakana_to_hiragana(base_tail);
}

// The godan verb a potential form stands for (会える → 会う), for potentials the dictionary
// does not list themselves; none when the text is not an え-row kana followed by る.
std::optional<std::string> godan_of_potential(std::string_view potential) {
  static constexpr std::pair<std::string_view, std::string_view> kRows[] = {
      {"え", "う"}, {"け", "く"}, {"げ", "ぐ"}, {"せ", "す"}, {"て", "つ"},
      {"ね", "ぬ"}, {"べ", "ぶ"}, {"め", "む"}, {"れ", "る"},
  };
  constexpr std::string_view kRu = "る";
  if (!potential.ends_with(kRu)) return std::nullopt;
  std::string_view stem = potential.substr(0, potential.size() - kRu.size());
  for (auto [e_row, u_row] : kRows)
    if (stem.size() > e_row.size() && stem.ends_with(e_row))
      return std::string(stem.substr(0, stem.size() - e_row.size())) + std::string(u_row);
  return std::nullopt;
}

class Analyzer {
 public:
  explicit Analyzer(const DictionaryIndex& dictionary) : dictionary_(dictionary) {}

  std::vector<Word> merge_compounds(const std::vector<MorphToken>& tokens) const;
  std::vector<Word> fold_inflections(std::vector<Word> words) const;
  void write_tokens(std::vector<Word>& words, SubtitleLineBreakdown& out) const;

 private:
  struct Found {
    japanese::DictionaryMatch match;
    // The match is the godan verb of a potential form.
    bool from_potential = false;
  };
  std::optional<Word> compound_at(const std::vector<MorphToken>& tokens, std::size_t i,
                                  std::size_t end) const;
  std::optional<japanese::DictionaryEntry> expression_entry(std::string_view key) const;
  std::optional<Found> match(const Word& word, bool inflected) const;

  const DictionaryIndex& dictionary_;
};

std::optional<japanese::DictionaryEntry> Analyzer::expression_entry(std::string_view key) const {
  for (auto& entry : dictionary_.entries_for(key))
    for (const auto& name : entry.parts_of_speech)
      if (name == "Expression" || name == "Interjection") return std::move(entry);
  return std::nullopt;
}

std::optional<Word> Analyzer::compound_at(const std::vector<MorphToken>& tokens, std::size_t i,
                                          std::size_t end) const {
  // The window's start is a word (checked by the caller); a particle inside ends it.
  bool only_inflection = conjugates(&tokens[i]);
  for (std::size_t k = i + 1; k < end; ++k) {
    if (tokens[k].kind == MorphKind::Particle) return std::nullopt;
    only_inflection &= tokens[k].kind == MorphKind::Grammar ||
                       (conjugates(&tokens[k]) && is_dependent(tokens[k]));
  }

  std::string joined;
  for (std::size_t k = i; k < end; ++k) joined += tokens[k].surface;
  std::string_view stem = joined;
  while (stem.ends_with(kNa)) stem.remove_suffix(kNa.size());
  // Only the text itself names a compound: a key found by cutting off a conjugation ending
  // would merge a verb's auxiliaries into an unrelated word (た+んだ as 単打).
  bool stem_known = dictionary_.contains(stem);
  if (!stem_known && (stem.size() == joined.size() || !dictionary_.contains(joined)))
    return std::nullopt;

  // A verb or adjective with its own endings is an inflected word, not a compound, unless
  // the whole is a common set phrase said on its own (いただきます！, 行ってらっしゃい): the
  // line or the clause ends after it. So どうすればいい keeps its verb and 知らないよ is the
  // negative of 知る. A window ending in an auxiliary verb (other than the な of a
  // na-adjective) is a set phrase or nothing: たん+だ is no 単打.
  auto entry = expression_entry(joined);
  if (!entry && stem != joined) entry = expression_entry(stem);
  bool ends_in_auxiliary = field(&tokens[end - 1], kPos) == "助動詞" && stem.size() == joined.size();
  if (!entry && (only_inflection || ends_in_auxiliary)) return std::nullopt;
  if (entry && only_inflection &&
      (!entry->common || (end < tokens.size() && tokens[end].kind != MorphKind::Punctuation &&
                          field(&tokens[end], kPosClass) != "終助詞")))
    return std::nullopt;
  if (!entry) entry = dictionary_.best_for_key(stem_known ? stem : std::string_view(joined));
  if (!entry) return std::nullopt;

  Word phrase;
  phrase.surface = std::move(joined);
  phrase.pos = "phrase";
  phrase.base_form = entry->expression;
  phrase.reading = japanese::katakana_to_hiragana(entry->reading);
  phrase.reading_of_base = true;
  phrase.span_start = tokens[i].span_start;
  phrase.span_end = tokens[end - 1].span_end;
  phrase.kind = MorphKind::Word;
  return phrase;
}

std::vector<Word> Analyzer::merge_compounds(const std::vector<MorphToken>& tokens) const {
  std::vector<Word> out;
  out.reserve(tokens.size());
  const std::size_t n = tokens.size();
  std::size_t i = 0;
  while (i < n) {
    const MorphToken& token = tokens[i];
    if (i + 1 < n && is_explanatory_ending(token, tokens[i + 1])) {
      Word ending;
      ending.surface = token.surface + tokens[i + 1].surface;
      ending.reading = ending.surface;
      ending.pos = "grammar";
      ending.span_start = token.span_start;
      ending.span_end = tokens[i + 1].span_end;
      ending.kind = MorphKind::Grammar;
      out.push_back(std::move(ending));
      i += 2;
      continue;
    }

    // A compound never starts with grammar or with a word that leans on the one before.
    bool merged = false;
    bool can_start = (token.kind == MorphKind::Word || token.kind == MorphKind::Unknown) &&
                     !is_dependent(token);
    if (can_start && i + 2 <= n) {
      // Windows of 4, 3 and 2 tokens, longest first; none reaches past a particle.
      std::size_t last = std::min(i + 4, n);
      for (std::size_t k = i + 1; k < last; ++k)
        if (tokens[k].kind == MorphKind::Particle) last = k;
      for (std::size_t end = last; end >= i + 2 && !merged; --end) {
        if (auto phrase = compound_at(tokens, i, end)) {
          out.push_back(std::move(*phrase));
          i = end;
          merged = true;
        }
      }
    }
    if (merged) continue;

    if (token.surface == kNa && !out.empty() && out.back().kind == MorphKind::Word &&
        out.back().head) {
      Word& last = out.back();
      auto head_pos = field(last.head, kPos);
      std::string_view word = last.base_form ? *last.base_form : last.surface;
      if ((head_pos == "名詞" || head_pos == "形容動詞語幹") &&
          std::ranges::any_of(dictionary_lookup_keys(word, std::nullopt, std::nullopt),
                              [&](const std::string& key) { return dictionary_.contains(key); })) {
        last.surface += kNa;
        last.span_end = token.span_end;
        ++i;
        continue;
      }
    }
    out.push_back(word_of(token));
    ++i;
  }
  return out;
}

std::vector<Word> Analyzer::fold_inflections(std::vector<Word> words) const {
  std::vector<Word> out;
  out.reserve(words.size());
  std::size_t j = 0;
  while (j < words.size()) {
    if (!out.empty() && out.back().kind == MorphKind::Word && conjugates(out.back().head)) {
      Word& prev = out.back();
      const MorphToken* token = words[j].head;
      const MorphToken* next = j + 1 < words.size() ? words[j + 1].head : nullptr;
      std::size_t taken = 0;
      unsigned inflection = 0;
      if (token && starts_progressive(*token, next)) {
        taken = 2;
        inflection = kProgressive;
      } else if (token && (inflection = inflection_of(*token, prev.last_folded)) != 0) {
        taken = 1;
      } else if (token && is_causative(*token)) {
        taken = 1;
      }
      if (taken > 0) {
        for (std::size_t k = j; k < j + taken; ++k) prev.surface += words[k].surface;
        prev.span_end = words[j + taken - 1].span_end;
        prev.inflections |= inflection;
        prev.last_folded = words[j + taken - 1].head;
        j += taken;
        continue;
      }
    }
    out.push_back(std::move(words[j++]));
  }
  return out;
}

// The inflections behind a word's label: a verb's or adjective's folded auxiliaries (and the
// adjective ない itself), or an auxiliary standing alone. Other words get none.
unsigned label_inflections(const Word& word) {
  if (word.kind == MorphKind::Word && conjugates(word.head)) {
    unsigned inflections = word.inflections;
    if (field(word.head, kPos) == "形容詞" && field(word.head, kBase) == "ない")
      inflections |= kNegative;
    return inflections;
  }
  if (word.kind == MorphKind::Grammar && word.head && word.head->surface == word.surface)
    return inflection_of(*word.head, nullptr);
  return 0;
}

// The part of speech a dictionary match asks for: IPADIC's finer classes where they tell
// JMdict's apart (a verb's conjugation class, nouns that are suffixes, numbers or adverbial),
// else the English name.
std::string_view refined_pos(const Word& word) {
  auto pos = field(word.head, kPos);
  if (pos == "名詞") {
    auto cls = field(word.head, kPosClass);
    if (cls == "接尾") return "名詞,接尾";
    if (cls == "数") return "名詞,数";
    if (cls == "副詞可能") return "名詞,副詞可能";
  } else if (pos == "動詞") {
    auto type = field(word.head, kConjugationType);
    if (type.starts_with("一段・クレル")) return "動詞,一段・クレル";
    if (type.starts_with("一段")) return "動詞,一段";
    if (type.starts_with("五段")) return "動詞,五段";
    if (type.starts_with("サ変・−ズル")) return "動詞,サ変・−ズル";
    if (type.starts_with("サ変")) return "動詞,サ変";
    if (type.starts_with("カ変")) return "動詞,カ変";
  }
  return word.pos;
}

std::optional<Analyzer::Found> Analyzer::match(const Word& word, bool inflected) const {
  // The keys of dictionary_lookup_keys, as views of the word's own texts.
  // At most the base form, the surface, the surface without な, one key per table row and
  // the reading.
  std::array<std::string_view, GRAMMAR_SUFFIXES.size() + 4> slots;
  std::size_t count = 0;
  auto push = [&](std::string_view key) {
    if (!text::trim(key).empty() && std::find(slots.begin(), slots.begin() + count, key) == slots.begin() + count)
      slots[count++] = key;
  };
  std::string_view surface = word.surface;
  if (word.base_form) push(*word.base_form);
  push(surface);
  if (surface.ends_with(kNa)) push(surface.substr(0, surface.size() - kNa.size()));
  // Cutting a conjugation ending off only makes sense for a word that has one.
  if (inflected)
    for (const auto& row : GRAMMAR_SUFFIXES)
      if (row.dictionary_ending && surface.ends_with(row.suffix))
        push(surface.substr(0, surface.size() - row.suffix.size()));
  if (word.reading && all_kana(surface)) push(*word.reading);

  const std::span<const std::string_view> keys(slots.data(), count);
  auto base_reading = base_form_reading(word);
  auto first_match = [&](std::string_view pos) -> std::optional<Found> {
    for (std::string_view key : keys) {
      std::optional<std::string_view> wanted;
      if (word.base_form && key == *word.base_form)
        wanted = base_reading;
      else if (word.reading)
        wanted = *word.reading;
      if (auto found = dictionary_.match_for_key(key, wanted, pos)) return Found{std::move(*found)};
    }
    return std::nullopt;
  };
  if (auto found = first_match(refined_pos(word))) return found;
  // The analyser's conjugation class and JMdict's verb classes do not always agree.
  if (word.pos == "verb")
    if (auto found = first_match(word.pos)) return found;

  // IPADIC lists many potential forms as verbs of their own (会える); JMdict has only the
  // godan verb they come from.
  if (word.base_form && field(word.head, kPos) == "動詞" &&
      field(word.head, kConjugationType).starts_with("一段")) {
    auto godan = godan_of_potential(*word.base_form);
    std::optional<std::string> godan_reading;
    if (base_reading) godan_reading = godan_of_potential(*base_reading);
    if (godan && base_reading && godan_reading) {
      auto found = dictionary_.match_for_key(*godan, *godan_reading, "verb");
      if (found && std::ranges::any_of(found->entry.parts_of_speech, [](const std::string& name) {
            return name.starts_with("Godan");
          }))
        return Found{std::move(*found), true};
    }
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

// The particle's note, by its IPADIC class where the analyser gave one: a sentence-final
// の links nothing, and に after a na-adjective or as IPADIC's adverbial に marks no place.
std::optional<NoteText> particle_note_for(const Word& word, const Word* previous) {
  auto note = particle_note(word.surface);
  if (!note || !word.head || word.head->details.size() < 2) return note;
  auto cls = field(word.head, kPosClass);
  const std::string& s = word.surface;
  if (s == "は" || s == "も") return cls == "係助詞" ? note : std::nullopt;
  if (s == "が" || s == "を" || s == "で") return cls == "格助詞" ? note : std::nullopt;
  if (s == "の") return cls == "格助詞" || cls == "連体化" ? note : std::nullopt;
  if (s == "に") {
    // 静かに: the adverb of a na-adjective, unless the な has already joined the word.
    bool after_na_adjective = previous && previous->head &&
                              previous->span_end == previous->head->span_end &&
                              field(previous->head, kPosClass) == "形容動詞語幹";
    return cls == "格助詞" && !after_na_adjective ? note : std::nullopt;
  }
  return note;
}

void Analyzer::write_tokens(std::vector<Word>& words, SubtitleLineBreakdown& out) const {
  const Word* previous = nullptr;
  for (Word& w : words) {
    if (w.kind == MorphKind::Punctuation || japanese::is_invisible_separator(w.surface)) continue;
    SubtitleToken token;
    token.id = "t" + std::to_string(out.tokens.size());
    token.span_start = static_cast<std::uint32_t>(w.span_start);
    token.span_end = static_cast<std::uint32_t>(w.span_end);

    const GrammarSuffix* row = grammar_suffix_for_inflections(label_inflections(w));
    std::optional<Found> found;
    if (w.kind == MorphKind::Word || w.kind == MorphKind::Unknown) found = match(w, row != nullptr);

    if (found && found->from_potential)
      token.lemma = found->match.entry.expression;
    else if (w.base_form)
      token.lemma = w.base_form;
    else if (found)
      token.lemma = found->match.entry.expression;
    else if (row)
      token.lemma = dictionary_form(w.surface, grammar_suffix_for_word(w.surface));

    if (found)
      token.reading = found->match.entry.reading;
    else if (w.reading)
      token.reading = w.reading;
    else if (all_kana(w.surface))
      token.reading = w.surface;

    if (row && row->label) token.conjugation = std::string(*row->label);

    if (w.kind == MorphKind::Particle || w.kind == MorphKind::Grammar)
      token.confidence = "high";
    else if (w.kind == MorphKind::Unknown || (!token.reading && !token.lemma))
      token.confidence = "low";
    else if (!found || found->match.meanings.empty() || found->match.ambiguous)
      token.confidence = "medium";
    else
      token.confidence = "high";
    token.cardable = found && !found->match.ambiguous;
    if (found) token.meaning_hints = std::move(found->match.meanings);
    token.part_of_speech = {std::string(w.pos)};
    token.role = role_of(w.kind);

    std::optional<NoteText> note;
    if (w.kind == MorphKind::Particle) note = particle_note_for(w, previous);
    if (!note && w.kind == MorphKind::Grammar && (w.surface == "んだ" || w.surface == "んです"))
      note = kExplanatoryEndingNote;
    if (!note && row && row->note_title && row->note) note = NoteText{*row->note_title, *row->note};
    if (note) out.grammar_notes.push_back({token.id, std::string(note->title), std::string(note->note)});
    token.surface = std::move(w.surface);
    out.tokens.push_back(std::move(token));
    previous = &w;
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
  // A reading names other words than the ones written in kanji (会える is not 和える).
  if (reading && all_kana(surface)) push_lookup_key(keys, *reading);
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
  auto words = analyzer.fold_inflections(analyzer.merge_compounds(tokens));
  SubtitleLineBreakdown breakdown{std::string(line), std::string(cue_token), {}, {}};
  breakdown.tokens.reserve(words.size());
  analyzer.write_tokens(words, breakdown);
  fill_surface_readings(tokens, breakdown);
  return breakdown;
}

Result<SubtitleLineBreakdown> analyze_line(std::string_view line, std::string_view cue_token) {
  return analyze_line(line, cue_token, japanese::dictionary_index());
}

}  // namespace yarno::line_analysis
