/*
 * Registers the nine own-card commands. Each decodes its named arguments on the delivering thread
 * and returns a blocking_command whose work fetches the shared database, reads the clock and calls
 * one database function, whose result a JSON writer converts. CardServices is copied into every
 * handler and every work lambda, so the shared database handle and clock stay held while the work
 * runs. With no managed state the database handle is empty and each command answers the busy
 * error. The two removals delete media files as part of archiving.
 */
#include "app/card_commands.hpp"

#include "app/card_media_removal.hpp"
#include "app/card_records.hpp"
#include "database/browse_catalog.hpp"
#include "database/native_cards.hpp"
#include "database/native_deck_archive.hpp"
#include "database/native_decks.hpp"
#include "database/native_reviews.hpp"

namespace yarno::app {

namespace {

using CommandResult = Result<PreparedCommand, std::string>;

constexpr std::string_view kStartReview = "start_native_review";
constexpr std::string_view kRateReview = "rate_native_review";
constexpr std::string_view kGetDecks = "get_native_decks";
constexpr std::string_view kCreateDeck = "create_native_deck";
constexpr std::string_view kRemoveDeck = "remove_native_deck";
constexpr std::string_view kCreateCards = "create_native_cards";
constexpr std::string_view kUpdateCard = "update_native_card";
constexpr std::string_view kRemoveCard = "remove_native_card";
constexpr std::string_view kBrowse = "get_browse_catalog";

// Adapts json::as_string to the reader signature decode_argument takes.
Result<std::string, std::string> read_string(const Json& value) { return json::as_string(value); }

// The shared database for one unit of work, or "local operation busy" when none is managed.
Result<database::Database*> database_of(const CardServices& s) {
  // Called inside the work on the pool, so a missing database fails the work's result rather than
  // argument decoding.
  if (s.database == nullptr) return AppError::Busy;
  return s.database.get();
}

// Captures the folder by value, so the callback stays valid when the deck removal runs it later on
// the pool.
database::MediaFileRemoval removal_in(std::filesystem::path folder) {
  return [folder = std::move(folder)](const std::string& path) { return remove_native_card_media_file(folder, path); };
}

CommandResult prepare_start_review(const CardServices& s, const Json&) {
  return blocking_command(
      [s]() -> Result<std::optional<database::NativeReviewPrompt>> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        // The clock is read when the work runs on the pool, not when the arguments were decoded.
        return database::native_prompt(*database, s.clock->now());
      },
      native_review_prompt_json);
}

CommandResult prepare_rate_review(const CardServices& s, const Json& args) {
  // Arguments are decoded in order and the first failure is answered, so a missing attemptId is
  // reported even when rating is also bad.
  YARNO_TRY_ASSIGN(auto attempt, decode_argument<std::string>(kRateReview, args, "attemptId", read_string));
  YARNO_TRY_ASSIGN(auto rating, decode_argument<domain::NativeRating>(kRateReview, args, "rating", read_native_rating));
  return blocking_command(
      [s, attempt, rating]() -> Result<database::AnswerReceipt> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        return database::rate_native(*database, attempt, rating, s.clock->now());
      },
      answer_receipt_json);
}

CommandResult prepare_get_decks(const CardServices& s, const Json&) {
  return blocking_command(
      [s]() -> Result<std::vector<database::NativeDeckPresentation>> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        return database::native_decks(*database);
      },
      native_decks_json);
}

CommandResult prepare_create_deck(const CardServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto name, decode_argument<std::string>(kCreateDeck, args, "name", read_string));
  return blocking_command(
      [s, name]() -> Result<std::vector<database::NativeDeckPresentation>> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        return database::create_native_deck(*database, name, s.clock->now());
      },
      native_decks_json);
}

CommandResult prepare_remove_deck(const CardServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto deck, decode_argument<std::string>(kRemoveDeck, args, "deckId", read_string));
  return blocking_command(
      [s, deck]() -> Result<database::BrowseCatalogPresentation> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        // Deck removal hands the media deletion to the database layer through the callback and
        // answers the refreshed catalogue rather than the deck list.
        return database::archive_native_deck_removing_media(*database, deck, s.clock->now(),
                                                            removal_in(s.card_media_dir));
      },
      browse_catalog_json);
}

CommandResult prepare_create_cards(const CardServices& s, const Json& args) {
  // The whole card list is decoded before any work is built, so one bad card refuses the call and
  // nothing is created.
  YARNO_TRY_ASSIGN(auto cards, decode_argument<std::vector<database::NativeCardInput>>(kCreateCards, args, "cards",
                                                                                      read_native_card_inputs));
  // The decoded cards are moved into the work, not copied.
  return blocking_command(
      [s, cards = std::move(cards)]() -> Result<database::ImportReceipt> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        return database::create_native_cards(*database, cards, s.clock->now());
      },
      import_receipt_json);
}

CommandResult prepare_update_card(const CardServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto id, decode_argument<std::string>(kUpdateCard, args, "cardId", read_string));
  // Both the id and the update are decoded up front; the update's own reader gives the reason text
  // on failure.
  YARNO_TRY_ASSIGN(auto card, decode_argument<database::NativeCardUpdateInput>(kUpdateCard, args, "card",
                                                                               read_native_card_update_input));
  return blocking_command(
      [s, id, card]() -> Result<database::BrowseCatalogPresentation> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        return database::update_native_card(*database, id, card, s.clock->now());
      },
      browse_catalog_json);
}

CommandResult prepare_remove_card(const CardServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto id, decode_argument<std::string>(kRemoveCard, args, "cardId", read_string));
  return blocking_command(
      [s, id]() -> Result<database::BrowseCatalogPresentation> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        // A single card's files are deleted here, before the archive, by
        // archive_native_card_and_remove_media below.
        return archive_native_card_and_remove_media(*database, s.card_media_dir, id, s.clock->now());
      },
      browse_catalog_json);
}

CommandResult prepare_browse(const CardServices& s, const Json&) {
  return blocking_command(
      [s]() -> Result<database::BrowseCatalogPresentation> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        // The same instant is used for the clean-up pass and is not needed by the catalogue read.
        const UtcTime now = s.clock->now();
        // A clean-up that cannot go on now is retried by the next request; the catalogue is
        // answered either way.
        (void)database::drain_pending_native_deck_media_cleanup(*database, now, removal_in(s.card_media_dir));
        return database::browse_catalog(*database);
      },
      browse_catalog_json);
}

}  // namespace

Result<database::BrowseCatalogPresentation> archive_native_card_and_remove_media(
    database::Database& database, const std::filesystem::path& card_media_dir, std::string_view card_id, UtcTime now) {
  // A card with no media paths skips the loop and is archived at once; a path whose deletion fails
  // returns its error and the archive is not reached.
  YARNO_TRY_ASSIGN(std::vector<std::string> paths, database::native_card_media_paths_for_card(database, card_id));
  for (const std::string& path : paths) YARNO_TRY(remove_native_card_media_file(card_media_dir, path));
  return database::archive_native_card(database, card_id, now);
}

CardServices card_services(const CommandServices& services) {
  // Without managed state the database stays empty and the folder blank, so every command answers
  // the busy error; the clock passes through either way.
  if (services.managed.state == nullptr) return {nullptr, {}, services.clock};
  return {services.managed.state->database, services.managed.state->card_media_dir, services.clock};
}

void add_card_commands(Dispatcher& dispatcher, CardServices services) {
  using Prepare = CommandResult (*)(const CardServices&, const Json&);
  // Each entry pairs a command name of the table with the function that decodes its arguments and
  // builds its work.
  const std::pair<std::string_view, Prepare> commands[] = {
      {kStartReview, prepare_start_review}, {kRateReview, prepare_rate_review},   {kGetDecks, prepare_get_decks},
      {kCreateDeck, prepare_create_deck},   {kRemoveDeck, prepare_remove_deck},   {kCreateCards, prepare_create_cards},
      {kUpdateCard, prepare_update_card},   {kRemoveCard, prepare_remove_card},   {kBrowse, prepare_browse},
  };
  for (const auto& [name, prepare] : commands) {
    // The window label is unused here because the dispatcher applies the window rule itself.
    dispatcher.add(name, [services, prepare](const Json& args, const std::string&) { return prepare(services, args); });
  }
}

}  // namespace yarno::app
