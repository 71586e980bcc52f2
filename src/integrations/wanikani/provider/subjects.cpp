/*
 * Turns WaniKani assignment and subject JSON resources into parsed records, joins them into due
 * items and catalogue items, and converts reading groups to and from their stored JSON form. Each
 * parser checks fields in a fixed order and stops at the first refusal, which is always
 * AppError::ProviderUnavailable. Refusal readers write their own diagnostic line, and the other
 * field checks in parse_subject and the time fields of parse_assignment log through log_field. The
 * joins need each assignment's subject already parsed into a SubjectsById map, and the first
 * assignment that cannot be joined fails the whole batch.
 */
#include "integrations/wanikani/provider/subjects.hpp"

#include <fmt/format.h>

#include "integrations/wanikani/provider/values.hpp"

namespace yarno::integrations::wanikani::provider {
namespace {

// A longer meanings or auxiliary_meanings array is refused outright, never truncated.
constexpr std::size_t kMaxMeanings = 64;
constexpr std::size_t kMaxReadings = 64;

// Keeps the meaning of each element whose accepted_answer is true. An element whose flag is
// absent, not a boolean or false is skipped without its meaning being checked. An accepted element
// whose meaning is missing or over 256 scalars refuses the whole array. For example,
// [{meaning:"One",accepted_answer:true},{meaning:"Single",accepted_answer:false}] gives ["One"].
// An array with no accepted element is refused.
Result<std::vector<std::string>> accepted(const Json* value) {
  if (!value || !value->is_array() || value->size() > kMaxMeanings) return AppError::ProviderUnavailable;
  std::vector<std::string> out;
  for (const auto& element : *value) {
    const Json* flag = member(element, "accepted_answer");
    if (!flag || !flag->is_boolean() || !flag->get<bool>()) continue;
    YARNO_TRY_ASSIGN(auto meaning, bounded(member(element, "meaning"), 256));
    out.push_back(std::move(meaning));
  }
  if (out.empty()) return AppError::ProviderUnavailable;
  return out;
}

struct AuxiliaryMeanings {
  std::vector<std::string> whitelist;
  std::vector<std::string> blacklist;
};

// Unlike accepted(), every element must carry a valid meaning and a type of exactly "whitelist" or
// "blacklist", and any other type refuses the whole array. An empty array gives two empty lists,
// while an absent one is refused.
Result<AuxiliaryMeanings> auxiliary_meanings(const Json* value) {
  if (!value || !value->is_array() || value->size() > kMaxMeanings) return AppError::ProviderUnavailable;
  AuxiliaryMeanings out;
  for (const auto& element : *value) {
    YARNO_TRY_ASSIGN(auto meaning, bounded(member(element, "meaning"), 256));
    const Json* type = member(element, "type");
    if (!type || !type->is_string()) return AppError::ProviderUnavailable;
    const auto& text = type->get_ref<const std::string&>();
    if (text == "whitelist") {
      out.whitelist.push_back(std::move(meaning));
    } else if (text == "blacklist") {
      out.blacklist.push_back(std::move(meaning));
    } else {
      return AppError::ProviderUnavailable;
    }
  }
  return out;
}

// Refuses an absent, empty or over-long readings array (above 64). Each element needs a reading of
// at most 128 scalars and a boolean accepted_answer. Only for kanji is the type also required and
// stored, and for other subjects it stays empty.
Result<std::vector<ParsedReading>> parse_readings(const Json* value, std::string_view subject_type) {
  if (!value || !value->is_array() || value->empty() || value->size() > kMaxReadings)
    return AppError::ProviderUnavailable;
  std::vector<ParsedReading> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    ParsedReading reading;
    YARNO_TRY_ASSIGN(reading.reading, bounded(member(element, "reading"), 128));
    const Json* accepted_answer = member(element, "accepted_answer");
    if (!accepted_answer || !accepted_answer->is_boolean()) return AppError::ProviderUnavailable;
    reading.accepted_answer = accepted_answer->get<bool>();
    const Json* primary = member(element, "primary");
    if (!primary || !primary->is_boolean()) return AppError::ProviderUnavailable;
    if (subject_type == "kanji") {
      const Json* type = member(element, "type");
      if (!type || !type->is_string()) return AppError::ProviderUnavailable;
      const auto& text = type->get_ref<const std::string&>();
      if (text != "onyomi" && text != "kunyomi" && text != "nanori") return AppError::ProviderUnavailable;
      reading.type = text;
    }
    out.push_back(std::move(reading));
  }
  return out;
}

// Keeps the accepted readings in their order. A subject with no accepted reading is refused, so
// this list is never empty.
Result<std::vector<std::string>> accepted_readings(const std::vector<ParsedReading>& readings) {
  std::vector<std::string> out;
  for (const auto& reading : readings)
    if (reading.accepted_answer) out.push_back(reading.reading);
  if (out.empty()) return AppError::ProviderUnavailable;
  return out;
}

WaniKaniReadingGroup reading_group(std::string_view category, std::string_view label,
                                   std::vector<std::string> readings) {
  return {std::string(category), std::string(label), std::move(readings)};
}

// A kanji always gets three groups, On'yomi, Kun'yomi and Nanori in that order, even when one is
// empty. For example, A (onyomi) and B (kunyomi) give [onyomi:[A], kunyomi:[B], nanori:[]]. Any
// other type gets one "Reading" group. Both paths keep unaccepted readings too, unlike
// accepted_readings.
ReadingGroups grouped_readings(const std::vector<ParsedReading>& readings, std::string_view subject_type) {
  auto of_type = [&](std::string_view type) {
    std::vector<std::string> out;
    for (const auto& reading : readings)
      if (reading.type == type) out.push_back(reading.reading);
    return out;
  };
  if (subject_type == "kanji")
    return {reading_group("onyomi", "On'yomi", of_type("onyomi")),
            reading_group("kunyomi", "Kun'yomi", of_type("kunyomi")),
            reading_group("nanori", "Nanori", of_type("nanori"))};
  std::vector<std::string> all;
  for (const auto& reading : readings) all.push_back(reading.reading);
  return {reading_group("reading", "Reading", std::move(all))};
}

// Reads one mnemonic or hint and, when asked, its plain text.
Result<Segments> read_mnemonic(const Json& data, std::string_view context, std::string_view field,
                               const DiagnosticSink& sink, std::string* plain = nullptr) {
  // mnemonic_segments_value is given the sink itself, so its result is passed on unwrapped. Only
  // the plain-text conversion goes through log_field, and it runs only after the segments were
  // read.
  YARNO_TRY_ASSIGN(auto segments, mnemonic_segments_value(context, field, member(data, field), sink));
  if (plain) {
    YARNO_TRY_ASSIGN(*plain, log_field(segments_to_plain(segments), sink, "subject", context, field));
  }
  return segments;
}

// Requires the subject to exist and to have the same type as the assignment, so a subject parsed
// as kanji never joins an assignment that says vocabulary. Writes no diagnostic.
Result<const ParsedSubject*> subject_of(const ParsedAssignment& assignment, const SubjectsById& subjects) {
  auto it = subjects.find(assignment.subject_id);
  if (it == subjects.end() || it->second.subject_type != assignment.subject_type)
    return AppError::ProviderUnavailable;
  return &it->second;
}

}  // namespace

// Reads id, data, subject_id, subject_type and srs_stage in that order through Refusal, so the
// first bad field writes its line on stream assignment and ends parsing. Every line after the id
// carries "id=N".
Result<ParsedAssignment> parse_assignment(const Json& resource, const DiagnosticSink& sink) {
  Refusal refuse{sink, "assignment"};
  ParsedAssignment out;
  YARNO_TRY_ASSIGN(out.id, refuse.resource_id(resource));
  const std::string context = fmt::format("id={}", out.id);
  YARNO_TRY_ASSIGN(const Json* data, refuse.data_object(resource, context));
  YARNO_TRY_ASSIGN(out.subject_id, refuse.unsigned_member(*data, context, "subject_id"));
  YARNO_TRY_ASSIGN(out.subject_type, refuse.subject_type_member(*data, context));
  YARNO_TRY_ASSIGN(auto stage, refuse.unsigned_member(*data, context, "srs_stage"));
  // Checked before the narrowing cast, so the cast cannot wrap. Stages above 9 get the same
  // kind=number wording as a value of the wrong kind.
  if (stage > 9) return refuse(fmt::format("{} field=srs_stage kind=number", context));
  out.srs_stage = static_cast<std::uint8_t>(stage);

  // Each time may be absent or null, which gives no value. A present value that is not valid RFC
  // 3339 refuses the assignment and logs "id=N field=<name>".
  const std::pair<const char*, std::optional<std::string>*> times[] = {
      {"available_at", &out.available_at}, {"unlocked_at", &out.unlocked_at}, {"started_at", &out.started_at},
      {"passed_at", &out.passed_at},       {"burned_at", &out.burned_at},
  };
  for (const auto& [field, target] : times) {
    YARNO_TRY_ASSIGN(*target, log_field(optional_date(member(*data, field)), sink, "assignment", context, field));
  }
  return out;
}

// The object field gives the subject type, and the type decides which data fields are required.
// Radicals need characters or an image. Kanji and vocabulary need readings and reading mnemonics.
// Vocabulary and kana_vocabulary need parts of speech and audio.
Result<ParsedSubject> parse_subject(const Json& resource, const DiagnosticSink& sink) {
  Refusal refuse{sink, "subject"};
  ParsedSubject out;
  YARNO_TRY_ASSIGN(out.id, refuse.resource_id(resource));

  const Json* object = member(resource, "object");
  if (!object || !object->is_string()) return refuse(fmt::format("id={} object field kind={}", out.id, kind_name(object)));
  if (!is_subject_type(object->get_ref<const std::string&>()))
    return refuse(fmt::format("id={} field=object unsupported kind=string", out.id));
  out.subject_type = object->get<std::string>();
  const std::string context = fmt::format("id={} type={}", out.id, out.subject_type);
  // The name given here may differ from the JSON key, as with characters_or_slug. Any refusal is
  // logged as "id=N type=T field=<name>".
  auto field = [&](auto result, std::string_view name) {
    return log_field(std::move(result), sink, "subject", context, name);
  };

  YARNO_TRY_ASSIGN(const Json* data, refuse.data_object(resource, context));

  const Json* characters = member(*data, "characters");
  const bool radical = out.subject_type == "radical";
  // Only a radical may lack characters. A radical whose characters is present but not a string
  // takes the else branch and is refused by bounded.
  if (radical && (!characters || characters->is_null())) {
    // A radical drawn only as an image. Its slug is its meaning in lower case, so it never
    // stands in for the characters: the prompt would show the answer.
    YARNO_TRY_ASSIGN(out.character_image,
                     field(preferred_character_image(member(*data, "character_images")), "character_images"));
  } else {
    // The slug of a kanji or a word is its characters.
    if (!radical && (!characters || !characters->is_string())) {
      // When slug is also unusable, characters becomes nullptr and bounded refuses it.
      const Json* slug = member(*data, "slug");
      characters = slug && slug->is_string() ? slug : nullptr;
    }
    YARNO_TRY_ASSIGN(out.characters, field(bounded(characters, 128), "characters_or_slug"));
  }
  YARNO_TRY_ASSIGN(out.meanings, field(accepted(member(*data, "meanings")), "meanings"));
  YARNO_TRY_ASSIGN(auto auxiliary, field(auxiliary_meanings(member(*data, "auxiliary_meanings")), "auxiliary_meanings"));
  out.auxiliary_whitelist = std::move(auxiliary.whitelist);
  out.auxiliary_blacklist = std::move(auxiliary.blacklist);

  // Read through Refusal, so its line names the kind of a bad value. Zero and values above 60 are
  // refused after the read.
  YARNO_TRY_ASSIGN(auto level, refuse.unsigned_member(*data, context, "level"));
  if (level < 1 || level > 60) return refuse(fmt::format("{} field=level kind=number", context));
  out.level = static_cast<std::uint8_t>(level);

  YARNO_TRY_ASSIGN(out.meaning_mnemonic_segments,
                   read_mnemonic(*data, context, "meaning_mnemonic", sink, &out.meaning_mnemonic));
  YARNO_TRY_ASSIGN(out.meaning_hint_segments, read_mnemonic(*data, context, "meaning_hint", sink));

  // kana_vocabulary is vocabulary-like but has no readings. It gets parts of speech and audio,
  // while requires_reading stays false and reading_mnemonic stays empty. Radicals get neither
  // block.
  const bool vocabulary_like = out.subject_type == "vocabulary" || out.subject_type == "kana_vocabulary";
  const bool has_readings = out.subject_type == "kanji" || out.subject_type == "vocabulary";
  if (vocabulary_like) {
    YARNO_TRY_ASSIGN(out.parts_of_speech, field(bounded_strings(member(*data, "parts_of_speech")), "parts_of_speech"));
  }
  if (has_readings) {
    YARNO_TRY_ASSIGN(auto readings, field(parse_readings(member(*data, "readings"), out.subject_type), "readings"));
    YARNO_TRY_ASSIGN(out.accepted_readings, field(accepted_readings(readings), "accepted_readings"));
    out.reading_groups = grouped_readings(readings, out.subject_type);
    // read_mnemonic fills a plain string, while reading_mnemonic is optional, so the text is moved
    // in after the call.
    std::string plain;
    YARNO_TRY_ASSIGN(out.reading_mnemonic_segments, read_mnemonic(*data, context, "reading_mnemonic", sink, &plain));
    out.reading_mnemonic = std::move(plain);
    YARNO_TRY_ASSIGN(out.reading_hint_segments, read_mnemonic(*data, context, "reading_hint", sink));
    out.requires_reading = true;
  }
  if (vocabulary_like) {
    YARNO_TRY_ASSIGN(out.pronunciation_audio,
                     field(preferred_pronunciation_audio(member(*data, "pronunciation_audios")), "pronunciation_audios"));
  }
  return out;
}

// Builds one item per assignment, in input order, copying the subject's fields into each one.
Result<std::vector<OfficialItem>> build_due_items(const std::vector<ParsedAssignment>& assignments,
                                                  const SubjectsById& subjects) {
  std::vector<OfficialItem> out;
  out.reserve(assignments.size());
  for (const auto& assignment : assignments) {
    YARNO_TRY_ASSIGN(const ParsedSubject* subject, subject_of(assignment, subjects));
    if (!assignment.available_at) return AppError::ProviderUnavailable;
    out.push_back(OfficialItem{
        .assignment_id = assignment.id,
        .subject_id = assignment.subject_id,
        .subject_type = subject->subject_type,
        .characters = subject->characters,
        .meanings = subject->meanings,
        .auxiliary_whitelist = subject->auxiliary_whitelist,
        .auxiliary_blacklist = subject->auxiliary_blacklist,
        .level = subject->level,
        .parts_of_speech = subject->parts_of_speech,
        .meaning_mnemonic = subject->meaning_mnemonic,
        .reading_mnemonic = subject->reading_mnemonic,
        .meaning_mnemonic_segments = subject->meaning_mnemonic_segments,
        .meaning_hint_segments = subject->meaning_hint_segments,
        .reading_mnemonic_segments = subject->reading_mnemonic_segments,
        .reading_hint_segments = subject->reading_hint_segments,
        .readings = subject->accepted_readings,
        .reading_groups = subject->reading_groups,
        .pronunciation_audio = subject->pronunciation_audio,
        .character_image = subject->character_image,
        .available_at = *assignment.available_at,
        .requires_reading = subject->requires_reading,
    });
  }
  return out;
}

// The same join, but it carries the SRS stage and all five times as they are, and none of them is
// required.
Result<std::vector<WaniKaniCatalogItem>> build_catalog_items(const std::vector<ParsedAssignment>& assignments,
                                                             const SubjectsById& subjects) {
  std::vector<WaniKaniCatalogItem> out;
  out.reserve(assignments.size());
  for (const auto& assignment : assignments) {
    YARNO_TRY_ASSIGN(const ParsedSubject* subject, subject_of(assignment, subjects));
    out.push_back(WaniKaniCatalogItem{
        .assignment_id = assignment.id,
        .subject_id = assignment.subject_id,
        .subject_type = subject->subject_type,
        .characters = subject->characters,
        .meanings = subject->meanings,
        .readings = subject->accepted_readings,
        .srs_stage = assignment.srs_stage,
        .available_at = assignment.available_at,
        .unlocked_at = assignment.unlocked_at,
        .started_at = assignment.started_at,
        .passed_at = assignment.passed_at,
        .burned_at = assignment.burned_at,
    });
  }
  return out;
}

Json reading_groups_json(const ReadingGroups& groups) {
  Json out = Json::array();
  for (const auto& group : groups) {
    Json item = Json::object();
    item["category"] = group.category;
    item["label"] = group.label;
    item["readings"] = group.readings;
    out.push_back(std::move(item));
  }
  return out;
}

// The reverse of reading_groups_json. Text that fails strict parsing or is not an array is
// refused. Each element, objects only since member gives nullptr otherwise, needs a string
// category and label and an array of strings. One bad element refuses the whole list. The category
// values are not checked, and an empty array gives no groups.
Result<ReadingGroups> read_reading_groups(std::string_view stored) {
  auto value = json::parse_strict(stored);
  if (!value.ok() || !value->is_array()) return AppError::ProviderUnavailable;
  ReadingGroups out;
  for (const auto& item : *value) {
    const Json* category = member(item, "category");
    const Json* label = member(item, "label");
    const Json* readings = member(item, "readings");
    if (!category || !label || !readings || !category->is_string() || !label->is_string() || !readings->is_array())
      return AppError::ProviderUnavailable;
    WaniKaniReadingGroup group{category->get<std::string>(), label->get<std::string>(), {}};
    for (const auto& reading : *readings) {
      if (!reading.is_string()) return AppError::ProviderUnavailable;
      group.readings.push_back(reading.get<std::string>());
    }
    out.push_back(std::move(group));
  }
  return out;
}

}  // namespace yarno::integrations::wanikani::provider
