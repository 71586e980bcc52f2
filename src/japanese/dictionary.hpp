#pragma once
// JMdict senses by written form or reading. The index is compiled into the executable and
// read in place; lookups return copies, so no caller holds references into it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace yarno::japanese {

// One sense of one JMdict entry, seen from one key.
struct DictionaryEntry {
  std::string expression;
  std::string reading;
  // The sense's first three glosses joined with "; ".
  std::string meaning;
  std::vector<std::string> parts_of_speech;
  bool common = false;

  friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};

struct DictionaryMatch {
  DictionaryEntry entry;
  // At most three distinct meanings of the chosen JMdict entry, best first.
  std::vector<std::string> meanings;
  // Another JMdict entry (a true homograph) fits as well; the senses of one entry never make
  // a match ambiguous.
  bool ambiguous = false;
};

class DictionaryIndex {
 public:
  // An index over an image of dictionary_image.hpp. Only the header and the section bounds
  // are checked here; every read is bounds-checked, so a damaged image yields no matches
  // rather than reading outside it.
  static Result<DictionaryIndex> from_bytes(std::vector<std::uint8_t> image);
  // Reads `image` in place; the bytes must outlive the index.
  static Result<DictionaryIndex> view(std::span<const std::uint8_t> image);
  // The index compiled into the executable (empty, with a diagnostic, if its header is bad).
  static DictionaryIndex build();

  DictionaryIndex() = default;

  // Whether the key has at least one entry (best_for_key would answer).
  bool contains(std::string_view key) const;
  // Every entry of the key, in data-set order.
  std::vector<DictionaryEntry> entries_for(std::string_view key) const;
  // The key's first common entry, else its first entry; none for an unknown key.
  std::optional<DictionaryEntry> best_for_key(std::string_view key) const;
  // The entry that fits the wanted reading (hiragana) and the token's part of speech. When
  // the part of speech asks for names no entry of the key has, there is no match, except
  // for interjections, which also take the key's other entries.
  std::optional<DictionaryMatch> match_for_key(std::string_view key,
                                               std::optional<std::string_view> wanted_reading,
                                               std::optional<std::string_view> token_pos) const;

  std::uint32_t key_count() const { return key_count_; }
  std::uint32_t entry_count() const { return entry_count_; }
  std::size_t size_bytes() const { return image_.size(); }

 private:
  struct Record;
  // Index range of the key's entries; empty when the key is absent.
  std::pair<std::uint32_t, std::uint32_t> find(std::string_view key) const;
  std::optional<Record> record(std::uint32_t index) const;
  std::optional<std::string_view> string_at(std::uint32_t offset) const;
  std::uint32_t word(std::size_t offset) const;
  DictionaryEntry copy(const Record& record) const;

  std::shared_ptr<const std::vector<std::uint8_t>> owned_;
  std::span<const std::uint8_t> image_;
  std::uint32_t sense_count_ = 0, entry_count_ = 0, key_count_ = 0, slot_count_ = 0;
  std::uint32_t senses_ = 0, entries_ = 0, keys_ = 0, slots_ = 0, strings_ = 0;
};

// The shared index, built once on first use.
const DictionaryIndex& dictionary_index();

std::optional<DictionaryEntry> best_for_key(std::string_view key);
std::optional<DictionaryMatch> match_for_key(std::string_view key,
                                             std::optional<std::string_view> wanted_reading,
                                             std::optional<std::string_view> token_pos);

// Whether an entry's parts of speech suit the token's. The token's may be an English name
// ("noun") or IPADIC's part of speech with a subdivision ("名詞,接尾") or, for verbs, with
// the conjugation type ("動詞,五段・カ行促音便"):
//   動詞 with 一段・クレル: IchidanKureru; with 一段: Ichidan; with 五段: Godan; with
//   サ変・−ズル: ZuruVerb; with サ変: SuruVerb; with カ変: KuruVerb;
//   名詞 with 接尾: Suffix or Counter; 名詞 with 数: Numeric, Counter or Noun; 名詞 with
//   副詞可能: Noun, Pronoun, Counter or Adverb;
//   "noun" (名詞): Noun, Pronoun or Counter; "verb" (動詞): Verb; "adjective" (形容詞):
//   Adjective; "adverb" (副詞): Adverb or Expression; "adnominal" (連体詞):
//   PreNounAdjectival or NounOrVerbActingPrenominally; "conjunction" (接続詞): Conjunction,
//   Interjection or Expression; "prefix" (接頭詞): Prefix; "interjection" (感動詞) and
//   "filler" (フィラー): Interjection or Expression.
// A name fits when it contains one of these; any other token part of speech ("phrase",
// "unknown") suits everything.
bool pos_compatible(std::string_view token_pos, const std::vector<std::string>& entry_pos);

}  // namespace yarno::japanese
