#include "integrations/anki/mapping.hpp"

#include <array>
#include <set>

#include "core/text.hpp"
#include "integrations/anki/card_text.hpp"

namespace yarno::integrations::anki {

namespace {

constexpr std::array<std::string_view, 5> kPrompt = {"Word", "Expression", "Japanese", "Term", "Front"};
constexpr std::array<std::string_view, 4> kReading = {"Word Reading", "Reading", "Kana", "Pronunciation"};
constexpr std::array<std::string_view, 5> kMeaning = {"Word Meaning", "Meaning", "English", "Definition", "Back"};
constexpr std::array<std::string_view, 3> kContextSentence = {"Sentence", "Example Sentence", "Context"};
constexpr std::array<std::string_view, 3> kSentenceTranslation = {"Sentence Meaning", "Sentence Translation",
                                                                   "Context Translation"};
constexpr std::array<std::string_view, 3> kImage = {"Picture", "Image", "Photo"};
// Fields whose images belong on the answer side when every field is searched.
constexpr std::array<std::string_view, 5> kAnswerSideFields = {"Back", "English", "Meaning", "Definition",
                                                               "Word Meaning"};

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool matches_any(std::string_view name, Candidates candidates) {
  for (auto candidate : candidates)
    if (field_name_matches(name, candidate)) return true;
  return false;
}

// One note: its type's field names and its own field texts. A name selects the first field
// that matches it, and only when the note really has a text at that index.
class Note {
 public:
  Note(FieldNames names, std::span<const std::string_view> texts) : names_(names), texts_(texts) {}

  std::optional<std::string_view> field(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (!field_name_matches(names_[i], name)) continue;
      if (i < texts_.size()) return texts_[i];
      return std::nullopt;
    }
    return std::nullopt;
  }
  std::optional<std::string_view> optional_field(const std::optional<std::string>& name) const {
    if (!name) return std::nullopt;
    return field(*name);
  }
  std::optional<std::string_view> first_candidate(Candidates candidates) const {
    for (auto candidate : candidates)
      if (auto text = field(candidate)) return text;
    return std::nullopt;
  }
  std::optional<std::string_view> text_at(std::size_t index) const {
    if (index < texts_.size()) return texts_[index];
    return std::nullopt;
  }

  // Every field in order; the side follows the field's name.
  std::optional<ImageReference> any_image() const {
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      bool answer = i < names_.size() && matches_any(names_[i], kAnswerSideFields);
      if (auto image = first_image_reference_on_side(texts_[i], answer ? CardSide::Answer : CardSide::Prompt))
        return image;
    }
    return std::nullopt;
  }

 private:
  FieldNames names_;
  std::span<const std::string_view> texts_;
};

struct SelectedFields {
  std::optional<std::string_view> prompt;
  std::optional<std::string_view> reading;
  std::optional<std::string_view> meaning;
  std::optional<std::string_view> context_sentence;
  std::optional<std::string_view> sentence_translation;
  std::optional<ImageReference> image;
};

std::optional<ImageReference> image_in(std::optional<std::string_view> field, CardSide side) {
  if (!field) return std::nullopt;
  return first_image_reference_on_side(*field, side);
}

SelectedFields automatic_fields(const Note& note) {
  SelectedFields selected;
  selected.prompt = note.first_candidate(kPrompt);
  if (!selected.prompt) selected.prompt = note.text_at(0);
  selected.reading = note.first_candidate(kReading);
  selected.meaning = note.first_candidate(kMeaning);
  if (!selected.meaning) selected.meaning = note.text_at(1);
  selected.context_sentence = note.first_candidate(kContextSentence);
  selected.sentence_translation = note.first_candidate(kSentenceTranslation);

  selected.image = image_in(note.first_candidate(kImage), CardSide::Prompt);
  if (!selected.image) {
    const std::array<std::pair<Candidates, CardSide>, 4> groups = {{
        {kPrompt, CardSide::Prompt},
        {kContextSentence, CardSide::Prompt},
        {kReading, CardSide::Prompt},
        {kMeaning, CardSide::Answer},
    }};
    for (const auto& [candidates, side] : groups)
      if ((selected.image = image_in(note.first_candidate(candidates), side))) break;
  }
  if (!selected.image) selected.image = note.any_image();
  return selected;
}

SelectedFields user_fields(const Note& note, const AnkiPackageMapping& mapping) {
  SelectedFields selected;
  selected.prompt = note.field(mapping.prompt);
  selected.reading = note.optional_field(mapping.reading);
  selected.meaning = note.field(mapping.meaning);
  selected.context_sentence = note.optional_field(mapping.context_sentence);
  selected.sentence_translation = note.optional_field(mapping.sentence_translation);
  if (mapping.image) {
    CardSide side = field_name_matches(*mapping.image, mapping.meaning) ? CardSide::Answer : CardSide::Prompt;
    selected.image = image_in(note.field(*mapping.image), side);
    return selected;
  }
  if (!(selected.image = image_in(selected.prompt, CardSide::Prompt)) &&
      !(selected.image = image_in(selected.context_sentence, CardSide::Prompt)) &&
      !(selected.image = image_in(selected.reading, CardSide::Prompt)))
    selected.image = image_in(selected.meaning, CardSide::Answer);
  return selected;
}

Result<std::string> cleaned(std::optional<std::string_view> field) {
  if (!field) return std::string();
  return clean_card_text(*field);
}

}  // namespace

const char* card_side_text(CardSide side) { return side == CardSide::Answer ? "answer" : "prompt"; }

bool field_name_matches(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::optional<std::string> mapped_field_name(FieldNames names, Candidates candidates) {
  for (auto candidate : candidates)
    for (const auto& name : names)
      if (field_name_matches(name, candidate)) return name;
  return std::nullopt;
}

AnkiPackageMapping mapping_summary(FieldNames all_field_names) {
  AnkiPackageMapping mapping;
  mapping.prompt = mapped_field_name(all_field_names, kPrompt).value_or(std::string(kFirstFieldLabel));
  mapping.reading = mapped_field_name(all_field_names, kReading);
  mapping.meaning = mapped_field_name(all_field_names, kMeaning).value_or(std::string(kSecondFieldLabel));
  mapping.context_sentence = mapped_field_name(all_field_names, kContextSentence);
  mapping.sentence_translation = mapped_field_name(all_field_names, kSentenceTranslation);
  mapping.image = mapped_field_name(all_field_names, kImage);
  return mapping;
}

Status validate_selected_mapping(FieldNames distinct_field_names, const AnkiPackageMapping& mapping) {
  if (text::trim(mapping.prompt).empty() || text::trim(mapping.meaning).empty()) return AppError::InvalidImport;
  if (distinct_field_names.empty()) return AppError::InvalidImport;
  auto known = [&](const std::optional<std::string>& name) {
    if (!name) return true;
    for (const auto& field : distinct_field_names)
      if (field_name_matches(field, *name)) return true;
    return false;
  };
  for (const auto* name : {&mapping.reading, &mapping.context_sentence, &mapping.sentence_translation, &mapping.image})
    if (!known(*name)) return AppError::InvalidImport;
  if (!known(mapping.prompt) || !known(mapping.meaning)) return AppError::InvalidImport;
  return {};
}

Result<std::optional<AnkiPackageCard>> mapped_card(FieldNames note_type_fields,
                                                   std::span<const std::string_view> field_texts,
                                                   std::uint32_t position,
                                                   const std::optional<AnkiPackageMapping>& mapping) {
  Note note(note_type_fields, field_texts);
  SelectedFields selected = mapping ? user_fields(note, *mapping) : automatic_fields(note);

  AnkiPackageCard card;
  YARNO_TRY_ASSIGN(card.prompt, cleaned(selected.prompt));
  YARNO_TRY_ASSIGN(card.reading, cleaned(selected.reading));
  YARNO_TRY_ASSIGN(card.answer, cleaned(selected.meaning));
  YARNO_TRY_ASSIGN(std::string context, cleaned(selected.context_sentence));
  YARNO_TRY_ASSIGN(std::string translation, cleaned(selected.sentence_translation));
  if (card.prompt.empty() || card.answer.empty()) return std::optional<AnkiPackageCard>{};
  if (!context.empty()) card.context_sentence = std::move(context);
  if (!translation.empty()) card.context_translation = std::move(translation);
  card.image = std::move(selected.image);
  card.position = position;
  return std::optional<AnkiPackageCard>(std::move(card));
}

std::string preview_deck_name(const std::map<std::int64_t, std::string>& decks) {
  std::set<std::string> names;
  for (const auto& [id, name] : decks)
    if (!field_name_matches(name, "default")) names.insert(name);
  if (names.size() == 1) return *names.begin();
  if (names.empty()) return std::string(kDefaultDeckName);
  return std::to_string(names.size()) + " Anki decks";
}

}  // namespace yarno::integrations::anki
