#pragma once
// Dictionary parts of speech: the 55 names the index stores and the JMdict entity each one
// stands for. An entry's parts of speech are stored as one-byte codes, the index into this
// table, so the table's order is part of the index format.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace yarno::japanese {

struct PartOfSpeechName {
  std::string_view entity;  // JMdict entity name, without & and ;
  std::string_view name;
};

inline constexpr std::array<PartOfSpeechName, 55> kPartsOfSpeech = {{
    {"adj-f", "NounOrVerbActingPrenominally"},
    {"adj-i", "Adjective"},
    {"adj-ix", "YoiAdjective"},
    {"adj-na", "AdjectivalNoun"},
    {"adj-no", "NoAdjective"},
    {"adj-pn", "PreNounAdjectival"},
    {"adj-t", "TaruAdjective"},
    {"adv", "Adverb"},
    {"adv-to", "AdverbTakingToParticle"},
    {"aux", "Auxiliary"},
    {"aux-adj", "AuxiliaryAdjective"},
    {"aux-v", "AuxiliaryVerb"},
    {"conj", "Conjunction"},
    {"cop", "Copula"},
    {"ctr", "Counter"},
    {"exp", "Expression"},
    {"int", "Interjection"},
    {"n", "CommonNoun"},
    {"n-adv", "AdverbialNoun"},
    {"n-pr", "ProperNoun"},
    {"n-pref", "NounPrefix"},
    {"n-suf", "NounSuffix"},
    {"n-t", "TemporalNoun"},
    {"num", "Numeric"},
    {"pn", "Pronoun"},
    {"pref", "Prefix"},
    {"prt", "Particle"},
    {"suf", "Suffix"},
    {"unc", "Unclassified"},
    {"v-unspec", "UnspecifiedVerb"},
    {"v1", "IchidanVerb"},
    {"v1-s", "IchidanKureruVerb"},
    {"v5aru", "GodanAruVerb"},
    {"v5b", "GodanBuVerb"},
    {"v5g", "GodanGuVerb"},
    {"v5k", "GodanKuVerb"},
    {"v5k-s", "GodanIkuVerb"},
    {"v5m", "GodanMuVerb"},
    {"v5n", "GodanNuVerb"},
    {"v5r", "GodanRuVerb"},
    {"v5r-i", "IrregularGodanRuVerb"},
    {"v5s", "GodanSuVerb"},
    {"v5t", "GodanTsuVerb"},
    {"v5u", "GodanUVerb"},
    {"v5u-s", "IrregularGodanUVerb"},
    {"vi", "IntransitiveVerb"},
    {"vk", "KuruVerb"},
    {"vn", "IrregularGodanNuVerb"},
    {"vr", "IrregularGodanRuVerbWithPlainRiForm"},
    {"vs", "SuruVerb"},
    {"vs-c", "SuruPrecursorVerb"},
    {"vs-i", "IncludedSuruVerb"},
    {"vs-s", "SpecialSuruVerb"},
    {"vt", "TransitiveVerb"},
    {"vz", "IchidanZuruVerb"},
}};

// The code of a JMdict entity name ("v1", or "&v1;" as the data files write it); none for
// entities outside the table (the archaic verb and adjective classes).
constexpr std::optional<std::uint8_t> part_of_speech_code(std::string_view entity) {
  if (entity.size() >= 2 && entity.front() == '&' && entity.back() == ';')
    entity = entity.substr(1, entity.size() - 2);
  for (std::size_t i = 0; i < kPartsOfSpeech.size(); ++i)
    if (kPartsOfSpeech[i].entity == entity) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

}  // namespace yarno::japanese
