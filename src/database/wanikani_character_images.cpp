/*
 * Keeps WaniKani character images in wanikani_character_images. A sync records or drops each
 * subject's address, a downloader lists the rows still lacking bytes and stores the fetched SVGs,
 * and a review reads the stored image of an attempt's radical. The url ties a row to its bytes:
 * kUpsertAddress clears the bytes when the address changes, and store_character_image writes only
 * while the url still matches.
 */
#include "database/wanikani_character_images.hpp"

#include <limits>

#include "integrations/wanikani/provider/gateway.hpp"

namespace yarno::database {

namespace {

namespace provider = integrations::wanikani::provider;

// A changed address clears the old download; the same address keeps it.
constexpr const char* kUpsertAddress =
    "INSERT INTO wanikani_character_images(subject_id,url) VALUES(?1,?2) ON CONFLICT(subject_id) DO UPDATE SET "
    "url=excluded.url,content_type=NULL,bytes=NULL,fetched_at=NULL WHERE wanikani_character_images.url<>excluded.url";

}  // namespace

// The upsert and the delete are each prepared on first need and then reused through reset, so a
// list holding only image subjects never prepares the delete. A subject id beyond the signed
// 64-bit range returns ProviderUnavailable at that item, after the earlier items were already
// written in the caller's transaction.
Status store_character_image_addresses_tx(Connection& connection, const std::vector<provider::OfficialItem>& due) {
  std::optional<Statement> upsert;
  std::optional<Statement> forget;
  for (const provider::OfficialItem& item : due) {
    if (item.subject_id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return AppError::ProviderUnavailable;
    const auto subject_id = static_cast<std::int64_t>(item.subject_id);
    // A reference to whichever slot fits this item, so preparing through it fills that slot for
    // later items.
    std::optional<Statement>& statement = item.character_image ? upsert : forget;
    if (!statement) {
      YARNO_TRY_ASSIGN(Statement prepared,
                       connection.prepare(item.character_image
                                              ? kUpsertAddress
                                              : "DELETE FROM wanikani_character_images WHERE subject_id=?1"));
      statement.emplace(std::move(prepared));
    }
    YARNO_TRY(statement->reset());
    if (item.character_image) {
      YARNO_TRY(statement->bind_all(subject_id, item.character_image->url));
    } else {
      YARNO_TRY(statement->bind_all(subject_id));
    }
    YARNO_TRY(statement->run());
  }
  return {};
}

// A row qualifies while its bytes are NULL and some official assignment of its subject is not
// completed locally; subjects whose assignments are all done are not listed.
Result<std::vector<CharacterImageDownload>> character_images_to_download(Database& database) {
  return database.with_connection([](Connection& connection) -> Result<std::vector<CharacterImageDownload>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(
        "SELECT i.subject_id,i.url FROM wanikani_character_images i WHERE i.bytes IS NULL AND EXISTS("
        "SELECT 1 FROM wanikani_assignments a WHERE a.source='official' AND a.subject_id=i.subject_id "
        "AND a.completed_locally_at IS NULL) ORDER BY i.subject_id"));
    std::vector<CharacterImageDownload> out;
    for (;;) {
      YARNO_TRY_ASSIGN(bool row, query.step());
      if (!row) return out;
      CharacterImageDownload download;
      YARNO_TRY_ASSIGN(download.subject_id, query.column_int(0));
      YARNO_TRY_ASSIGN(download.url, query.column_text(1));
      out.push_back(std::move(download));
    }
  });
}

Result<bool> store_character_image(Database& database, std::int64_t subject_id, std::string_view url,
                                   std::string_view content_type, std::string_view bytes, UtcTime now) {
  if (content_type != provider::kCharacterImageType || bytes.empty() ||
      bytes.size() > provider::kMaxCharacterImageBytes)
    return AppError::ProviderUnavailable;
  const std::string now_text = format_rfc3339(now);
  return database.with_connection([&](Connection& connection) -> Result<bool> {
    YARNO_TRY_ASSIGN(Statement update, connection.prepare(
        "UPDATE wanikani_character_images SET content_type=?3,bytes=?4,fetched_at=?5 WHERE subject_id=?1 AND url=?2"));
    YARNO_TRY(update.bind_all(subject_id, url, content_type));
    YARNO_TRY(update.bind_blob(4, bytes));
    YARNO_TRY(update.bind(5, now_text));
    YARNO_TRY(update.run());
    return connection.changes() == 1;
  });
}

// Found only for a WaniKani-owned attempt whose official assignment has empty characters and whose
// image bytes are stored; any other attempt, an unknown uid included, gives an empty optional.
Result<std::optional<OfficialCharacterImage>> official_character_image_tx(Connection& connection,
                                                                         std::string_view attempt_uid) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT i.content_type,i.bytes FROM review_attempts r "
      "JOIN wanikani_assignments a ON a.uid=r.subject_uid AND a.source='official' "
      "JOIN wanikani_character_images i ON i.subject_id=a.subject_id "
      "WHERE r.uid=?1 AND r.owner='wanikani' AND a.characters='' AND i.bytes IS NOT NULL"));
  YARNO_TRY(query.bind_all(attempt_uid));
  YARNO_TRY_ASSIGN(bool row, query.step());
  if (!row) return std::optional<OfficialCharacterImage>();
  OfficialCharacterImage image;
  YARNO_TRY_ASSIGN(image.content_type, query.column_text(0));
  YARNO_TRY_ASSIGN(image.bytes, query.column_blob(1));
  return std::optional<OfficialCharacterImage>(std::move(image));
}

}  // namespace yarno::database
