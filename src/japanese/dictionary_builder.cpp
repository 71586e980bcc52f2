/*
 * Builds the binary dictionary image from JMdict JSON. add_entry turns each entry's kanji forms,
 * readings and glossed senses into records under kanji keys and reading keys. intern and sense
 * share one string buffer and one sense table, so repeated texts and repeated (meaning, parts of
 * speech, entry) triples are stored once. finish must come after every add_entry, because it lays
 * out the sections from the accumulated state: header, senses, records grouped by key, key table,
 * hash slots, strings. build_dictionary_image drives this over the files in order.
 */
#include "japanese/dictionary_builder.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "japanese/dictionary_image.hpp"
#include "japanese/part_of_speech.hpp"

namespace yarno::japanese {

namespace {

using nlohmann::json;

// A kanji or reading element's text, and whether it bears a priority mark counted as common.
struct Form {
  std::string text;
  bool common = false;
};

// A missing "pri" field means not common, and non-string marks are skipped.
bool has_common_mark(const json& element) {
  auto it = element.find("pri");
  if (it == element.end()) return false;
  for (const auto& mark : *it) {
    if (!mark.is_string()) continue;
    const auto& m = mark.get_ref<const std::string&>();
    if (m == "news1" || m == "ichi1" || m == "gai1" || m == "spec1" || m == "spec2") return true;
  }
  return false;
}

// An absent key gives an empty list. A value that is not an array, or an item that is not a
// string, throws json::exception, which add_entry reports as a malformed entry.
std::vector<std::string> string_list(const json& object, const char* key) {
  std::vector<std::string> out;
  auto it = object.find(key);
  if (it == object.end()) return out;
  for (const auto& item : it->get_ref<const json::array_t&>()) out.push_back(item.get<std::string>());
  return out;
}

// Each element must hold `text_key`; at() throws otherwise.
std::vector<Form> forms(const json& entry, const char* list_key, const char* text_key) {
  std::vector<Form> out;
  auto it = entry.find(list_key);
  if (it == entry.end()) return out;
  for (const auto& element : it->get_ref<const json::array_t&>())
    out.push_back({element.at(text_key).get<std::string>(), has_common_mark(element)});
  return out;
}

// An empty restriction admits every form; otherwise only the listed forms are admitted, kept in
// the order of `all`. The pointers point into `all` and are valid only while it is unchanged.
std::vector<const Form*> applicable(const std::vector<Form>& all,
                                    const std::vector<std::string>& restriction) {
  std::vector<const Form*> out;
  for (const auto& form : all)
    if (restriction.empty() ||
        std::find(restriction.begin(), restriction.end(), form.text) != restriction.end())
      out.push_back(&form);
  return out;
}

// Writes the least significant byte first: 0x01020304 becomes 04 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// Returns the byte offset within the strings section of the text's first copy; a repeated text
// gets that same offset. The length is LEB128 with 7 bits per byte, low bits first, and the high
// bit set while more bytes follow. For example, 300 (0x12C) becomes 0xAC 0x02, and 0 becomes the
// single byte 0x00, which is why the loop is do-while.
std::uint32_t DictionaryImageBuilder::intern(std::string_view text) {
  auto [it, inserted] =
      interned_.try_emplace(std::string(text), static_cast<std::uint32_t>(strings_.size()));
  if (inserted) {
    std::size_t length = text.size();
    do {
      auto byte = static_cast<std::uint8_t>(length & 0x7f);
      length >>= 7;
      strings_.push_back(static_cast<char>(length ? byte | 0x80 : byte));
    } while (length);
    strings_.append(text);
  }
  return it->second;
}

// The sense index is the number of triples stored so far. The entry number is part of the key, so
// the same meaning in two JMdict entries stays two senses.
std::uint32_t DictionaryImageBuilder::sense(std::string_view meaning,
                                            std::string_view parts_of_speech,
                                            std::uint32_t entry) {
  SenseKey key{intern(meaning), intern(parts_of_speech), entry};
  auto [it, inserted] = sense_ids_.try_emplace(
      key, static_cast<std::uint32_t>(senses_.size() / image::kSenseWords));
  if (inserted) senses_.insert(senses_.end(), {key.meaning, key.parts_of_speech, key.entry});
  return it->second;
}

// A key seen for the first time gets the next key id and its interned text. The common flag shares
// a word with the sense index, so sense indices must stay below kCommonBit. entry_count_ counts
// records, not JMdict entries.
void DictionaryImageBuilder::insert_dictionary_form(std::string_view key,
                                                    std::string_view expression,
                                                    std::string_view reading,
                                                    std::string_view meaning, bool common,
                                                    std::string_view parts_of_speech,
                                                    std::uint32_t entry) {
  auto [it, inserted] =
      key_ids_.try_emplace(std::string(key), static_cast<std::uint32_t>(key_records_.size()));
  if (inserted) {
    key_records_.emplace_back();
    key_strings_.push_back(intern(key));
  }
  Record record{intern(expression), intern(reading),
                sense(meaning, parts_of_speech, entry) | (common ? image::kCommonBit : 0)};
  key_records_[it->second].push_back(record);
  ++entry_count_;
}

// This is a function-try-block: any json::exception raised while reading the entry becomes a
// failure.
Result<void, std::string> DictionaryImageBuilder::add_entry(const json& entry) try {
  if (!entry.is_object()) return fail(std::string("an entry is not an object"));
  // The number is taken before the senses are read, so it matches the entry's place among all
  // entries added.
  const std::uint32_t number = jmdict_entries_++;
  std::vector<Form> kanji = forms(entry, "k_ele", "keb");
  std::vector<Form> readings = forms(entry, "r_ele", "reb");
  for (const auto& sense_json : entry.at("sense").get_ref<const json::array_t&>()) {
    std::vector<std::string> glosses = string_list(sense_json, "gloss");
    // A sense without glosses adds nothing.
    if (glosses.empty()) continue;
    std::string meaning;
    // For example, the glosses "to eat", "to live on", "a", "b" give "to eat; to live on; a".
    for (std::size_t i = 0; i < glosses.size() && i < 3; ++i) {
      if (i) meaning += "; ";
      meaning += glosses[i];
    }
    std::string pos;
    // Archaic classes outside the table (v2*, v4*, adj-ku, adj-shiku, adj-nari) are left out.
    for (const auto& entity : string_list(sense_json, "pos"))
      if (auto code = part_of_speech_code(entity)) pos.push_back(static_cast<char>(*code));
    auto sense_kanji = applicable(kanji, string_list(sense_json, "stagk"));
    auto sense_readings = applicable(readings, string_list(sense_json, "stagr"));
    // Kanji keys get one record per applicable (kanji, reading) pair. The record is common when
    // either form is common.
    for (const Form* k : sense_kanji)
      for (const Form* r : sense_readings)
        insert_dictionary_form(k->text, k->text, r->text, meaning, k->common || r->common, pos,
                               number);
    // If readings are empty but kanji forms exist, expression still resolves and the reading loop
    // below adds nothing.
    if (sense_kanji.empty() && sense_readings.empty()) continue;
    // Reading keys show the first applicable kanji form, or the reading itself for a kana-only
    // sense.
    const std::string& expression =
        sense_kanji.empty() ? sense_readings.front()->text : sense_kanji.front()->text;
    for (const Form* r : sense_readings)
      insert_dictionary_form(r->text, expression, r->text, meaning, r->common, pos, number);
  }
  return {};
} catch (const json::exception& e) {
  return fail(std::string("malformed entry: ") + e.what());
}

std::vector<std::uint8_t> DictionaryImageBuilder::finish() const {
  using namespace image;
  std::uint32_t key_count = static_cast<std::uint32_t>(key_records_.size());
  // Picks the smallest power of two from 16 up that is at least 1.5 times the key count, keeping
  // the load at or below two thirds. For example, 100 keys need 150 slots, which gives 256.
  std::uint32_t slot_count = 16;
  while (slot_count < key_count + key_count / 2) slot_count *= 2;
  std::vector<std::uint32_t> slots(std::size_t{slot_count} * kSlotWords, 0);
  std::vector<const std::string*> key_texts(key_count);
  // Key ids follow insertion order, but the map's iteration order does not, so the texts are
  // placed by id.
  for (const auto& [text, id] : key_ids_) key_texts[id] = &text;
  for (std::uint32_t k = 0; k < key_count; ++k) {
    std::uint32_t hash = hash_key(*key_texts[k]);
    std::uint32_t slot = hash & (slot_count - 1);
    while (slots[std::size_t{slot} * kSlotWords + 1] != 0) slot = (slot + 1) & (slot_count - 1);
    slots[std::size_t{slot} * kSlotWords] = hash;
    slots[std::size_t{slot} * kSlotWords + 1] = k + 1;
  }

  std::uint32_t sense_count = static_cast<std::uint32_t>(senses_.size() / kSenseWords);
  std::uint32_t entry_count = static_cast<std::uint32_t>(entry_count_);
  // Offsets are in bytes. The keys section holds key_count + 1 records, including the sentinel.
  std::uint64_t senses_offset = kHeaderWords * 4;
  std::uint64_t entries_offset = senses_offset + std::uint64_t{sense_count} * kSenseWords * 4;
  std::uint64_t keys_offset = entries_offset + std::uint64_t{entry_count} * kEntryWords * 4;
  std::uint64_t slots_offset = keys_offset + (std::uint64_t{key_count} + 1) * kKeyWords * 4;
  std::uint64_t strings_offset = slots_offset + std::uint64_t{slot_count} * kSlotWords * 4;
  std::uint64_t total = strings_offset + strings_.size();
  // Offsets are 32-bit: an index that does not fit is no index.
  if (total > 0xffffffffu) return {};

  std::vector<std::uint8_t> out;
  out.reserve(total);
  // Header words are written in HeaderField order. Narrowing to 32 bits is exact here, because
  // total was checked above.
  for (std::uint64_t word : {std::uint64_t{kMagic0}, std::uint64_t{kMagic1}, std::uint64_t{kVersion},
                             std::uint64_t{sense_count}, std::uint64_t{entry_count},
                             std::uint64_t{key_count}, std::uint64_t{slot_count}, senses_offset,
                             entries_offset, keys_offset, slots_offset, strings_offset, total})
    put_u32(out, static_cast<std::uint32_t>(word));
  for (std::uint32_t word : senses_) put_u32(out, word);
  // Records go out grouped by key in id order, so each key's records are contiguous and the
  // running `first` below indexes them.
  for (const auto& records : key_records_)
    for (const auto& r : records) {
      put_u32(out, r.expression);
      put_u32(out, r.reading);
      put_u32(out, r.sense_and_common);
    }
  std::uint32_t first = 0;
  for (std::uint32_t k = 0; k < key_count; ++k) {
    put_u32(out, key_strings_[k]);
    put_u32(out, first);
    first += static_cast<std::uint32_t>(key_records_[k].size());
  }
  // The sentinel's first entry equals the total record count, which closes the last key's range.
  put_u32(out, 0);
  put_u32(out, first);
  for (std::uint32_t slot : slots) put_u32(out, slot);
  // Strings come last; intern's offsets count from the start of this section.
  out.insert(out.end(), strings_.begin(), strings_.end());
  return out;
}

// A directory that cannot be read gives an empty list. Only names of the form JMdict, one to six
// digits, .json are taken; the digit limit keeps stoul in range. Equal numbers, such as JMdict01
// and JMdict1, are then ordered by path.
std::vector<std::filesystem::path> jmdict_files_in_order(const std::filesystem::path& dir) {
  std::vector<std::pair<unsigned long, std::filesystem::path>> numbered;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = item.path().filename().string();
    constexpr std::string_view prefix = "JMdict", suffix = ".json";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
      continue;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(),
                                          [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    numbered.emplace_back(std::stoul(digits), item.path());
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::filesystem::path> files;
  for (auto& [number, path] : numbered) files.push_back(std::move(path));
  return files;
}

Result<std::vector<std::uint8_t>, std::string> build_dictionary_image(
    const std::vector<std::filesystem::path>& files) {
  // Far above any JMdict piece (about 4 MB each); the index's offsets are 32-bit.
  constexpr std::uintmax_t kMaxFileBytes = 256u << 20;
  // The first failure aborts the whole build and names its file; nothing from a partial build is
  // returned.
  if (files.empty()) return fail(std::string("no JMdict<N>.json files"));
  DictionaryImageBuilder builder;
  for (const auto& path : files) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileBytes) return fail(path.string() + ": unreadable or too large");
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    // A file that could not be opened leaves `in` failed.
    if (!in) return fail(path.string() + ": unreadable");
    // Parsing with exceptions off yields a discarded value on a syntax error instead of throwing.
    json entries = json::parse(buffer.str(), nullptr, false);
    if (entries.is_discarded() || !entries.is_array())
      return fail(path.string() + ": not a JSON array");
    for (const auto& entry : entries) {
      auto added = builder.add_entry(entry);
      if (!added.ok()) return fail(path.string() + ": " + added.error());
    }
  }
  auto image = builder.finish();
  if (image.empty()) return fail(std::string("index larger than 4 GiB"));
  return image;
}

}  // namespace yarno::japanese
