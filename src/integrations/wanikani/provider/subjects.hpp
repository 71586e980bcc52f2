#pragma once
// Strict parsing of WaniKani assignment and subject resources, and the joins of an
// assignment with its subject into due items and catalogue items. A refused resource is
// "provider unavailable" and writes one diagnostic line (stream "assignment" or "subject").
//
// Times are kept in the one UTC text form of stored times (see bounded_date), so that the
// store can compare them with its own times as text.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/diagnostics.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "integrations/wanikani/provider/character_image.hpp"
#include "integrations/wanikani/provider/markup.hpp"
#include "integrations/wanikani/provider/pronunciation.hpp"

namespace yarno::integrations::wanikani::provider {

struct ParsedAssignment {
  std::uint64_t id = 0;
  std::uint64_t subject_id = 0;
  std::string subject_type;
  std::uint8_t srs_stage = 0;  // 0..9
  std::optional<std::string> available_at;
  std::optional<std::string> unlocked_at;
  std::optional<std::string> started_at;
  std::optional<std::string> passed_at;
  std::optional<std::string> burned_at;
};

struct ParsedReading {
  std::string reading;
  std::optional<std::string> type;  // kanji only: "onyomi", "kunyomi" or "nanori"
  bool accepted_answer = false;
};

struct WaniKaniReadingGroup {
  std::string category;  // "onyomi", "kunyomi", "nanori" or "reading"
  std::string label;     // "On'yomi", "Kun'yomi", "Nanori" or "Reading"
  std::vector<std::string> readings;

  friend bool operator==(const WaniKaniReadingGroup&, const WaniKaniReadingGroup&) = default;
};
using ReadingGroups = std::vector<WaniKaniReadingGroup>;

struct ParsedSubject {
  std::uint64_t id = 0;
  std::string subject_type;
  std::string characters;  // empty for a radical drawn only as an image
  std::optional<CharacterImage> character_image;  // only for such a radical
  std::vector<std::string> meanings;
  std::vector<std::string> auxiliary_whitelist;
  std::vector<std::string> auxiliary_blacklist;
  std::uint8_t level = 0;  // 1..60
  std::string meaning_mnemonic;
  Segments meaning_mnemonic_segments;
  Segments meaning_hint_segments;
  std::vector<std::string> parts_of_speech;
  std::vector<std::string> accepted_readings;
  ReadingGroups reading_groups;
  std::optional<std::string> reading_mnemonic;
  Segments reading_mnemonic_segments;
  Segments reading_hint_segments;
  std::optional<PronunciationAudio> pronunciation_audio;
  bool requires_reading = false;
};

// One due assignment with its subject.
struct OfficialItem {
  std::uint64_t assignment_id = 0;
  std::uint64_t subject_id = 0;
  std::string subject_type;
  std::string characters;
  std::vector<std::string> meanings;
  std::vector<std::string> auxiliary_whitelist;
  std::vector<std::string> auxiliary_blacklist;
  std::uint8_t level = 0;
  std::vector<std::string> parts_of_speech;
  std::string meaning_mnemonic;
  std::optional<std::string> reading_mnemonic;
  Segments meaning_mnemonic_segments;
  Segments meaning_hint_segments;
  Segments reading_mnemonic_segments;
  Segments reading_hint_segments;
  std::vector<std::string> readings;  // the accepted readings
  ReadingGroups reading_groups;
  std::optional<PronunciationAudio> pronunciation_audio;
  std::optional<CharacterImage> character_image;
  std::string available_at;
  bool requires_reading = false;
};

// One catalogue assignment with its subject.
struct WaniKaniCatalogItem {
  std::uint64_t assignment_id = 0;
  std::uint64_t subject_id = 0;
  std::string subject_type;
  std::string characters;
  std::vector<std::string> meanings;
  std::vector<std::string> readings;  // the accepted readings
  std::uint8_t srs_stage = 0;
  std::optional<std::string> available_at;
  std::optional<std::string> unlocked_at;
  std::optional<std::string> started_at;
  std::optional<std::string> passed_at;
  std::optional<std::string> burned_at;
};

using SubjectsById = std::unordered_map<std::uint64_t, ParsedSubject>;

Result<ParsedAssignment> parse_assignment(const Json& resource, const DiagnosticSink& sink = standard_error_sink());
Result<ParsedSubject> parse_subject(const Json& resource, const DiagnosticSink& sink = standard_error_sink());

// Joins each assignment, in order, with its subject: the subject must be there and of the
// assignment's type, and a due item needs `available_at`. Anything else is "provider
// unavailable", without a diagnostic line.
Result<std::vector<OfficialItem>> build_due_items(const std::vector<ParsedAssignment>& assignments,
                                                  const SubjectsById& subjects);
Result<std::vector<WaniKaniCatalogItem>> build_catalog_items(const std::vector<ParsedAssignment>& assignments,
                                                             const SubjectsById& subjects);

// [{"category":..,"label":..,"readings":[..]},...] as stored and sent to the front end.
Json reading_groups_json(const ReadingGroups& groups);
// Reads a stored list back: each element an object with all three keys (others ignored).
Result<ReadingGroups> read_reading_groups(std::string_view stored);

}  // namespace yarno::integrations::wanikani::provider
