/*
 * Fetches an imported series' AniList characters and stores them. The fetch finds the series'
 * active AniList link, pages through its characters, and replaces the catalogue. Every failure
 * returns silently. The coroutine entry checks its inputs, then runs the whole blocking fetch on
 * the blocking pool and ignores the result.
 */
#include "app/anime_character_fetch.hpp"

#include "core/blocking.hpp"
#include "database/anime_characters.hpp"
#include "database/anime_links.hpp"

namespace yarno::app {

namespace {

namespace anilist = integrations::anilist;
using integrations::anime::CharacterMetadata;

constexpr std::string_view kAniList = "anilist";

// Accepts 1 to 128 printable ASCII characters. Bytes of 0x80 and above fail one of the two checks
// whether `char` is signed or unsigned.
bool printable_ascii_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// The task's one job on the blocking pool; a plain function, as coroutine bodies make no lambdas.
auto fetch_work(std::shared_ptr<anilist::AniListClient> client, std::shared_ptr<database::Database> database,
                database::AnimeImportReceipt receipt, std::shared_ptr<const Clock> clock) {
  return [client = std::move(client), database = std::move(database), receipt = std::move(receipt),
          clock = std::move(clock)]() -> Status {
    fetch_imported_anime_characters(*client, *database, receipt, *clock);
    return {};
  };
}

}  // namespace

Result<std::vector<CharacterMetadata>> gather_character_pages(const CharacterPageFetch& fetch) {
  std::vector<CharacterMetadata> characters;
  // Stops at the first page that reports no next page. If page 4 still reports one, everything
  // gathered so far is dropped and InvalidImport is returned.
  for (std::uint32_t page = 1; page <= kMaxCharacterPages; ++page) {
    YARNO_TRY_ASSIGN(auto answer, fetch(page));
    for (auto& character : answer.characters) characters.push_back(std::move(character));
    if (!answer.has_next_page) return characters;
  }
  return AppError::InvalidImport;
}

void fetch_imported_anime_characters(const anilist::AniListClient& client, database::Database& database,
                                     const database::AnimeImportReceipt& receipt, const Clock& clock) {
  if (!receipt.provider_link_uid) return;
  auto link = database::active_series_provider_link(database, receipt.series_uid, kAniList);
  // A lookup error, a missing link and an unusable ID all end the fetch without touching the
  // catalogue.
  if (!link.ok() || !*link || !printable_ascii_id((*link)->provider_media_id)) return;
  auto media_id = integrations::anime::ProviderMediaId::create((*link)->provider_media_id);
  if (!media_id.ok()) return;

  auto characters = gather_character_pages([&](std::uint32_t page) -> Result<anilist::schema::CharacterPage> {
    auto answer = client.characters_by_media_id(*media_id, page, kCharacterPageSize);
    if (!answer.ok()) return anilist::to_app_error(answer.error());
    return std::move(answer->value);
  });
  if (!characters.ok()) return;
  (void)database::refresh_anime_character_catalog(database, receipt.series_uid, kAniList, (*link)->provider_media_id,
                                                  *characters, clock.now());
}

asio::awaitable<void> refresh_imported_anime_characters(std::shared_ptr<anilist::AniListClient> client,
                                                        std::shared_ptr<database::Database> database,
                                                        database::AnimeImportReceipt receipt,
                                                        std::shared_ptr<const Clock> clock) {
  if (!client || !database || !clock || !receipt.provider_link_uid) co_return;
  // The fetch itself always returns ok, so `done` carries no failure to report.
  Status done = co_await sync_blocking(fetch_work(client, database, receipt, clock));
  (void)done;
}

}  // namespace yarno::app
