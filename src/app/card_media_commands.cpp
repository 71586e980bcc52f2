/*
 * Registers the five card media commands and does their work. Each handler decodes an owner id and
 * an attachment id. It then gives blocking_command a closure that asks the database for the stored
 * file. For the read commands the closure reads that file from the card media folder; for removal
 * it deletes the file and detaches the row. A lookup that finds nothing answers null for the read
 * commands and "invalid import" for removal.
 */
#include "app/card_media_commands.hpp"

#include "app/card_media_removal.hpp"
#include "app/card_records.hpp"
#include "core/json_bytes.hpp"
#include "database/card_media.hpp"

namespace yarno::app {

namespace {

using CommandResult = Result<PreparedCommand, std::string>;
using MaybeMedia = std::optional<NativeCardMediaBytes>;

// Each name both registers its handler in add_card_media_commands and goes to decode_ids with the
// arguments, and is spelled as in the command table's entries.
constexpr std::string_view kReviewAudio = "native_card_audio";
constexpr std::string_view kReviewImage = "native_card_image";
constexpr std::string_view kBrowseAudio = "browse_native_card_audio";
constexpr std::string_view kBrowseImage = "browse_native_card_image";
constexpr std::string_view kRemoveAudio = "remove_native_card_audio";

Result<std::string, std::string> read_string(const Json& value) { return json::as_string(value); }

Json maybe_media_json(const MaybeMedia& media) { return media ? native_card_media_json(*media) : Json(nullptr); }

struct Ids {
  std::string owner;  // the attempt or the card
  std::string attachment;
};

// The owner key is read first and the first failure ends the decoding, so a call missing both ids
// reports only the owner key.
Result<Ids, std::string> decode_ids(std::string_view command, const Json& args, std::string_view owner_key) {
  YARNO_TRY_ASSIGN(auto owner, decode_argument<std::string>(command, args, owner_key, read_string));
  YARNO_TRY_ASSIGN(auto attachment, decode_argument<std::string>(command, args, "attachmentId", read_string));
  return Ids{std::move(owner), std::move(attachment)};
}

// A failed lookup passes its error on. An absent path answers an empty value, which
// maybe_media_json writes as null. Only a stored path leads to reading the file, and a failed read
// is passed on as well.
Result<MaybeMedia> read_audio(const CardServices& s, Result<std::optional<std::string>> path) {
  if (!path.ok()) return fail(std::move(path).error());
  if (!*path) return MaybeMedia();
  YARNO_TRY_ASSIGN(auto media, read_native_card_audio_file(s.card_media_dir, **path));
  return MaybeMedia(std::move(media));
}

Result<MaybeMedia> read_image(const CardServices& s, Result<std::optional<database::CardMediaFile>> file) {
  if (!file.ok()) return fail(std::move(file).error());
  if (!*file) return MaybeMedia();
  // The image reader also gets the row's stored content type, so a file whose bytes are not an
  // image of that type is refused.
  YARNO_TRY_ASSIGN(auto media, read_native_card_image_file(s.card_media_dir, (*file)->file_path, (*file)->content_type));
  return MaybeMedia(std::move(media));
}

CommandResult prepare_review_audio(const CardServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(Ids ids, decode_ids(kReviewAudio, args, "attemptId"));
  // Decoding has already finished before blocking_command is called, so a malformed argument fails
  // without any closure being built. The closure holds copies of the services and ids, not
  // references to this call's arguments.
  return blocking_command(
      [s, ids]() -> Result<MaybeMedia> {
        // Without an open database the answer is Busy rather than a dereference of an empty
        // handle.
        if (!s.database) return AppError::Busy;
        // The review lookup is given the current time; the browse lookups below are not.
        return read_audio(s, database::native_review_audio_path(*s.database, ids.owner, ids.attachment, s.clock->now()));
      },
      maybe_media_json);
}

CommandResult prepare_review_image(const CardServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(Ids ids, decode_ids(kReviewImage, args, "attemptId"));
  return blocking_command(
      [s, ids]() -> Result<MaybeMedia> {
        if (!s.database) return AppError::Busy;
        return read_image(s, database::native_review_image_path(*s.database, ids.owner, ids.attachment, s.clock->now()));
      },
      maybe_media_json);
}

CommandResult prepare_browse_audio(const CardServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(Ids ids, decode_ids(kBrowseAudio, args, "cardId"));
  return blocking_command(
      [s, ids]() -> Result<MaybeMedia> {
        if (!s.database) return AppError::Busy;
        return read_audio(s, database::browse_native_card_audio_path(*s.database, ids.owner, ids.attachment));
      },
      maybe_media_json);
}

CommandResult prepare_browse_image(const CardServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(Ids ids, decode_ids(kBrowseImage, args, "cardId"));
  return blocking_command(
      [s, ids]() -> Result<MaybeMedia> {
        if (!s.database) return AppError::Busy;
        return read_image(s, database::browse_native_card_image_path(*s.database, ids.owner, ids.attachment));
      },
      maybe_media_json);
}

CommandResult prepare_remove_audio(const CardServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(Ids ids, decode_ids(kRemoveAudio, args, "cardId"));
  return blocking_command(
      [s, ids]() -> Result<database::BrowseCatalogPresentation> {
        if (!s.database) return AppError::Busy;
        return remove_native_card_audio(*s.database, s.card_media_dir, ids.owner, ids.attachment, s.clock->now());
      },
      browse_catalog_json);
}

}  // namespace

Json native_card_media_json(const NativeCardMediaBytes& media) {
  Json out = Json::object();
  out["contentType"] = media.content_type;
  out["bytes"] = json::byte_array(media.bytes);
  return out;
}

// The file is deleted before the row is detached. If the deletion fails, the row still names the
// file and the command can be tried again. A file that is already missing counts as removed, so
// the row is detached anyway. A card whose audio lookup finds no path answers "invalid import"
// before anything is touched.
Result<database::BrowseCatalogPresentation> remove_native_card_audio(database::Database& database,
                                                                     const std::filesystem::path& card_media_dir,
                                                                     std::string_view card_id,
                                                                     std::string_view attachment_id, UtcTime now) {
  YARNO_TRY_ASSIGN(std::optional<std::string> path,
                   database::browse_native_card_audio_path(database, card_id, attachment_id));
  if (!path) return AppError::InvalidImport;
  YARNO_TRY(remove_native_card_media_file(card_media_dir, *path));
  return database::detach_native_card_audio(database, card_id, attachment_id, now);
}

void add_card_media_commands(Dispatcher& dispatcher, CardServices services) {
  using Prepare = CommandResult (*)(const CardServices&, const Json&);
  const std::pair<std::string_view, Prepare> commands[] = {
      {kReviewAudio, prepare_review_audio}, {kReviewImage, prepare_review_image},
      {kBrowseAudio, prepare_browse_audio}, {kBrowseImage, prepare_browse_image},
      {kRemoveAudio, prepare_remove_audio},
  };
  for (const auto& [name, prepare] : commands) {
    // Each handler keeps its own copy of the services and of the prepare function; the string
    // argument is ignored.
    dispatcher.add(name, [services, prepare](const Json& args, const std::string&) { return prepare(services, args); });
  }
}

}  // namespace yarno::app
