/*
 * Classifies MeCab/IPADIC tokens and splits their feature strings. split_features cuts the
 * analyser's feature string into fields. make_morph_token then takes the kind from classify_morph
 * and the English name from part_of_speech_name, and copies base form and reading from fields 6
 * and 7. classify_morph looks at the surface text first and the part-of-speech field second.
 */
#include "japanese/morphology.hpp"

#include "japanese/kana.hpp"
#include "japanese/scalars.hpp"
#include "japanese/subtitle_text.hpp"

namespace yarno::japanese {

namespace {

// The ASCII ranges cover every printable ASCII character except space, digits and letters.
bool is_punctuation_char(char32_t c) {
  if ((c >= 0x21 && c <= 0x2f) || (c >= 0x3a && c <= 0x40) || (c >= 0x5b && c <= 0x60) ||
      (c >= 0x7b && c <= 0x7e))
    return true;
  switch (c) {
    case 0x2014: case 0x2015: case 0x2026:
    case 0x3001: case 0x3002: case 0x300c: case 0x300d: case 0x300e: case 0x300f:
    case 0x301c: case 0x30fb: case 0x30fc:
    case 0xff01: case 0xff08: case 0xff09: case 0xff0c: case 0xff0e: case 0xff1a:
    case 0xff1b: case 0xff1f: case 0xff5e:
      return true;
    default:
      return false;
  }
}

// IPADIC writes "*" for an empty field.
bool present(const std::string& field) { return !field.empty() && field != "*"; }

// の, ん and こと as IPADIC's dependent nouns are grammar: the nominaliser, the explanatory
// ん and "the fact that", never the nouns their readings share (琴, 古都).
bool is_grammatical_noun(std::string_view surface, const std::vector<std::string>& details) {
  return details.size() >= 2 && details[0] == "名詞" && details[1] == "非自立" &&
         (surface == "の" || surface == "ん" || surface == "こと");
}

}  // namespace

bool is_particle_surface(std::string_view text) {
  static constexpr std::string_view kParticles[] = {"は", "が", "を", "に", "で", "へ", "と",
                                                    "も", "の", "や", "か", "ね", "よ"};
  for (auto particle : kParticles)
    if (text == particle) return true;
  return false;
}

bool is_punctuation_text(std::string_view text) {
  return all_scalars(text, is_punctuation_char);
}

// The surface checks come before details, so a punctuation surface is Punctuation whatever the
// analyser tagged it. An unknown part of speech is Unknown.
MorphKind classify_morph(std::string_view surface, const std::vector<std::string>& details) {
  if (surface.empty() || is_invisible_separator(surface)) return MorphKind::Punctuation;
  if (is_punctuation_text(surface)) return MorphKind::Punctuation;
  if (details.empty()) return MorphKind::Unknown;
  const std::string& pos = details[0];
  if (pos.empty() || pos == "*" || pos == "UNK") return MorphKind::Unknown;
  if (pos == "記号") return MorphKind::Punctuation;
  // A particle whose surface is not in the one-character list, such as から, counts as Grammar.
  if (pos == "助詞") return is_particle_surface(surface) ? MorphKind::Particle : MorphKind::Grammar;
  if (pos == "助動詞" || is_grammatical_noun(surface, details)) return MorphKind::Grammar;
  return MorphKind::Word;
}

// Only Word tokens consult details; every other kind is named by its kind alone.
std::string part_of_speech_name(MorphKind kind, const std::vector<std::string>& details) {
  switch (kind) {
    case MorphKind::Particle: return "particle";
    case MorphKind::Grammar: return "grammar";
    case MorphKind::Punctuation: return "punctuation";
    case MorphKind::Unknown: return "unknown";
    case MorphKind::Word: break;
  }
  const std::string pos = details.empty() ? std::string() : details[0];
  if (pos == "名詞") return "noun";
  if (pos == "動詞") return "verb";
  if (pos == "副詞") return "adverb";
  if (pos == "形容詞") return "adjective";
  if (pos == "連体詞") return "adnominal";
  if (pos == "感動詞") return "interjection";
  if (pos == "接続詞") return "conjunction";
  if (pos == "接頭詞") return "prefix";
  if (pos == "フィラー") return "filler";
  return "other";
}

MorphToken make_morph_token(std::string surface, std::vector<std::string> details,
                            std::size_t span_start, std::size_t span_end) {
  MorphToken token;
  token.kind = classify_morph(surface, details);
  token.part_of_speech = {part_of_speech_name(token.kind, details)};
  // Absent or "*" fields leave base_form and reading unset. The reading is converted to hiragana.
  if (details.size() >= 7 && present(details[6])) token.base_form = details[6];
  if (details.size() >= 8 && present(details[7])) token.reading = katakana_to_hiragana(details[7]);
  // The moves come after classification and naming, which still read surface and details.
  token.surface = std::move(surface);
  token.details = std::move(details);
  token.span_start = span_start;
  token.span_end = span_end;
  return token;
}

// An empty feature gives one empty field, and a trailing comma gives a trailing empty field.
std::vector<std::string> split_features(std::string_view feature) {
  std::vector<std::string> fields;
  // IPADIC features have nine fields and almost never a quote: cut at the commas.
  if (feature.find('"') == std::string_view::npos) {
    fields.reserve(9);
    for (std::size_t start = 0;;) {
      std::size_t comma = feature.find(',', start);
      if (comma == std::string_view::npos) {
        fields.emplace_back(feature.substr(start));
        return fields;
      }
      fields.emplace_back(feature.substr(start, comma - start));
      start = comma + 1;
    }
  }
  // A quote opens quoting only at a field's start, and a doubled quote inside stands for one
  // quote. For example, a,"b,c",d gives a | b,c | d.
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < feature.size(); ++i) {
    char c = feature[i];
    if (quoted) {
      if (c == '"' && i + 1 < feature.size() && feature[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
    } else if (c == '"' && field.empty()) {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  fields.push_back(std::move(field));
  return fields;
}

}  // namespace yarno::japanese
