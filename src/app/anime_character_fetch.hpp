#pragma once
// The background fetch of an imported series' characters: after a confirmed import, AniList's
// character list of the matched entry (pages 1 to 4 of 25, one request after the other, no
// access token) replaces the series' character catalogue in one transaction. Nothing waits for
// it and nothing is reported: any failure leaves the catalogue as it was, without a retry.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "database/anime_catalogue.hpp"
#include "database/database.hpp"
#include "integrations/anilist/client.hpp"

namespace yarno::app {

inline constexpr std::uint32_t kCharacterPageSize = 25;
inline constexpr std::uint32_t kMaxCharacterPages = 4;

// One page of characters, or a failure.
using CharacterPageFetch = std::function<Result<integrations::anilist::schema::CharacterPage>(std::uint32_t page)>;

// Pages 1 to 4 in turn until one reports no next page; the characters in page order. Fails at
// the first failed page, and when page 4 still reports a next page (more than 100 characters).
Result<std::vector<integrations::anime::CharacterMetadata>> gather_character_pages(const CharacterPageFetch& fetch);

// The whole fetch on the calling thread (blocking): the series' active AniList link, the pages,
// then the catalogue refresh. Does nothing for an import without a provider link.
void fetch_imported_anime_characters(const integrations::anilist::AniListClient& anilist, database::Database& database,
                                     const database::AnimeImportReceipt& receipt, const Clock& clock);

// The same as a task of its own on the async runtime, its blocking work on the blocking pool;
// spawned detached by a confirmed import.
asio::awaitable<void> refresh_imported_anime_characters(std::shared_ptr<integrations::anilist::AniListClient> anilist,
                                                        std::shared_ptr<database::Database> database,
                                                        database::AnimeImportReceipt receipt,
                                                        std::shared_ptr<const Clock> clock);

}  // namespace yarno::app
