#include "app/card_records.hpp"

namespace yarno::app {

namespace {

constexpr std::size_t kCardFieldCount = 5;

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json strings(const std::vector<std::string>& values) {
  Json list = Json::array();
  for (const std::string& value : values) list.push_back(value);
  return list;
}

// Opens a card record; the array form must hold exactly the five fields.
Result<json::RecordReader, std::string> open_card_record(const Json& value) {
  if (value.is_array() && value.size() != kCardFieldCount)
    return fail("invalid length " + std::to_string(value.size()) + ", expected 5 elements");
  return json::RecordReader::open(value, {"prompt", "reading", "answer", "contextSentence", "deckUid"});
}

Json source_json(const database::NativeCardSourcePresentation& source) {
  Json out = Json::object();
  out["episodeId"] = source.episode_id;
  out["episodeTitle"] = source.episode_title;
  out["cueStartMs"] = source.cue_start_ms;
  out["cueEndMs"] = or_null(source.cue_end_ms);
  return out;
}

Json item_json(const database::BrowseItemPresentation& item) {
  Json out = Json::object();
  out["id"] = item.id;
  out["source"] = item.source == database::BrowseSource::YarnoCard ? "yarnoCard" : "wanikani";
  out["kind"] = item.kind;
  out["characters"] = item.characters;
  out["readings"] = strings(item.readings);
  out["meanings"] = strings(item.meanings);
  out["knowledge"] = item.knowledge;
  out["srsStage"] = or_null(item.srs_stage);
  out["level"] = or_null(item.level);
  out["partsOfSpeech"] = strings(item.parts_of_speech);
  out["createdAt"] = or_null(item.created_at);
  out["dueAt"] = or_null(item.due_at);
  out["lastReviewedAt"] = or_null(item.last_reviewed_at);
  out["contextSentence"] = or_null(item.context_sentence);
  out["contextTranslation"] = or_null(item.context_translation);
  out["deckId"] = or_null(item.deck_id);
  out["deckName"] = or_null(item.deck_name);
  out["cardSource"] = item.card_source ? source_json(*item.card_source) : Json(nullptr);
  out["audioAttachmentId"] = or_null(item.audio_attachment_id);
  out["imageAttachmentId"] = or_null(item.image_attachment_id);
  out["imageAttachmentAlt"] = or_null(item.image_attachment_alt);
  out["availableAt"] = or_null(item.available_at);
  out["passedAt"] = or_null(item.passed_at);
  out["burnedAt"] = or_null(item.burned_at);
  out["syncedAt"] = or_null(item.synced_at);
  return out;
}

}  // namespace

Result<database::NativeCardInput, std::string> read_native_card_input(const Json& value) {
  YARNO_TRY_ASSIGN(json::RecordReader record, open_card_record(value));
  database::NativeCardInput card;
  YARNO_TRY_ASSIGN(card.prompt, record.string(0));
  YARNO_TRY_ASSIGN(card.reading, record.string(1));
  YARNO_TRY_ASSIGN(card.answer, record.string(2));
  YARNO_TRY_ASSIGN(card.context_sentence, record.opt_string(3));
  YARNO_TRY_ASSIGN(card.deck_uid, record.opt_string(4));
  return card;
}

Result<std::vector<database::NativeCardInput>, std::string> read_native_card_inputs(const Json& value) {
  return json::read_list<database::NativeCardInput>(value, database::kMaxNativeCardsPerBatch + 1,
                                                    read_native_card_input);
}

Result<database::NativeCardUpdateInput, std::string> read_native_card_update_input(const Json& value) {
  YARNO_TRY_ASSIGN(json::RecordReader record, open_card_record(value));
  database::NativeCardUpdateInput card;
  YARNO_TRY_ASSIGN(card.prompt, record.string(0));
  YARNO_TRY_ASSIGN(card.reading, record.string(1));
  YARNO_TRY_ASSIGN(card.answer, record.string(2));
  YARNO_TRY_ASSIGN(card.context_sentence, record.opt_string(3));
  YARNO_TRY_ASSIGN(card.deck_uid, record.string(4));
  return card;
}

Result<domain::NativeRating, std::string> read_native_rating(const Json& value) {
  if (!value.is_string()) return fail(std::string("invalid type: expected one of again, hard, good, easy"));
  auto rating = domain::parse_native_rating(value.get_ref<const std::string&>());
  if (!rating) return fail("unknown variant `" + value.get<std::string>() + "`, expected one of again, hard, good, easy");
  return *rating;
}

Json native_decks_json(const std::vector<database::NativeDeckPresentation>& decks) {
  Json list = Json::array();
  for (const auto& deck : decks) {
    Json out = Json::object();
    out["id"] = deck.id;
    out["name"] = deck.name;
    out["cardCount"] = deck.card_count;
    out["isDefault"] = deck.is_default;
    list.push_back(std::move(out));
  }
  return list;
}

Json browse_catalog_json(const database::BrowseCatalogPresentation& catalog) {
  Json items = Json::array();
  for (const auto& item : catalog.items) items.push_back(item_json(item));
  Json out = Json::object();
  out["items"] = std::move(items);
  out["total"] = catalog.total;
  out["known"] = catalog.known;
  out["limited"] = catalog.limited;
  out["decks"] = native_decks_json(catalog.decks);
  return out;
}

Json native_review_prompt_json(const std::optional<database::NativeReviewPrompt>& prompt) {
  if (!prompt) return nullptr;
  Json out = Json::object();
  out["attemptId"] = prompt->attempt_id;
  out["owner"] = domain::scheduling_owner_json(domain::SchedulingOwner::NativeFsrs);
  out["sourceLabel"] = "Yarno card \u00b7 FSRS";
  out["characters"] = prompt->characters;
  out["contextSentence"] = or_null(prompt->context_sentence);
  out["contextTranslation"] = or_null(prompt->context_translation);
  out["acceptedAnswer"] = prompt->accepted_answer;
  out["acceptedReading"] = prompt->accepted_reading;
  out["question"] = "recall";
  out["remaining"] = prompt->remaining;
  out["audioAttachmentId"] = or_null(prompt->audio_attachment_id);
  out["imageAttachmentId"] = or_null(prompt->image_attachment_id);
  out["imageAttachmentAlt"] = or_null(prompt->image_attachment_alt);
  out["imageAttachmentSide"] = or_null(prompt->image_attachment_side);
  return out;
}

Json answer_receipt_json(const database::AnswerReceipt& receipt) {
  Json out = Json::object();
  out["correct"] = receipt.correct;
  out["acceptedAnswer"] = receipt.accepted_answer;
  out["message"] = receipt.message;
  out["synced"] = receipt.synced;
  return out;
}

Json import_receipt_json(const database::ImportReceipt& receipt) {
  Json out = Json::object();
  out["imported"] = receipt.imported;
  out["activityId"] = receipt.activity_id;
  return out;
}

}  // namespace yarno::app
