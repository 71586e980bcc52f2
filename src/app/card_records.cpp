/*
 * Turns front-end JSON into card inputs and ratings, and turns store records back into JSON. The
 * card readers open a record through open_card_record, which accepts an object or a five-element
 * array. They then pull each field by its index in the name list, and the first field that fails
 * ends the read with its message. The writers build objects whose members keep the order in which
 * they were added. Browse items go through ObjectBuilder, which moves each text in, while the
 * smaller answers are filled key by key.
 */
#include "app/card_records.hpp"

namespace yarno::app {

namespace {

constexpr std::size_t kCardFieldCount = 5;

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Opens a card record; the array form must hold exactly the five fields.
Result<json::RecordReader, std::string> open_card_record(const Json& value) {
  // Only the array form is counted here. For example, an array of 4 values answers "invalid length
  // 4, expected 5 elements".
  if (value.is_array() && value.size() != kCardFieldCount)
    return fail("invalid length " + std::to_string(value.size()) + ", expected 5 elements");
  // The order of these names is the array's order: index 0 is prompt and index 4 is deckUid, the
  // indexes the readers below pass.
  return json::RecordReader::open(value, {"prompt", "reading", "answer", "contextSentence", "deckUid"});
}

// Builds an object by appending members in order: no look-ups, one allocation for the members.
class ObjectBuilder {
 public:
  // Starts as an empty object and reserves room for `members`, so every add appends without
  // reallocating as long as the count is right.
  explicit ObjectBuilder(std::size_t members) : object_(Json::value_t::object) {
    object_.get_ref<Json::object_t&>().reserve(members);
  }
  template <class V>
  ObjectBuilder& add(const char* key, V&& value) {
    // Appends without looking for an existing key, so each key must be added once; a key added
    // twice would appear twice.
    object_.get_ref<Json::object_t&>().emplace_back(key, Json(std::forward<V>(value)));
    return *this;
  }
  // Moves the object out, leaving the builder empty; every chain below ends with this call.
  Json take() { return std::move(object_); }

 private:
  Json object_;
};

// The moving twin of the or_null above. item_json passes moved optionals, so their texts move into
// the JSON; a const optional, as in native_review_prompt_json, still picks the copying overload.
template <class T>
Json or_null(std::optional<T>&& value) {
  return value ? Json(std::move(*value)) : Json(nullptr);
}

// Each string is moved into a reserved array; an empty vector gives [] rather than null.
Json strings(std::vector<std::string>&& values) {
  Json list(Json::value_t::array);
  auto& array = list.get_ref<Json::array_t&>();
  array.reserve(values.size());
  for (std::string& value : values) array.emplace_back(std::move(value));
  return list;
}

Json source_json(database::NativeCardSourcePresentation&& source) {
  // The reserve of 4 matches the four adds. cueEndMs becomes null when absent, while cueStartMs is
  // always written.
  return ObjectBuilder(4)
      .add("episodeId", std::move(source.episode_id))
      .add("episodeTitle", std::move(source.episode_title))
      .add("cueStartMs", source.cue_start_ms)
      .add("cueEndMs", or_null(std::move(source.cue_end_ms)))
      .take();
}

Json item_json(database::BrowseItemPresentation&& item) {
  // The reserve of 25 matches the 25 adds below, so a new field needs both. source is "yarnoCard"
  // for YarnoCard and "wanikani" for any other value, and cardSource is null unless the item has a
  // card source.
  return ObjectBuilder(25)
      .add("id", std::move(item.id))
      .add("source", item.source == database::BrowseSource::YarnoCard ? "yarnoCard" : "wanikani")
      .add("kind", std::move(item.kind))
      .add("characters", std::move(item.characters))
      .add("readings", strings(std::move(item.readings)))
      .add("meanings", strings(std::move(item.meanings)))
      .add("knowledge", std::move(item.knowledge))
      .add("srsStage", or_null(std::move(item.srs_stage)))
      .add("level", or_null(std::move(item.level)))
      .add("partsOfSpeech", strings(std::move(item.parts_of_speech)))
      .add("createdAt", or_null(std::move(item.created_at)))
      .add("dueAt", or_null(std::move(item.due_at)))
      .add("lastReviewedAt", or_null(std::move(item.last_reviewed_at)))
      .add("contextSentence", or_null(std::move(item.context_sentence)))
      .add("contextTranslation", or_null(std::move(item.context_translation)))
      .add("deckId", or_null(std::move(item.deck_id)))
      .add("deckName", or_null(std::move(item.deck_name)))
      .add("cardSource", item.card_source ? source_json(std::move(*item.card_source)) : Json(nullptr))
      .add("audioAttachmentId", or_null(std::move(item.audio_attachment_id)))
      .add("imageAttachmentId", or_null(std::move(item.image_attachment_id)))
      .add("imageAttachmentAlt", or_null(std::move(item.image_attachment_alt)))
      .add("availableAt", or_null(std::move(item.available_at)))
      .add("passedAt", or_null(std::move(item.passed_at)))
      .add("burnedAt", or_null(std::move(item.burned_at)))
      .add("syncedAt", or_null(std::move(item.synced_at)))
      .take();
}

}  // namespace

Result<database::NativeCardInput, std::string> read_native_card_input(const Json& value) {
  YARNO_TRY_ASSIGN(json::RecordReader record, open_card_record(value));
  database::NativeCardInput card;
  YARNO_TRY_ASSIGN(card.prompt, record.string(0));
  YARNO_TRY_ASSIGN(card.reading, record.string(1));
  YARNO_TRY_ASSIGN(card.answer, record.string(2));
  // contextSentence and deckUid go through opt_string here, while the update reader requires
  // deckUid as a string.
  YARNO_TRY_ASSIGN(card.context_sentence, record.opt_string(3));
  YARNO_TRY_ASSIGN(card.deck_uid, record.opt_string(4));
  return card;
}

Result<std::vector<database::NativeCardInput>, std::string> read_native_card_inputs(const Json& value) {
  // The cap is one more than the store's batch limit, so a batch just over the limit is still read
  // and then refused by the store.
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
  // The type is checked first, so a number or null never reaches the parser.
  if (!value.is_string()) return fail(std::string("invalid type: expected one of again, hard, good, easy"));
  auto rating = domain::parse_native_rating(value.get_ref<const std::string&>());
  // The message quotes the refused text; for example "meh" answers "unknown variant `meh`,
  // expected one of again, hard, good, easy".
  if (!rating) return fail("unknown variant `" + value.get<std::string>() + "`, expected one of again, hard, good, easy");
  return *rating;
}

// Four keys per deck in a fixed order; no decks gives [].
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

// The catalogue is taken by value so each item can be moved into item_json; total, known, limited
// and the decks are copied as given.
Json browse_catalog_json(database::BrowseCatalogPresentation catalog) {
  Json items(Json::value_t::array);
  auto& array = items.get_ref<Json::array_t&>();
  array.reserve(catalog.items.size());
  for (auto& item : catalog.items) array.push_back(item_json(std::move(item)));
  Json out = Json::object();
  out["items"] = std::move(items);
  out["total"] = catalog.total;
  out["known"] = catalog.known;
  out["limited"] = catalog.limited;
  out["decks"] = native_decks_json(catalog.decks);
  return out;
}

Json native_review_prompt_json(const std::optional<database::NativeReviewPrompt>& prompt) {
  // Without a prompt the answer is JSON null. The owner is always NativeFsrs and the question is
  // always "recall", whatever the prompt holds.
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
