/*
 * Turns the internal results of WaniKani commands into what the page receives: the connection
 * record as JSON, public error texts chosen by error variant, a learner-facing receipt built from
 * a submit outcome, and recording bytes as Base64 JSON. public_start_error hands only the
 * connection and provider failures to the sync texts. Every other variant, including database and
 * busy failures, falls back to public_error. A shared atomic flag, held through
 * PronunciationGateGuard, lets only one pronunciation download run at a time. The diagnostic line
 * for an unavailable recording records only whether the attempt id parses as a UUID.
 */
#include "integrations/wanikani/commands.hpp"

#include <sodium.h>

#include "core/uuid.hpp"

namespace yarno::integrations::wanikani::commands {

Json connection_json(const WaniKaniConnection& connection) { return Json{{"connected", connection.connected}}; }

std::string public_sync_error(const AppError& error) {
  // Each text is a code, a colon, then the learner's wording. Database and version failures share
  // one text, and so do the two token failures.
  switch (error.variant()) {
    case AppError::Database:
    case AppError::UnsupportedDatabaseVersion:
      return "WANIKANI_SYNC_LOCAL_DATA:Yarno could not update its local WaniKani data. Restart Yarno and try "
             "syncing again; your saved reviews are unchanged.";
    case AppError::Busy:
      return "WANIKANI_SYNC_BUSY:Another review or sync action is still finishing. Wait a moment, then sync again.";
    case AppError::CredentialServiceUnavailable:
      return "WANIKANI_SYNC_CREDENTIAL:Yarno could not read the saved WaniKani connection. Restart Yarno and try "
             "again; if it continues, reconnect in Settings.";
    case AppError::InvalidToken:
    case AppError::WaniKaniAuthorizationFailed:
      return "WANIKANI_SYNC_AUTHORIZATION:WaniKani did not accept the saved connection. Reconnect in Settings, "
             "then sync again.";
    case AppError::ProviderUnavailable:
      return "WANIKANI_SYNC_DATA:WaniKani returned data Yarno could not safely use. Your saved reviews are "
             "unchanged; update Yarno or try syncing again.";
    case AppError::WaniKaniRateLimited:
      return "WANIKANI_SYNC_RATE_LIMITED:WaniKani asked Yarno to wait. Keep your saved reviews and try syncing "
             "again in a few minutes.";
    case AppError::WaniKaniSyncUnavailable:
      return "WANIKANI_SYNC_UNAVAILABLE:Yarno could not reach WaniKani. Check your connection and try syncing "
             "again; your saved reviews are unchanged.";
    // Variants with no sync meaning fall to public_error, so no detail of the error reaches the
    // text on this path either.
    default:
      return public_error(error);
  }
}

std::string public_start_error(const AppError& error) {
  // Database, UnsupportedDatabaseVersion and Busy are not listed here, so a review start reports
  // them with the public_error text instead of sync wording.
  switch (error.variant()) {
    case AppError::CredentialServiceUnavailable:
    case AppError::InvalidToken:
    case AppError::ProviderUnavailable:
    case AppError::WaniKaniAuthorizationFailed:
    case AppError::WaniKaniRateLimited:
    case AppError::WaniKaniSyncUnavailable:
      return public_sync_error(error);
    default:
      return public_error(error);
  }
}

namespace {

// "meaning" gives "Meaning"; the question words are ASCII.
std::string capitalised(std::string word) {
  // Only a lowercase ASCII first byte is changed. An empty word, or one starting with any other
  // byte, comes back as is; "reading" gives "Reading".
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

std::string answered_message(const database::OfficialAnswerNext& step) {
  // There are three outcomes. A correct answer gives "Meaning accepted." A miss that is not
  // ordinary gives the fixed not-accepted text. An ordinary miss names the question again in
  // lowercase, e.g. "Not quite. Try reading again."
  if (step.correct) return capitalised(step.answered_question) + " accepted.";
  if (step.ordinary_miss == false) {
    return "WaniKani specifically marks that meaning as not accepted. Try another meaning.";
  }
  return "Not quite. Try " + step.answered_question + " again.";
}

}  // namespace

Result<OfficialAnswerReceipt, std::string> present_submit(
    Result<service::OfficialSubmitOutcome, service::OfficialSubmitError> outcome) {
  using service::OfficialSubmitError;
  // Each failure kind maps to a fixed text. The three uncertain kinds share the WANIKANI_AMBIGUOUS
  // code and differ only in wording, and only App uses the carried AppError.
  if (!outcome.ok()) {
    const OfficialSubmitError& error = outcome.error();
    switch (error.kind) {
      case OfficialSubmitError::Rejected:
        return fail(std::string("WANIKANI_REJECTED:WaniKani rejected this submission. The assignment remains due."));
      case OfficialSubmitError::Ambiguous:
        return fail(std::string(
            "WANIKANI_AMBIGUOUS:The network result is uncertain. Sync before reviewing this assignment again."));
      case OfficialSubmitError::AcceptedUnconfirmed:
        return fail(std::string(
            "WANIKANI_AMBIGUOUS:The provider accepted the review, but local confirmation needs a sync."));
      case OfficialSubmitError::OutcomeUnconfirmed:
        return fail(std::string("WANIKANI_AMBIGUOUS:The review outcome needs a sync before continuing."));
      case OfficialSubmitError::App:
        return fail(public_error(error.app));
    }
    // This is reached only when kind holds a value outside the listed cases; it then reads
    // error.app as the App case does.
    return fail(public_error(error.app));
  }
  OfficialAnswerReceipt receipt;
  // A next-question outcome leaves synced and submitted false, and its message comes from
  // answered_message. next_prompt and incorrect_help are moved out of the outcome, which this
  // function owns because it was passed by value.
  if (auto* next = std::get_if<database::OfficialAnswerNext>(&*outcome)) {
    receipt.correct = next->correct;
    receipt.accepted_answer = next->accepted_answer;
    receipt.message = answered_message(*next);
    receipt.next_prompt = std::move(next->next_prompt);
    receipt.incorrect_help = std::move(next->incorrect_help);
    return receipt;
  }
  // Any other alternative is read as OfficialSubmitted; std::get throws bad_variant_access if the
  // variant holds something else.
  auto& submitted = std::get<service::OfficialSubmitted>(*outcome);
  receipt.correct = submitted.correct;
  receipt.accepted_answer = std::move(submitted.accepted_answer);
  receipt.message = "Review synced with WaniKani.";
  // Both flags are set on this path, and incorrect_help stays empty.
  receipt.synced = true;
  receipt.next_prompt = std::move(submitted.next_prompt);
  receipt.submitted = true;
  return receipt;
}

std::optional<PronunciationGateGuard> PronunciationGateGuard::try_take(std::shared_ptr<PronunciationFetchGate> gate) {
  bool expected = false;
  // compare_exchange_strong succeeds only when busy was false and sets it to true in the same
  // step, so of two racing callers only one gets a guard. A null gate also yields none. The
  // guard's destructor or release() stores false again.
  if (!gate || !gate->busy.compare_exchange_strong(expected, true)) return std::nullopt;
  return PronunciationGateGuard(std::move(gate));
}

void log_pronunciation_unavailable(const DiagnosticSink& sink, std::string_view attempt_id, std::string_view reason,
                                   std::optional<std::string_view> detail) {
  std::string line = "Yarno WaniKani pronunciation audio unavailable: attempt_id=";
  // Only whether the id parses as a UUID is written, never the id itself; reason and detail are
  // appended verbatim.
  line += Uuid::parse(attempt_id) ? "uuid" : "invalid";
  line += " reason=";
  line += reason;
  if (detail) {
    line += " error=";
    line += *detail;
  }
  sink(line);
}

Json pronunciation_audio_json(std::string_view content_type, std::string_view bytes) {
  // sodium_base64_ENCODED_LEN counts the terminating NUL, so the buffer is one byte longer than
  // the text; for example, 3 bytes give 4 characters plus the NUL.
  std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The length scan stops at the NUL that sodium_bin2base64 writes. Base64 text never contains a
  // NUL, so this drops only the terminator.
  encoded.resize(std::char_traits<char>::length(encoded.c_str()));
  Json out = Json::object();
  out["contentType"] = std::string(content_type);
  out["base64"] = std::move(encoded);
  return out;
}

}  // namespace yarno::integrations::wanikani::commands
