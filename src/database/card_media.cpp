/*
 * Reads the file path and content type of one card media attachment under the condition each
 * caller checks, and removes a card's line audio. Every public function first requires its uid
 * arguments to be UUIDs. It then runs one of two SQL texts through media_row under the connection
 * lock: the review text needs an open native_fsrs attempt on an active card, and the browse text
 * needs an active card with a supported content type. Callers then narrow the row by kind and
 * type. The removal deletes the row, records the activity and rebuilds the catalogue in one
 * transaction.
 */
#include "database/card_media.hpp"

#include "core/json.hpp"
#include "database/native_cards.hpp"
#include "database/row_readers.hpp"

namespace yarno::database {

namespace {

// The attachment of a card under an open own-card attempt; ?1 attempt, ?2 attachment, ?3 now.
constexpr const char* kReviewMediaSql =
    "SELECT a.file_path, a.content_type FROM review_attempts r "
    "JOIN native_cards c ON c.uid=r.subject_uid AND c.language_code='ja' AND c.archived_at IS NULL "
    "JOIN native_card_media_attachments a INDEXED BY native_card_media_card_idx ON a.card_uid=c.uid "
    "WHERE r.uid=?1 AND r.owner='native_fsrs' AND r.consumed_at IS NULL AND r.expires_at>?3 "
    "AND a.uid=?2 AND a.kind=?4";

// The attachment of an active card; ?1 card, ?2 attachment, ?3 kind.
constexpr const char* kBrowseMediaSql =
    "SELECT a.file_path, a.content_type FROM native_card_media_attachments a "
    "JOIN native_cards c ON c.uid=a.card_uid AND c.language_code='ja' AND c.archived_at IS NULL "
    "WHERE a.uid=?2 AND a.card_uid=?1 AND a.kind=?3 "
    "AND a.content_type IN ('audio/wav','image/png','image/jpeg','image/webp')";

// Binds args in order to ?1, ?2 and so on, and reads only the first matching row; no row gives
// none.
template <class... Args>
Result<std::optional<CardMediaFile>> media_row(Database& database, const char* sql, const Args&... args) {
  return database.with_connection([&](Connection& connection) -> Result<std::optional<CardMediaFile>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
    YARNO_TRY(query.bind_all(args...));
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) return std::optional<CardMediaFile>();
    YARNO_TRY_ASSIGN(std::string path, query.column_text(0));
    YARNO_TRY_ASSIGN(std::string type, query.column_text(1));
    return std::optional<CardMediaFile>(CardMediaFile{std::move(path), std::move(type)});
  });
}

// Passes an error through unchanged and drops the content type, keeping only the path.
Result<std::optional<std::string>> path_only(Result<std::optional<CardMediaFile>> row) {
  if (!row.ok()) return fail(std::move(row).error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*row)->file_path));
}

}  // namespace

Result<std::optional<std::string>> native_review_audio_path(Database& database, std::string_view attempt_uid,
                                                            std::string_view attachment_uid, UtcTime now) {
  YARNO_TRY(require_uuid(attempt_uid));
  YARNO_TRY(require_uuid(attachment_uid));
  // The arguments fill ?1 to ?4 in order: attempt, attachment, now as RFC 3339 text, and kind. An
  // attempt expiring exactly at now no longer matches.
  return path_only(media_row(database, kReviewMediaSql, attempt_uid, attachment_uid, format_rfc3339(now),
                             std::string_view("episode_audio")));
}

Result<std::optional<CardMediaFile>> native_review_image_path(Database& database, std::string_view attempt_uid,
                                                              std::string_view attachment_uid, UtcTime now) {
  YARNO_TRY(require_uuid(attempt_uid));
  YARNO_TRY(require_uuid(attachment_uid));
  // Returns the row with its content type; unlike the browse text, the review text does not
  // restrict the type.
  return media_row(database, kReviewMediaSql, attempt_uid, attachment_uid, format_rfc3339(now),
                   std::string_view("card_image"));
}

Result<std::optional<std::string>> browse_native_card_audio_path(Database& database, std::string_view card_uid,
                                                                 std::string_view attachment_uid) {
  YARNO_TRY(require_uuid(card_uid));
  YARNO_TRY(require_uuid(attachment_uid));
  YARNO_TRY_ASSIGN(auto row, media_row(database, kBrowseMediaSql, card_uid, attachment_uid,
                                       std::string_view("episode_audio")));
  // The browse text admits four types, and this narrows it to "audio/wav", so an "episode_audio"
  // row stored as "image/png" answers none.
  if (!row || row->content_type != "audio/wav") return std::optional<std::string>();
  return std::optional<std::string>(std::move(row->file_path));
}

Result<std::optional<CardMediaFile>> browse_native_card_image_path(Database& database, std::string_view card_uid,
                                                                   std::string_view attachment_uid) {
  YARNO_TRY(require_uuid(card_uid));
  YARNO_TRY(require_uuid(attachment_uid));
  YARNO_TRY_ASSIGN(auto row, media_row(database, kBrowseMediaSql, card_uid, attachment_uid,
                                       std::string_view("card_image")));
  // Drops a "card_image" row whose type is "audio/wav", so only the three image types of the
  // browse text come back.
  if (row && row->content_type == "audio/wav") return std::optional<CardMediaFile>();
  return row;
}

Result<std::optional<std::string>> native_card_media_file_path_for_uid(Database& database,
                                                                       std::string_view attachment_uid) {
  YARNO_TRY(require_uuid(attachment_uid));
  // There is no join on native_cards, so a row of an archived card, or of another language, is
  // still found.
  return database.with_connection([&](Connection& connection) -> Result<std::optional<std::string>> {
    YARNO_TRY_ASSIGN(Statement query,
                     connection.prepare("SELECT file_path FROM native_card_media_attachments WHERE uid=?1"));
    YARNO_TRY(query.bind(1, attachment_uid));
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) return std::optional<std::string>();
    YARNO_TRY_ASSIGN(std::string path, query.column_text(0));
    return std::optional<std::string>(std::move(path));
  });
}

Result<BrowseCatalogPresentation> detach_native_card_audio(Database& database, std::string_view card_uid,
                                                           std::string_view attachment_uid, UtcTime now) {
  YARNO_TRY(require_uuid(card_uid));
  YARNO_TRY(require_uuid(attachment_uid));
  const std::string now_text = format_rfc3339(now);
  // The event properties, {"attachmentId": uid}, are serialised before the transaction opens.
  Json properties = Json::object();
  properties["attachmentId"] = std::string(attachment_uid);
  const std::string properties_text = json::write(properties);
  return database.in_transaction([&](Connection& connection) -> Result<BrowseCatalogPresentation> {
    // The EXISTS clause lets the delete match only when the card is active and of "ja". A wrong
    // card, a wrong kind or an archived card all delete zero rows and so take the same error.
    YARNO_TRY(exactly_one(
        connection.execute("DELETE FROM native_card_media_attachments WHERE uid=?2 AND card_uid=?1 "
                           "AND kind='episode_audio' AND EXISTS(SELECT 1 FROM native_cards c WHERE c.uid=?1 "
                           "AND c.language_code='ja' AND c.archived_at IS NULL)",
                           card_uid, attachment_uid),
        AppError::InvalidImport));
    YARNO_TRY(insert_native_activity_tx(connection, "native_card_audio_removed", std::string(card_uid),
                                        properties_text, now_text));
    // Because it is built in the same transaction, the returned catalogue already lacks the
    // removed audio.
    return browse_catalog_for_connection(connection);
  });
}

}  // namespace yarno::database
