#pragma once
// The JSON forms the card, deck, review and browse commands exchange with the front end:
// readers of the card input records and the rating, writers of the store's records. Results are
// compact objects with every key in declaration order, an absent value written as null.

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "database/browse_catalog.hpp"
#include "database/native_cards.hpp"
#include "database/native_decks.hpp"
#include "database/native_reviews.hpp"
#include "domain/native_scheduling.hpp"

namespace yarno::app {

// `NativeCardInput`: an object (unknown keys ignored) or an array of exactly five values
// (prompt, reading, answer, contextSentence, deckUid). Types only; the store checks values.
Result<database::NativeCardInput, std::string> read_native_card_input(const Json& value);
// The `cards` argument: a list of at most 10,001 inputs is read, so that the store refuses
// an oversized batch with its own error; a longer list is refused here unread.
Result<std::vector<database::NativeCardInput>, std::string> read_native_card_inputs(const Json& value);
// `NativeCardUpdateInput`: as above, with `deckUid` required.
Result<database::NativeCardUpdateInput, std::string> read_native_card_update_input(const Json& value);
// "again", "hard", "good" or "easy", exactly.
Result<domain::NativeRating, std::string> read_native_rating(const Json& value);

Json native_decks_json(const std::vector<database::NativeDeckPresentation>& decks);
// Takes the catalogue by value: its texts move into the answer.
Json browse_catalog_json(database::BrowseCatalogPresentation catalog);
// The prompt's 14 keys, or null without a prompt.
Json native_review_prompt_json(const std::optional<database::NativeReviewPrompt>& prompt);
Json answer_receipt_json(const database::AnswerReceipt& receipt);
Json import_receipt_json(const database::ImportReceipt& receipt);

}  // namespace yarno::app
