/*
 * Decides which of a note's fields become a card's prompt, reading, meaning, context sentence,
 * sentence translation and image, then cleans them into an AnkiPackageCard or a skip reason.
 * mapped_card wraps the note in a Note and selects fields either from a user mapping or by
 * guessing. The guessing walks ordered lists of candidate names and inspects field content for
 * sentences and readings. Names match with field_name_matches, which ignores ASCII case only. The
 * same candidate lists feed mapping_summary for the preview, and validate_selected_mapping checks
 * a user mapping against the collection's field names.
 */
#include "integrations/anki/mapping.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "core/text.hpp"
#include "integrations/anki/card_text.hpp"

namespace yarno::integrations::anki {

namespace {

// Core-style decks name the word "Vocabulary-Kanji" and keep an example sentence in
// "Expression": the word fields come before it.
constexpr std::array<std::string_view, 9> kPrompt = {"Word",       "Vocabulary-Kanji", "Vocab-Kanji",
                                                     "Vocabulary", "Vocab",            "Expression",
                                                     "Japanese",   "Term",             "Front"};
// Each list is in priority order: first_candidate and mapped_field_name try candidates in list
// order, so an earlier name wins when a note type has both.
constexpr std::array<std::string_view, 7> kReading = {"Word Reading",  "Reading",         "Kana",
                                                      "Pronunciation", "Vocabulary-Kana", "Vocab-Kana",
                                                      "Vocabulary-Furigana"};
constexpr std::array<std::string_view, 8> kMeaning = {"Word Meaning", "Meaning",           "English",
                                                      "Definition",   "Vocabulary-English", "Vocab-English",
                                                      "Glossary",     "Back"};
constexpr std::array<std::string_view, 5> kContextSentence = {"Sentence", "Example Sentence", "Context",
                                                              "Sentence-Kanji", "Sentence-Japanese"};
constexpr std::array<std::string_view, 4> kSentenceTranslation = {"Sentence Meaning", "Sentence Translation",
                                                                  "Context Translation", "Sentence-English"};
// In automatic selection, an image found through these names is placed on the prompt side.
constexpr std::array<std::string_view, 3> kImage = {"Picture", "Image", "Photo"};
// Fields whose images belong on the answer side when every field is searched.
constexpr std::array<std::string_view, 5> kAnswerSideFields = {"Back", "English", "Meaning", "Definition",
                                                               "Word Meaning"};

// Only a to z are folded, so non-ASCII letters must match byte for byte.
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
  // Holds views only, so both names and texts must outlive the Note. A note may have fewer or more
  // texts than its type has names.
  Note(FieldNames names, std::span<const std::string_view> texts) : names_(names), texts_(texts) {}

  // The search stops at the first matching name. If that index has no text the result is none,
  // even when a later name also matches: with names {"A","Word"} and texts {"a"}, field("Word")
  // gives none.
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
  // Every candidate's field that the note has, in candidate order.
  std::vector<std::string_view> all_candidates(Candidates candidates) const {
    std::vector<std::string_view> found;
    for (auto candidate : candidates)
      if (auto text = field(candidate)) found.push_back(*text);
    return found;
  }
  // The name of the field at `index`, or empty past the note type's names.
  std::string_view name_at(std::size_t index) const {
    return index < names_.size() ? std::string_view(names_[index]) : std::string_view();
  }
  std::size_t size() const { return texts_.size(); }
  bool has_name(std::string_view name) const {
    for (const auto& known : names_)
      if (field_name_matches(known, name)) return true;
    return false;
  }

  // Every field in order; the side follows the field's name.
  std::optional<ImageReference> any_image() const {
    // Fields past the type's names have no name to match, so they take the prompt side.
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

// A missing field simply has no image.
std::optional<ImageReference> image_in(std::optional<std::string_view> field, CardSide side) {
  if (!field) return std::nullopt;
  return first_image_reference_on_side(*field, side);
}

// A field that holds a sentence rather than a word: long, or with sentence punctuation.
bool holds_sentence(std::string_view html) {
  auto cleaned = clean_card_text(html);
  if (!cleaned.ok()) return false;
  static constexpr std::array<std::string_view, 8> kPunctuation = {"。", "、", "！", "？", "!", "?", "，", "."};
  for (auto mark : kPunctuation)
    if (cleaned->find(mark) != std::string::npos) return true;
  return text::scalar_count(*cleaned) > 16;
}

// A field that only spells out a reading: named so, or written in Anki's furigana form.
bool is_reading_field(std::string_view name, std::string_view html) {
  std::string lower;
  // The name is lower-cased in ASCII before the search, so "Word Reading" contains "reading" and
  // counts.
  for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (std::string_view marker : {"furigana", "reading", "kana", "pronunciation"})
    if (lower.find(marker) != std::string::npos) return true;
  auto cleaned = clean_card_field(html);
  return cleaned.ok() && cleaned->furigana_reading.has_value();
}

SelectedFields automatic_fields(const Note& note) {
  SelectedFields selected;
  // The first prompt candidate holding a word wins over one holding a sentence, and a sentence
  // among them is the card's context when no context field is named. Readings likewise.
  std::optional<std::string_view> sentence;
  for (auto text : note.all_candidates(kPrompt)) {
    if (!holds_sentence(text)) {
      if (!selected.prompt) selected.prompt = text;
    } else if (!sentence) {
      sentence = text;
    }
  }
  if (!selected.prompt) {
    selected.prompt = sentence;
    sentence.reset();
  }
  // The last fallback is the first field, which may still be missing or empty and then skips the
  // note as EmptyPrompt.
  if (!selected.prompt) selected.prompt = note.text_at(0);
  auto readings = note.all_candidates(kReading);
  // A word-like reading is preferred; if every reading holds a sentence, the first is used anyway.
  auto word_reading = std::find_if(readings.begin(), readings.end(), [](auto text) { return !holds_sentence(text); });
  if (word_reading != readings.end()) selected.reading = *word_reading;
  else if (!readings.empty()) selected.reading = readings.front();
  selected.meaning = note.first_candidate(kMeaning);
  // text_at(i) always has a value here, since i stays below note.size(). Past the type's names,
  // name_at gives an empty name, so only furigana in the field can mark it as a reading.
  if (!selected.meaning) {
    // The note's second field, unless it only spells out a reading: then the next field that
    // does not.
    for (std::size_t i = 1; i < note.size() && !selected.meaning; ++i)
      if (!is_reading_field(note.name_at(i), *note.text_at(i))) selected.meaning = note.text_at(i);
  }
  selected.context_sentence = note.first_candidate(kContextSentence);
  if (!selected.context_sentence) selected.context_sentence = sentence;
  selected.sentence_translation = note.first_candidate(kSentenceTranslation);

  // A field named as an image comes first. After that, the groups are tried in order, each by its
  // first candidate field only, and only meaning images go on the answer side.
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
  // The last resort scans every field in order.
  if (!selected.image) selected.image = note.any_image();
  return selected;
}

// A mapped image field is searched alone and returns even when it holds no image. Its image goes
// on the answer side only when it is the meaning field. Without an image mapping, the selected
// fields are tried in the same order as automatic selection.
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

// One selected field as card text; a field over the card limit skips the note.
struct CleanedSelection {
  CleanedField field;
  bool too_long = false;
};

// A missing field yields an empty, not-too-long selection. A cleaning failure such as a control
// character fails the whole read. The length limit counts scalars, so exactly 2,000 passes.
Result<CleanedSelection> cleaned(std::optional<std::string_view> field) {
  if (!field) return CleanedSelection{};
  YARNO_TRY_ASSIGN(CleanedField text, clean_card_field(*field));
  bool too_long = text::scalar_count(text.text) > kMaxCardTextScalars;
  return CleanedSelection{std::move(text), too_long};
}

}  // namespace

const char* card_side_text(CardSide side) { return side == CardSide::Answer ? "answer" : "prompt"; }

bool field_name_matches(std::string_view a, std::string_view b) {
  // Lengths are compared first, then bytes, with only ASCII case folded: "WORD" matches "word".
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The outer loop runs over candidates, so candidate priority beats field order, and the note
// type's own spelling is returned.
std::optional<std::string> mapped_field_name(FieldNames names, Candidates candidates) {
  for (auto candidate : candidates)
    for (const auto& name : names)
      if (field_name_matches(name, candidate)) return name;
  return std::nullopt;
}

// Prompt and meaning fall back to the first- and second-field labels, matching automatic
// selection's use of the first and second fields.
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

// Prompt and meaning must be non-blank and name a known field. Optional names are checked only
// when set, and an empty list of field names fails.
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

const char* skip_reason_text(AnkiSkipReason reason) {
  switch (reason) {
    case AnkiSkipReason::MissingField:
      return "its note type has no field for the prompt or the meaning";
    case AnkiSkipReason::EmptyPrompt:
      return "its prompt is empty";
    case AnkiSkipReason::EmptyMeaning:
      return "its meaning is empty";
    case AnkiSkipReason::FieldTooLong:
      return "a field is longer than 2,000 characters";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// Checks run in order: cleaning errors, then length, then (with a mapping) a prompt or meaning
// field missing from the type, then empty prompt, then empty meaning. A type that has the field
// but a note too short to hold its text is skipped as empty, not as missing.
Result<MappedNote> mapped_card(FieldNames note_type_fields, std::span<const std::string_view> field_texts,
                               std::uint32_t position, const std::optional<AnkiPackageMapping>& mapping) {
  Note note(note_type_fields, field_texts);
  SelectedFields selected = mapping ? user_fields(note, *mapping) : automatic_fields(note);
  auto skip = [](AnkiSkipReason reason) { return MappedNote{std::nullopt, reason}; };

  YARNO_TRY_ASSIGN(CleanedSelection prompt, cleaned(selected.prompt));
  YARNO_TRY_ASSIGN(CleanedSelection reading, cleaned(selected.reading));
  YARNO_TRY_ASSIGN(CleanedSelection meaning, cleaned(selected.meaning));
  YARNO_TRY_ASSIGN(CleanedSelection context, cleaned(selected.context_sentence));
  YARNO_TRY_ASSIGN(CleanedSelection translation, cleaned(selected.sentence_translation));
  for (const auto* part : {&prompt, &reading, &meaning, &context, &translation})
    if (part->too_long) return skip(AnkiSkipReason::FieldTooLong);
  if (mapping && (!note.has_name(mapping->prompt) || !note.has_name(mapping->meaning)))
    return skip(AnkiSkipReason::MissingField);
  if (prompt.field.text.empty()) return skip(AnkiSkipReason::EmptyPrompt);
  if (meaning.field.text.empty()) return skip(AnkiSkipReason::EmptyMeaning);

  AnkiPackageCard card;
  card.prompt = std::move(prompt.field.text);
  // A reading field may itself be written in furigana; without a reading field the prompt's
  // furigana give the reading.
  if (!reading.field.text.empty())
    card.reading = reading.field.furigana_reading.value_or(std::move(reading.field.text));
  else if (prompt.field.furigana_reading)
    card.reading = std::move(*prompt.field.furigana_reading);
  card.answer = std::move(meaning.field.text);
  if (!context.field.text.empty()) card.context_sentence = std::move(context.field.text);
  if (!translation.field.text.empty()) card.context_translation = std::move(translation.field.text);
  card.image = std::move(selected.image);
  // The caller passes the count of cards kept so far.
  card.position = position;
  return MappedNote{std::move(card), std::nullopt};
}

// Names equal to "default" in any ASCII case are ignored, and the set merges exact duplicates:
// {"Default","JLPT","JLPT"} gives "JLPT", while {"A","B"} gives "2 Anki decks".
std::string preview_deck_name(const std::map<std::int64_t, std::string>& decks) {
  std::set<std::string> names;
  for (const auto& [id, name] : decks)
    if (!field_name_matches(name, "default")) names.insert(name);
  if (names.size() == 1) return *names.begin();
  if (names.empty()) return std::string(kDefaultDeckName);
  return std::to_string(names.size()) + " Anki decks";
}

}  // namespace yarno::integrations::anki
