/*
 * Turns the official review records into the JSON objects the front end reads, and reads the
 * `settings` argument back strictly. Each writer builds a fresh object and sets its keys one at a
 * time. Optional members become null, either through optional_json or through an explicit check.
 * The prompt and receipt writers nest the settings, image and help writers. The settings reader
 * accepts an object or a three-element array and checks the fields in kSettingsKeys order,
 * stopping at the first bad one and prefixing its reason with that field's key.
 */
#include "app/official_review_json.hpp"

#include <array>

#include "domain/fsrs_parameters.hpp"

namespace yarno::app {

namespace {

namespace provider = integrations::wanikani::provider;

// Key names in the order the reader checks them. Index i also picks the element of the array form
// and names the field in error texts, so reordering this array changes both.
constexpr std::array<const char*, 3> kSettingsKeys = {"batchSize", "ordering", "pronunciationAudioEnabled"};

// Copies each string, in order, into a JSON array; an empty vector gives [].
Json text_list(const std::vector<std::string>& values) {
  Json out = Json::array();
  for (const auto& value : values) out.push_back(value);
  return out;
}

// null, or the image as the record the recordings travel in: {"contentType","base64"}.
Json character_image_json(const std::optional<database::OfficialCharacterImage>& image) {
  // A missing image gives null rather than an empty record. A present one goes through the
  // pronunciation recording's encoder, using its content type and bytes.
  if (!image) return Json(nullptr);
  return integrations::wanikani::commands::pronunciation_audio_json(image->content_type, image->bytes);
}

// Null for an empty optional; otherwise the contained value converted by Json's constructor.
template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// There are two failure reasons: the value is not a string (json::as_string's own reason), or the
// string matches no stored text. For example, "random" gives unknown variant `random` followed by
// the expected list.
Result<database::OfficialReviewOrdering, std::string> read_ordering(const Json& value) {
  auto text = json::as_string(value);
  if (!text.ok()) return fail(std::move(text).error());
  auto ordering = database::from_stored_text<database::OfficialReviewOrdering>(*text);
  if (!ordering)
    return fail("unknown variant `" + *text + "`, expected one of `available`, `shuffled`, `subjectType`");
  return *ordering;
}

}  // namespace

Json sync_receipt_json(const database::SyncReceipt& receipt) {
  Json out = Json::object();
  out["imported"] = receipt.imported;
  out["syncedAt"] = receipt.synced_at;
  return out;
}

Json official_review_settings_json(const database::OfficialReviewSettings& settings) {
  Json out = Json::object();
  out["batchSize"] = settings.batch_size;
  out["ordering"] = database::stored_text(settings.ordering);
  out["pronunciationAudioEnabled"] = settings.pronunciation_audio_enabled;
  return out;
}

// First collects a pointer to each of the three values from either form, then decodes them in key
// order. For example, [20, "shuffled", true] and the matching object give the same settings. The
// pointers point into `value`, which outlives this call.
Result<database::OfficialReviewSettings, std::string> read_official_review_settings(const Json& value) {
  std::array<const Json*, 3> fields{};
  if (value.is_array()) {
    // An array of any other length is refused before any element is read; for example, [20,
    // "available"] gives invalid length 2, expected 3 elements.
    if (value.size() != fields.size())
      return fail("invalid length " + std::to_string(value.size()) + ", expected 3 elements");
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = &value[i];
  } else if (value.is_object()) {
    // Extra keys are never looked at. A missing key ends the loop, so only the first absent one in
    // key order is named.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto found = value.find(kSettingsKeys[i]);
      if (found == value.end()) return fail(std::string("missing field `") + kSettingsKeys[i] + "`");
      fields[i] = &*found;
    }
  } else {
    // Strings, numbers, booleans and null all end here.
    return fail(std::string("invalid type: expected a map or a sequence"));
  }
  // The key name is used even for the array form, e.g. field `ordering`: unknown variant `random`,
  // expected one of ...
  auto field_error = [](std::size_t i, const std::string& reason) {
    return std::string("field `") + kSettingsKeys[i] + "`: " + reason;
  };
  database::OfficialReviewSettings settings;
  // No range check happens here: 0 or 500 decode, and only the store refuses them.
  auto batch = json::as_u32(*fields[0]);
  if (!batch.ok()) return fail(field_error(0, batch.error()));
  auto ordering = read_ordering(*fields[1]);
  if (!ordering.ok()) return fail(field_error(1, ordering.error()));
  auto audio = json::as_bool(*fields[2]);
  if (!audio.ok()) return fail(field_error(2, audio.error()));
  return database::OfficialReviewSettings{*batch, *ordering, *audio};
}

Json review_prompt_json(const database::ReviewPrompt& prompt) {
  Json out = Json::object();
  out["attemptId"] = prompt.attempt_id;
  // Owner and source label are fixed values, so every prompt written here is marked as scheduled
  // by WaniKani.
  out["owner"] = domain::scheduling_owner_json(domain::SchedulingOwner::Wanikani);
  out["sourceLabel"] = database::kOfficialSourceLabel;
  out["characters"] = prompt.characters;
  out["characterImage"] = character_image_json(prompt.character_image);
  out["subjectType"] = optional_json(prompt.subject_type);
  out["question"] = prompt.question;
  out["remaining"] = prompt.remaining;
  out["batchPrompts"] = optional_json(prompt.batch_prompts);
  out["batchPromptsComplete"] = optional_json(prompt.batch_prompts_complete);
  // The ordering goes through its stored text rather than optional_json, so the front end gets the
  // same text the settings use.
  out["ordering"] = prompt.ordering ? Json(database::stored_text(*prompt.ordering)) : Json(nullptr);
  out["sessionSettings"] =
      prompt.session_settings ? official_review_settings_json(*prompt.session_settings) : Json(nullptr);
  return out;
}

Json incorrect_help_json(const database::IncorrectHelp& help) {
  Json out = Json::object();
  out["level"] = help.level;
  out["subjectType"] = help.subject_type;
  out["question"] = help.question;
  out["partsOfSpeech"] = text_list(help.parts_of_speech);
  out["meanings"] = text_list(help.meanings);
  out["readingGroups"] = provider::reading_groups_json(help.reading_groups);
  out["mnemonic"] = provider::segments_json(help.mnemonic);
  out["hint"] = provider::segments_json(help.hint);
  out["characterImage"] = character_image_json(help.character_image);
  return out;
}

Json official_answer_receipt_json(const integrations::wanikani::commands::OfficialAnswerReceipt& receipt) {
  Json out = Json::object();
  out["correct"] = receipt.correct;
  out["acceptedAnswer"] = receipt.accepted_answer;
  out["message"] = receipt.message;
  out["synced"] = receipt.synced;
  // A receipt without a next prompt or without help writes null for that key.
  out["nextPrompt"] = receipt.next_prompt ? review_prompt_json(*receipt.next_prompt) : Json(nullptr);
  out["submitted"] = receipt.submitted;
  out["incorrectHelp"] = receipt.incorrect_help ? incorrect_help_json(*receipt.incorrect_help) : Json(nullptr);
  return out;
}

}  // namespace yarno::app
