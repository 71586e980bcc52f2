#pragma once
// The card media commands: a card's line audio and image for the review screen (through the
// open review attempt) and for the card browser (through the card), and the removal of a card's
// line audio. Main window only; every failure answers the public text of `public_error`.

#include "app/bridge.hpp"
#include "app/card_commands.hpp"
#include "app/card_media.hpp"

namespace yarno::app {

// native_card_audio, native_card_image, browse_native_card_audio, browse_native_card_image and
// remove_native_card_audio.
void add_card_media_commands(Dispatcher& dispatcher, CardServices services);

// {"contentType": …, "bytes": [0–255, …]}; the bytes are a json::byte_array, written as numbers.
Json native_card_media_json(const NativeCardMediaBytes& media);

// The removal of a card's line audio: the file first (a missing one counts as removed), then the
// row; answers the refreshed catalogue. No such audio of an active card is "invalid import".
// Blocking: call from the pool.
Result<database::BrowseCatalogPresentation> remove_native_card_audio(database::Database& database,
                                                                     const std::filesystem::path& card_media_dir,
                                                                     std::string_view card_id,
                                                                     std::string_view attachment_id, UtcTime now);

}  // namespace yarno::app
