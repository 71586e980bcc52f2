#pragma once
// The binary dictionary index: written once at build time from JMdict and read in place.
//
// Layout (all integers little-endian u32):
//   header   kHeaderWords words: magic (2 words), version, then the counts and section
//            offsets named by HeaderField, then the total size
//   senses   sense_count records {meaning string, parts-of-speech string, entry number}; the
//            entry number tells the JMdict entry a sense belongs to (its place in the data
//            set), so that the senses of one entry can be told from homographs
//   entries  entry_count records {expression string, reading string, sense | common bit}
//   keys     key_count + 1 records {key string, first entry}; a key's entries run up to the
//            next record's first entry (the last record is a sentinel)
//   slots    slot_count records (a power of two) {key hash, key index + 1}, the index 0
//            for an empty slot; open addressing by hash_key with linear probing, so a probe
//            compares key texts only when the hashes agree
//   strings  each string is a LEB128 length followed by its UTF-8 bytes; a string
//            reference is its byte offset here. A parts-of-speech string holds one byte per
//            part of speech (the code of part_of_speech.hpp).

#include <cstdint>
#include <string_view>

namespace yarno::japanese::image {

inline constexpr std::uint32_t kMagic0 = 0x444d4a59;  // "YJMD"
inline constexpr std::uint32_t kMagic1 = 0x31584449;  // "IDX1"
inline constexpr std::uint32_t kVersion = 3;
inline constexpr std::uint32_t kCommonBit = 0x80000000u;

enum HeaderField : std::uint32_t {
  kFieldMagic0,
  kFieldMagic1,
  kFieldVersion,
  kFieldSenseCount,
  kFieldEntryCount,
  kFieldKeyCount,
  kFieldSlotCount,
  kFieldSensesOffset,
  kFieldEntriesOffset,
  kFieldKeysOffset,
  kFieldSlotsOffset,
  kFieldStringsOffset,
  kFieldTotalSize,
  kHeaderWords,
};

inline constexpr std::uint32_t kSenseWords = 3;
inline constexpr std::uint32_t kEntryWords = 3;
inline constexpr std::uint32_t kKeyWords = 2;
inline constexpr std::uint32_t kSlotWords = 2;

// FNV-1a over the key's bytes.
constexpr std::uint32_t hash_key(std::string_view key) {
  std::uint32_t h = 2166136261u;
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

}  // namespace yarno::japanese::image
