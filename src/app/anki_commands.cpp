/*
 * Registers the Anki import commands: a package preview through the file panel, a preview with a
 * field mapping, the confirmation, the list and removal of past package imports, and a TSV import.
 * Every handler except the package preview decodes its arguments and then runs its work through
 * `blocking_command`. Package previews and confirmations reach the package bytes through a draft
 * lease taken from the draft store, and each piece of work checks the database and drafts before
 * touching either.
 */
#include "app/anki_commands.hpp"

#include "app/anki_import.hpp"
#include "app/anki_records.hpp"
#include "app/card_records.hpp"
#include "database/anki_imports.hpp"
#include "integrations/anki/tsv.hpp"

namespace yarno::app {

namespace {

using CommandResult = Result<PreparedCommand, std::string>;
using Mapping = integrations::anki::AnkiPackageMapping;

constexpr std::string_view kPreview = "preview_anki_package_import";
constexpr std::string_view kPreviewMapping = "preview_anki_package_import_mapping";
constexpr std::string_view kConfirm = "confirm_anki_package_import";
constexpr std::string_view kImports = "get_anki_package_imports";
constexpr std::string_view kRemove = "remove_anki_package_import";
constexpr std::string_view kTsv = "import_anki_tsv";

Result<std::string, std::string> read_string(const Json& value) { return json::as_string(value); }

// An optional argument: missing and null both mean none; another value must read.
template <class T, class Read>
Result<std::optional<T>, std::string> optional_argument(std::string_view command, const Json& args,
                                                        std::string_view key, Read read) {
  // Arguments that are not an object make every optional argument absent rather than an error.
  auto found = args.is_object() ? args.find(std::string(key)) : args.end();
  if (!args.is_object() || found == args.end() || found->is_null()) return std::optional<T>();
  auto value = read(*found);
  // The reader's message is wrapped with the command and key names.
  if (!value.ok()) return fail(invalid_argument_error(command, key, value.error()));
  return std::optional<T>(std::move(value).value());
}

Result<database::Database*> database_of(const AnkiServices& s) {
  // Both services are required even by commands that never touch drafts, such as the import list
  // and the TSV import.
  if (!s.database || !s.drafts) return AppError::Busy;
  return s.database.get();
}

// The work of a package preview once a file was chosen; a plain function, so that the task's
// coroutine body captures nothing of its own.
std::function<Result<AnkiPackageImportPreview>()> preview_work(AnkiServices s, std::string path) {
  return [s = std::move(s), path = std::move(path)]() -> Result<AnkiPackageImportPreview> {
    YARNO_TRY_ASSIGN(auto* database, database_of(s));
    // The package is read from the chosen path inside the blocking work, never on the coroutine's
    // thread.
    YARNO_TRY_ASSIGN(std::vector<std::uint8_t> bytes, read_bounded_anki_package(path));
    return preview_anki_package_bytes(*database, *s.drafts, std::move(bytes));
  };
}

asio::awaitable<Reply> preview_task(AnkiServices s) {
  std::optional<std::string> chosen = co_await choose_file(*s.file_chooser, anki_package_filter());
  // Unlike the anime preview, a dismissed panel here is a failure carrying the cancellation text.
  if (!chosen) co_return fail(std::string(kAnkiImportCancelled));
  auto work = preview_work(s, *chosen);
  Result<AnkiPackageImportPreview> preview = co_await blocking(std::move(work));
  if (!preview.ok()) co_return fail(public_error(preview.error()));
  co_return Reply(anki_package_import_preview_json(*preview));
}

CommandResult prepare_preview(const AnkiServices& s, const Json&) {
  // Without a panel, the command still completes through a blocking task, which fails as busy.
  if (!s.file_chooser) return blocking_command([]() -> Result<Json> { return AppError::Busy; }, [](Json j) { return j; });
  PreparedCommand command;
  command.task = [s]() { return preview_task(s); };
  return command;
}

CommandResult prepare_preview_mapping(const AnkiServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto draft_id, decode_argument<std::string>(kPreviewMapping, args, "draftId", read_string));
  YARNO_TRY_ASSIGN(auto mapping, decode_argument<Mapping>(kPreviewMapping, args, "mapping", read_anki_package_mapping));
  return blocking_command(
      [s, draft_id, mapping]() -> Result<AnkiPackageImportPreview> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        // The lease gives access to the stored package bytes for the length of this work.
        YARNO_TRY_ASSIGN(AnkiDraftLease lease, acquire_anki_package_draft(*s.drafts, draft_id));
        return build_anki_package_import_preview(*database, draft_id, lease.bytes(), mapping);
      },
      anki_package_import_preview_json);
}

CommandResult prepare_confirm(const AnkiServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto draft_id, decode_argument<std::string>(kConfirm, args, "draftId", read_string));
  YARNO_TRY_ASSIGN(auto deck_uid, optional_argument<std::string>(kConfirm, args, "deckUid", read_string));
  YARNO_TRY_ASSIGN(auto mapping, optional_argument<Mapping>(kConfirm, args, "mapping", read_anki_package_mapping));
  return blocking_command(
      [s, draft_id, deck_uid, mapping]() -> Result<database::ImportReceipt> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        YARNO_TRY_ASSIGN(AnkiDraftLease lease, acquire_anki_package_draft(*s.drafts, draft_id));
        // The draft is removed only after the import succeeds; a failed import leaves it in place
        // for another attempt.
        YARNO_TRY_ASSIGN(database::ImportReceipt receipt,
                         import_anki_package_bytes(*database, s.card_media_dir, lease.bytes(), deck_uid, mapping,
                                                   s.clock->now()));
        remove_anki_package_draft(*s.drafts, draft_id);
        return receipt;
      },
      import_receipt_json);
}

CommandResult prepare_imports(const AnkiServices& s, const Json&) {
  return blocking_command(
      [s]() -> Result<std::vector<database::AnkiPackageImportSummary>> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        return database::anki_package_imports(*database);
      },
      anki_package_imports_json);
}

CommandResult prepare_remove(const AnkiServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto import_id, decode_argument<std::string>(kRemove, args, "importId", read_string));
  return blocking_command(
      [s, import_id]() -> Result<std::vector<database::AnkiPackageImportSummary>> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        // Archives the import and removes its media, then answers the refreshed list of imports.
        YARNO_TRY(archive_anki_package_import_and_remove_media(*database, s.card_media_dir, import_id,
                                                               s.clock->now()));
        return database::anki_package_imports(*database);
      },
      anki_package_imports_json);
}

CommandResult prepare_tsv(const AnkiServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto content, decode_argument<std::string>(kTsv, args, "content", read_string));
  return blocking_command(
      [s, content = std::move(content)]() -> Result<database::ImportReceipt> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        // The content is parsed into notes first; the database is reached only after every note
        // has become an input.
        YARNO_TRY_ASSIGN(auto notes, integrations::anki::import_anki_tsv(content));
        std::vector<database::AnkiTsvImportInput> inputs;
        inputs.reserve(notes.size());
        for (auto& note : notes) {
          // The first note that `create` rejects fails the whole command before anything is
          // written.
          YARNO_TRY_ASSIGN(auto input, database::AnkiTsvImportInput::create(
                                           std::move(note.expression), std::move(note.reading), std::move(note.meaning)));
          inputs.push_back(std::move(input));
        }
        return database::import_anki_tsv_notes(*database, inputs, s.clock->now());
      },
      import_receipt_json);
}

}  // namespace

FileFilter anki_package_filter() { return FileFilter{"Anki packages", {"apkg"}}; }

AnkiServices anki_services(const CommandServices& services) {
  // Without a managed state, the database and drafts are null, so every `database_of` call answers
  // busy.
  if (services.managed.state == nullptr) return {nullptr, nullptr, {}, services.file_chooser, services.clock};
  const auto& state = *services.managed.state;
  return {state.database, state.anki_drafts, state.card_media_dir, services.file_chooser, services.clock};
}

void add_anki_commands(Dispatcher& dispatcher, AnkiServices services) {
  using Prepare = CommandResult (*)(const AnkiServices&, const Json&);
  const std::pair<std::string_view, Prepare> commands[] = {
      {kPreview, prepare_preview}, {kPreviewMapping, prepare_preview_mapping}, {kConfirm, prepare_confirm},
      {kImports, prepare_imports}, {kRemove, prepare_remove},                  {kTsv, prepare_tsv},
  };
  for (const auto& [name, prepare] : commands) {
    // Each handler holds its own copy of the services.
    dispatcher.add(name, [services, prepare](const Json& args, const std::string&) { return prepare(services, args); });
  }
}

}  // namespace yarno::app
