#pragma once
// The records the Anki readers give: cards made from notes, the field mapping in force,
// the image a card shows and the notes of a TSV export.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yarno::integrations::anki {

// Which note field feeds each card field. Values are note field names; an automatic
// mapping may hold the labels "First field" and "Second field".
struct AnkiPackageMapping {
  std::string prompt;
  std::optional<std::string> reading;
  std::string meaning;
  std::optional<std::string> context_sentence;
  std::optional<std::string> sentence_translation;
  std::optional<std::string> image;

  friend bool operator==(const AnkiPackageMapping&, const AnkiPackageMapping&) = default;
};

enum class CardSide : std::uint8_t { Prompt, Answer };

// "prompt" or "answer", as the front end sees it.
const char* card_side_text(CardSide side);

struct ImageReference {
  std::string media_name;
  std::optional<std::string> alt_text;
  CardSide side = CardSide::Prompt;

  friend bool operator==(const ImageReference&, const ImageReference&) = default;
};

struct AnkiPackageCard {
  std::string prompt;
  std::string reading;
  std::string answer;
  std::optional<std::string> context_sentence;
  std::optional<std::string> context_translation;
  std::optional<ImageReference> image;
  std::uint32_t position = 0;

  friend bool operator==(const AnkiPackageCard&, const AnkiPackageCard&) = default;
};

// Why a note gives no card.
enum class AnkiSkipReason : std::uint8_t { MissingField, EmptyPrompt, EmptyMeaning, FieldTooLong };

// A skipped note, named so the learner can find it in Anki.
struct AnkiSkippedNote {
  std::int64_t note_id = 0;
  std::string label;  // the start of the note's first field, or "note <id>"
  AnkiSkipReason reason = AnkiSkipReason::EmptyPrompt;
};

// One note type of the package: the fields its notes are read from and how many were skipped.
struct AnkiNoteTypeSummary {
  std::int64_t id = 0;
  std::string name;
  AnkiPackageMapping mapping;
  std::uint32_t notes = 0;
  std::uint32_t skipped = 0;
};

inline constexpr std::size_t kMaxListedSkippedNotes = 50;

struct AnkiPackageContents {
  std::string deck_name;
  std::vector<std::string> field_names;
  AnkiPackageMapping mapping;
  std::vector<AnkiPackageCard> cards;  // one per note
  std::vector<AnkiNoteTypeSummary> note_types;  // the note types that have notes, by id
  std::uint32_t skipped_notes = 0;
  std::vector<AnkiSkippedNote> skipped;  // the first kMaxListedSkippedNotes of them
};

struct AnkiTsvNote {
  std::string expression;
  std::string reading;
  std::string meaning;

  friend bool operator==(const AnkiTsvNote&, const AnkiTsvNote&) = default;
};

}  // namespace yarno::integrations::anki
