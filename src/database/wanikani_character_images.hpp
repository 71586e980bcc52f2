#pragma once
// The SVGs of radicals WaniKani draws only as images: the address each sync lists (written by
// the sync store), the downloads still missing, the downloaded bytes, and the image a review
// prompt or its help shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "database/official_review_records.hpp"

namespace yarno::integrations::wanikani::provider {
struct OfficialItem;
}

namespace yarno::database {

struct CharacterImageDownload {
  std::int64_t subject_id = 0;
  std::string url;
  friend bool operator==(const CharacterImageDownload&, const CharacterImageDownload&) = default;
};

// Inside the sync's transaction: keeps the address of each due image-only radical (a changed
// address drops the bytes kept for the old one) and forgets the image of every other due
// subject.
Status store_character_image_addresses_tx(Connection& connection,
                                          const std::vector<integrations::wanikani::provider::OfficialItem>& due);

// The images not downloaded yet of subjects with an open official assignment, by subject id.
Result<std::vector<CharacterImageDownload>> character_images_to_download(Database& database);

// Keeps the downloaded SVG when the subject still lists the same address: false when it
// moved on meanwhile (nothing is written). "provider unavailable", writing nothing, for
// another type, no bytes, or bytes over 256 KiB.
Result<bool> store_character_image(Database& database, std::int64_t subject_id, std::string_view url,
                                   std::string_view content_type, std::string_view bytes, UtcTime now);

// The downloaded image of the attempt's radical when it has no characters; none otherwise.
// Inside the caller's lock.
Result<std::optional<OfficialCharacterImage>> official_character_image_tx(Connection& connection,
                                                                         std::string_view attempt_uid);

}  // namespace yarno::database
