#pragma once
// The records the Anki readers give: cards made from notes, the field mapping in force,
// the image a card shows and the notes of a TSV export.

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

struct AnkiPackageContents {
  std::string deck_name;
  std::vector<std::string> field_names;
  AnkiPackageMapping mapping;
  std::vector<AnkiPackageCard> cards;
};

struct AnkiTsvNote {
  std::string expression;
  std::string reading;
  std::string meaning;

  friend bool operator==(const AnkiTsvNote&, const AnkiTsvNote&) = default;
};

}  // namespace yarno::integrations::anki
