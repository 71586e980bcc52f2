#pragma once
// Card media records, language "ja": the attachment row behind a file path under the condition
// each caller needs (an open review attempt, an active card in the browser, a file name at
// start-up), and the removal of a card's line audio. Reads run without a transaction and answer
// none when no row matches; every uid argument must parse as a UUID ("invalid import").

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "database/browse_catalog.hpp"
#include "database/database.hpp"

namespace yarno::database {

struct CardMediaFile {
  std::string file_path;
  std::string content_type;
};

// The line audio of the card under an open own-card review attempt (not consumed, expiring
// after `now`), when the card is active.
Result<std::optional<std::string>> native_review_audio_path(Database& database, std::string_view attempt_uid,
                                                            std::string_view attachment_uid, UtcTime now);
// The same for a card image, with its stored content type.
Result<std::optional<CardMediaFile>> native_review_image_path(Database& database, std::string_view attempt_uid,
                                                              std::string_view attachment_uid, UtcTime now);

// The line audio ("audio/wav") of an active card, for the card browser.
Result<std::optional<std::string>> browse_native_card_audio_path(Database& database, std::string_view card_uid,
                                                                 std::string_view attachment_uid);
// A card image of a supported type of an active card, for the card browser.
Result<std::optional<CardMediaFile>> browse_native_card_image_path(Database& database, std::string_view card_uid,
                                                                   std::string_view attachment_uid);

// The stored path of the attachment with exactly this uid, whatever its card's state.
Result<std::optional<std::string>> native_card_media_file_path_for_uid(Database& database,
                                                                       std::string_view attachment_uid);

// Deletes the line-audio row of an active card and records "native_card_audio_removed"; exactly
// one row must go, else "invalid import" and nothing is written. The catalogue is built before
// the commit, so an error means nothing changed. The caller deletes the file first.
Result<BrowseCatalogPresentation> detach_native_card_audio(Database& database, std::string_view card_uid,
                                                           std::string_view attachment_uid, UtcTime now);

}  // namespace yarno::database
