#pragma once
// Turns JMdict (the JSON pieces JMdict1.json … JMdictN.json) into the binary index of
// dictionary_image.hpp. Used by the build-time generator and by tests with small fixtures.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace yarno::japanese {

class DictionaryImageBuilder {
 public:
  // Adds one JMdict entry: every sense with a gloss goes under each applicable kanji form
  // and reading. Fails with a short description when the entry is malformed.
  Result<void, std::string> add_entry(const nlohmann::json& entry);

  // Appends one record at the end of the key's list; `entry` numbers the JMdict entry the
  // sense belongs to.
  void insert_dictionary_form(std::string_view key, std::string_view expression,
                              std::string_view reading, std::string_view meaning, bool common,
                              std::string_view parts_of_speech, std::uint32_t entry);

  std::vector<std::uint8_t> finish() const;

  std::size_t entry_count() const { return entry_count_; }

 private:
  std::uint32_t intern(std::string_view text);
  std::uint32_t sense(std::string_view meaning, std::string_view parts_of_speech,
                      std::uint32_t entry);

  struct Record {
    std::uint32_t expression;
    std::uint32_t reading;
    std::uint32_t sense_and_common;
  };
  std::string strings_;
  std::unordered_map<std::string, std::uint32_t> interned_;
  struct SenseKey {
    std::uint32_t meaning, parts_of_speech, entry;
    friend bool operator==(const SenseKey&, const SenseKey&) = default;
  };
  struct SenseKeyHash {
    std::size_t operator()(const SenseKey& k) const {
      return (std::size_t{k.meaning} * 0x9e3779b97f4a7c15ull) ^ (std::size_t{k.parts_of_speech} << 20) ^
             k.entry;
    }
  };
  std::vector<std::uint32_t> senses_;  // triples: meaning, parts of speech, entry number
  std::unordered_map<SenseKey, std::uint32_t, SenseKeyHash> sense_ids_;
  std::vector<std::uint32_t> key_strings_;
  std::unordered_map<std::string, std::uint32_t> key_ids_;
  std::vector<std::vector<Record>> key_records_;
  std::size_t entry_count_ = 0;
  std::uint32_t jmdict_entries_ = 0;
};

// The JMdict<N>.json files of a folder in numeric order of N (1, 2, …, 10, not 1, 10, 2).
std::vector<std::filesystem::path> jmdict_files_in_order(const std::filesystem::path& dir);

// Reads the files in order and builds the index. The error names the file and the fault.
Result<std::vector<std::uint8_t>, std::string> build_dictionary_image(
    const std::vector<std::filesystem::path>& files);

}  // namespace yarno::japanese
