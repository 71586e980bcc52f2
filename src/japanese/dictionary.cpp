/*
 * Reads a binary JMdict index image and answers lookups by written key. The image is either
 * embedded by the build or owned as bytes. view checks the header and requires the sections
 * (senses, entries, keys, slots, strings) to follow one another exactly. find hashes a key into an
 * open-addressed slot table to get a half-open range of entry records, and record decodes one
 * entry and its sense through length-prefixed strings. match_for_key narrows that range by reading
 * and by a part-of-speech filter derived from a tokenizer tag. dictionary_index builds one shared
 * index from the embedded image on first use.
 */
#include "japanese/dictionary.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "japanese/dictionary_image.hpp"
#include "japanese/kana.hpp"
#include "japanese/part_of_speech.hpp"

// The index image, embedded by the build (dictionary_index.S).
extern "C" const std::uint8_t yarno_jmdict_index_start[];
extern "C" const std::uint8_t yarno_jmdict_index_end[];

namespace yarno::japanese {

namespace {

using Patterns = std::vector<std::string_view>;

// Patterns are substrings tested against the names in kPartsOfSpeech, not whole names.
struct PosFilter {
  Patterns patterns;
  // When no entry fits, the key's other entries are taken rather than none.
  bool relaxed = false;
};

// The names a token part of speech asks for; none when it suits everything.
std::optional<PosFilter> pos_filter(std::string_view token_pos) {
  // Matches anywhere in the tag, so "名詞" is found in any comma-separated field, not only the
  // first.
  auto has = [&](std::string_view part) { return token_pos.find(part) != std::string_view::npos; };
  // A verb with IPADIC's conjugation class wants JMdict's verbs of that class.
  if (token_pos.starts_with("動詞,")) {
    // The conjugation type follows "動詞,"; for example "動詞,五段・カ行…" gives "五段…" and so Godan. Longer
    // prefixes are tested before their shorter forms ("一段・クレル" before "一段", "サ変・−ズル" before "サ変").
    // An unknown type falls through to the general checks below, where "動詞" yields Verb.
    std::string_view type = token_pos.substr(std::string_view("動詞,").size());
    if (type.starts_with("一段・クレル")) return PosFilter{{"IchidanKureru"}};
    if (type.starts_with("一段")) return PosFilter{{"Ichidan"}};
    if (type.starts_with("五段")) return PosFilter{{"Godan"}};
    if (type.starts_with("サ変・−ズル")) return PosFilter{{"ZuruVerb"}};
    if (type.starts_with("サ変")) return PosFilter{{"SuruVerb"}};
    if (type.starts_with("カ変")) return PosFilter{{"KuruVerb"}};
  }
  // Order matters: a noun suffix or numeral tag must be caught here, before the general noun case
  // below takes it.
  if (token_pos.starts_with("名詞") && has("接尾")) return PosFilter{{"Suffix", "Counter"}};
  if (token_pos.starts_with("名詞") && has("数")) return PosFilter{{"Numeric", "Counter", "Noun"}};
  if (token_pos.starts_with("名詞") && has("副詞可能"))
    return PosFilter{{"Noun", "Pronoun", "Counter", "Adverb"}};
  if (has("名詞") || token_pos == "noun") return PosFilter{{"Noun", "Pronoun", "Counter"}};
  if (token_pos == "verb" || has("動詞")) return PosFilter{{"Verb"}};
  if (has("形容詞") || token_pos == "adjective") return PosFilter{{"Adjective"}};
  // JMdict files many adverbial phrases (もう少し) and answers (いや) as expressions and
  // interjections only.
  if (has("副詞") || token_pos == "adverb") return PosFilter{{"Adverb", "Expression"}};
  if (has("連体詞") || token_pos == "adnominal")
    return PosFilter{{"PreNounAdjectival", "NounOrVerbActingPrenominally"}};
  if (has("接続詞") || token_pos == "conjunction")
    return PosFilter{{"Conjunction", "Interjection", "Expression"}};
  if (has("接頭詞") || token_pos == "prefix") return PosFilter{{"Prefix"}};
  // JMdict files many interjections under other classes only (exp, n), so they are relaxed.
  if (has("感動詞") || token_pos == "interjection")
    return PosFilter{{"Interjection", "Expression"}, true};
  if (has("フィラー") || token_pos == "filler") return PosFilter{{"Interjection", "Expression"}};
  return std::nullopt;
}

// Substring test, so for example "Noun" also fits a name such as "NounOrVerbActingPrenominally".
bool name_fits(const Patterns& patterns, std::string_view name) {
  for (auto pattern : patterns)
    if (name.find(pattern) != std::string_view::npos) return true;
  return false;
}

// Each byte of codes indexes kPartsOfSpeech and bytes past the table are skipped. With no filter
// everything fits; with a filter, empty codes never fit.
bool codes_fit(const std::optional<PosFilter>& filter, std::string_view codes) {
  if (!filter) return true;
  for (char code : codes) {
    auto c = static_cast<unsigned char>(code);
    if (c < kPartsOfSpeech.size() && name_fits(filter->patterns, kPartsOfSpeech[c].name))
      return true;
  }
  return false;
}

// katakana_to_hiragana(reading) == wanted, without building the converted text.
bool same_as_hiragana(std::string_view reading, std::string_view wanted) {
  if (reading.size() != wanted.size()) return false;
  if (reading == wanted) return true;
  return katakana_to_hiragana(reading) == wanted;
}

}  // namespace

// Views into the image; entry is the sense's entry number, and common comes from kCommonBit of the
// entry's sense word.
struct DictionaryIndex::Record {
  std::string_view expression;
  std::string_view reading;
  std::string_view meaning;
  std::string_view pos_codes;
  std::uint32_t entry;
  bool common;
};

// Works on names already copied out; with a filter, an empty list never fits.
bool pos_compatible(std::string_view token_pos, const std::vector<std::string>& entry_pos) {
  auto filter = pos_filter(token_pos);
  if (!filter) return true;
  return std::any_of(entry_pos.begin(), entry_pos.end(),
                     [&](const std::string& name) { return name_fits(filter->patterns, name); });
}

// The bytes are moved to the heap before view runs, so the span in image_ points at memory that
// owned_ keeps alive however the index is later moved or copied.
Result<DictionaryIndex> DictionaryIndex::from_bytes(std::vector<std::uint8_t> image) {
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(image));
  YARNO_TRY_ASSIGN(DictionaryIndex index, view(*owned));
  index.owned_ = std::move(owned);
  return index;
}

// Little-endian. Reads past the end give 0, which find treats as an empty slot and view as a bad
// header.
std::uint32_t DictionaryIndex::word(std::size_t offset) const {
  if (offset + 4 > image_.size()) return 0;
  const std::uint8_t* p = image_.data() + offset;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

Result<DictionaryIndex> DictionaryIndex::view(std::span<const std::uint8_t> image) {
  using namespace image;
  DictionaryIndex index;
  index.image_ = image;
  // Any header mismatch, including a total size that disagrees with the actual byte count, rejects
  // the whole image.
  if (image.size() < kHeaderWords * 4 || index.word(kFieldMagic0 * 4) != kMagic0 ||
      index.word(kFieldMagic1 * 4) != kMagic1 || index.word(kFieldVersion * 4) != kVersion ||
      index.word(kFieldTotalSize * 4) != image.size())
    return AppError::InvalidImport;
  auto field = [&](HeaderField f) { return index.word(f * 4); };
  index.sense_count_ = field(kFieldSenseCount);
  index.entry_count_ = field(kFieldEntryCount);
  index.key_count_ = field(kFieldKeyCount);
  index.slot_count_ = field(kFieldSlotCount);
  index.senses_ = field(kFieldSensesOffset);
  index.entries_ = field(kFieldEntriesOffset);
  index.keys_ = field(kFieldKeysOffset);
  index.slots_ = field(kFieldSlotsOffset);
  index.strings_ = field(kFieldStringsOffset);
  // Sections must follow one another exactly as the counts say.
  std::uint64_t expected = kHeaderWords * 4;
  auto next = [&](std::uint32_t offset, std::uint64_t bytes) {
    bool ok = offset == expected;
    expected += bytes;
    return ok;
  };
  // For example, 8 slots pass (8 & 7 == 0) and 12 fail (12 & 11 == 8). The mask in find needs a
  // power of two. Requiring key_count < slot_count leaves at least one empty slot to end probing.
  bool slots_pow2 = index.slot_count_ != 0 && (index.slot_count_ & (index.slot_count_ - 1)) == 0;
  if (!slots_pow2 || index.key_count_ >= index.slot_count_ ||
      !next(index.senses_, std::uint64_t{index.sense_count_} * kSenseWords * 4) ||
      !next(index.entries_, std::uint64_t{index.entry_count_} * kEntryWords * 4) ||
      !next(index.keys_, (std::uint64_t{index.key_count_} + 1) * kKeyWords * 4) ||
      !next(index.slots_, std::uint64_t{index.slot_count_} * kSlotWords * 4) ||
      !next(index.strings_, 0) || expected > image.size())
    return AppError::InvalidImport;
  return index;
}

DictionaryIndex DictionaryIndex::build() {
  // Length is the distance between the two linker symbols around the embedded bytes.
  std::span<const std::uint8_t> image(yarno_jmdict_index_start,
                                      yarno_jmdict_index_end - yarno_jmdict_index_start);
  auto index = view(image);
  if (!index.ok()) {
    std::fprintf(stderr, "yarno dictionary: embedded index rejected bytes=%zu\n", image.size());
    // A rejected image leaves a default-constructed index, after the byte count is printed to
    // stderr.
    return DictionaryIndex();
  }
  return std::move(index).value();
}

// The length is a varint of 7 bits per byte, low bits first, with the high bit meaning "more
// follows". For example, 0x85 0x01 gives 5 | 1<<7 = 133. At most five bytes are read (shift up to
// 28). The text must fit before the image end, or nothing is returned.
std::optional<std::string_view> DictionaryIndex::string_at(std::uint32_t offset) const {
  std::size_t pos = std::size_t{strings_} + offset;
  std::uint64_t length = 0;
  for (int shift = 0;; shift += 7) {
    if (pos >= image_.size() || shift > 28) return std::nullopt;
    std::uint8_t byte = image_[pos++];
    length |= std::uint64_t{byte & 0x7fu} << shift;
    if (!(byte & 0x80)) break;
  }
  if (length > image_.size() - pos) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(image_.data() + pos), length);
}

// Returns the half-open range [first, last) of entry indices; {0, 0} means not found.
std::pair<std::uint32_t, std::uint32_t> DictionaryIndex::find(std::string_view key) const {
  using namespace image;
  if (key_count_ == 0) return {0, 0};
  std::uint32_t mask = slot_count_ - 1;
  std::uint32_t hash = hash_key(key);
  std::uint32_t slot = hash & mask;
  // At most slot_count probes: the table always has a free slot, but a damaged image may not.
  for (std::uint32_t probes = 0; probes < slot_count_; ++probes, slot = (slot + 1) & mask) {
    std::size_t at = std::size_t{slots_} + std::size_t{slot} * kSlotWords * 4;
    // Each slot is a hash word and a key number plus one, with 0 marking an empty slot that ends
    // the search.
    std::uint32_t value = word(at + 4);
    if (value == 0 || value > key_count_) return {0, 0};
    // Equal hashes are then confirmed by comparing the key text, so collisions probe onward.
    if (word(at) != hash) continue;
    std::size_t record = std::size_t{keys_} + std::size_t{value - 1} * kKeyWords * 4;
    auto text = string_at(word(record));
    if (!text || *text != key) continue;
    std::uint32_t first = word(record + 4);
    // The next key record's first entry closes this key's range.
    std::uint32_t last = word(record + kKeyWords * 4 + 4);
    if (first > last || last > entry_count_) return {0, 0};
    return {first, last};
  }
  return {0, 0};
}

std::optional<DictionaryIndex::Record> DictionaryIndex::record(std::uint32_t index) const {
  using namespace image;
  // An entry holds expression, reading and sense words; its sense holds meaning, part-of-speech
  // codes and entry number. Any unreadable string or out-of-range sense drops the record.
  std::size_t at = std::size_t{entries_} + std::size_t{index} * kEntryWords * 4;
  std::uint32_t sense = word(at + 8);
  std::uint32_t sense_index = sense & ~kCommonBit;
  if (sense_index >= sense_count_) return std::nullopt;
  std::size_t sense_at = std::size_t{senses_} + std::size_t{sense_index} * kSenseWords * 4;
  auto expression = string_at(word(at));
  auto reading = string_at(word(at + 4));
  auto meaning = string_at(word(sense_at));
  auto pos = string_at(word(sense_at + 4));
  if (!expression || !reading || !meaning || !pos) return std::nullopt;
  return Record{*expression, *reading, *meaning, *pos, word(sense_at + 8),
                (sense & kCommonBit) != 0};
}

// Copies the views into owned strings and skips codes past the table.
DictionaryEntry DictionaryIndex::copy(const Record& r) const {
  DictionaryEntry entry{std::string(r.expression), std::string(r.reading), std::string(r.meaning),
                        {}, r.common};
  for (char code : r.pos_codes) {
    auto c = static_cast<unsigned char>(code);
    if (c < kPartsOfSpeech.size()) entry.parts_of_speech.emplace_back(kPartsOfSpeech[c].name);
  }
  return entry;
}

// True only if some record in the range decodes.
bool DictionaryIndex::contains(std::string_view key) const {
  auto [first, last] = find(key);
  for (std::uint32_t i = first; i < last; ++i)
    if (record(i)) return true;
  return false;
}

std::vector<DictionaryEntry> DictionaryIndex::entries_for(std::string_view key) const {
  std::vector<DictionaryEntry> out;
  auto [first, last] = find(key);
  for (std::uint32_t i = first; i < last; ++i)
    if (auto r = record(i)) out.push_back(copy(*r));
  return out;
}

// The first common record wins outright; otherwise the first one that decodes.
std::optional<DictionaryEntry> DictionaryIndex::best_for_key(std::string_view key) const {
  auto [first, last] = find(key);
  std::optional<Record> chosen;
  for (std::uint32_t i = first; i < last; ++i) {
    auto r = record(i);
    if (!r) continue;
    if (r->common) return copy(*r);
    if (!chosen) chosen = r;
  }
  if (!chosen) return std::nullopt;
  return copy(*chosen);
}

std::optional<DictionaryMatch> DictionaryIndex::match_for_key(
    std::string_view key, std::optional<std::string_view> wanted_reading,
    std::optional<std::string_view> token_pos) const {
  using namespace image;
  auto [first, last] = find(key);
  if (first == last) return std::nullopt;
  // The choice reads only readings, parts of speech and entry numbers; meanings are read for
  // the chosen entry alone, and only its record is copied.
  struct Candidate {
    std::uint32_t index;
    std::size_t sense_at;
    std::uint32_t entry;
    bool common;
    bool fits;
  };
  auto filter = token_pos ? pos_filter(*token_pos) : std::nullopt;
  std::vector<Candidate> candidates;
  candidates.reserve(last - first);
  bool any_fits = false;
  // The reading test runs before the part-of-speech test. Entries whose reading differs even after
  // katakana-to-hiragana conversion are dropped entirely.
  for (std::uint32_t i = first; i < last; ++i) {
    std::size_t at = std::size_t{entries_} + std::size_t{i} * kEntryWords * 4;
    std::uint32_t sense = word(at + 8);
    std::uint32_t sense_index = sense & ~kCommonBit;
    if (sense_index >= sense_count_) continue;
    std::size_t sense_at = std::size_t{senses_} + std::size_t{sense_index} * kSenseWords * 4;
    if (wanted_reading) {
      auto reading = string_at(word(at + 4));
      if (!reading || !same_as_hiragana(*reading, *wanted_reading)) continue;
    }
    bool fits = true;
    if (filter) {
      auto pos = string_at(word(sense_at + 4));
      fits = pos && codes_fit(filter, *pos);
    }
    any_fits |= fits;
    candidates.push_back({i, sense_at, word(sense_at + 8), (sense & kCommonBit) != 0, fits});
  }
  if (candidates.empty()) return std::nullopt;
  // When some candidates fit, the rest go. When none fit, a relaxed filter keeps them all and a
  // strict one finds nothing.
  if (filter) {
    if (any_fits)
      std::erase_if(candidates, [](const Candidate& c) { return !c.fits; });
    else if (!filter->relaxed)
      return std::nullopt;
  }
  // Common entries come first. The sort is stable, so ties keep image order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::pair(!a.common, !a.fits) < std::pair(!b.common, !b.fits);
  });

  auto chosen = record(candidates.front().index);
  if (!chosen) return std::nullopt;
  DictionaryMatch match{copy(*chosen), {}, false};
  // Meanings are gathered only from senses of the chosen entry number, in sorted order,
  // deduplicated and capped at three. For example, entries [7 common, 7, 9] give two meanings and
  // set ambiguous.
  for (const auto& c : candidates) {
    if (c.entry != chosen->entry) {
      match.ambiguous = true;
      continue;
    }
    if (match.meanings.size() == 3) continue;
    auto meaning = string_at(word(c.sense_at));
    if (meaning && std::find(match.meanings.begin(), match.meanings.end(), *meaning) == match.meanings.end())
      match.meanings.emplace_back(*meaning);
  }
  return match;
}

// A function-local static, built once on first call and kept for the process. It views static
// embedded data, so its span never dangles.
const DictionaryIndex& dictionary_index() {
  static const DictionaryIndex shared = DictionaryIndex::build();
  return shared;
}

// Uses the shared embedded index.
std::optional<DictionaryEntry> best_for_key(std::string_view key) {
  return dictionary_index().best_for_key(key);
}

std::optional<DictionaryMatch> match_for_key(std::string_view key,
                                             std::optional<std::string_view> wanted_reading,
                                             std::optional<std::string_view> token_pos) {
  return dictionary_index().match_for_key(key, wanted_reading, token_pos);
}

}  // namespace yarno::japanese
