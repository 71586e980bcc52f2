#pragma once
// The records and texts of the WaniKani commands that need no dispatcher: the connection
// record the three connection commands answer, and the public texts of the sync area, which
// the study-time and AniList syncs use as well.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/error.hpp"
#include "core/diagnostics.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "database/official_review_records.hpp"
#include "integrations/wanikani/service.hpp"

namespace yarno::integrations::wanikani::commands {

// Whether a WaniKani token is stored: {"connected":true}.
struct WaniKaniConnection {
  bool connected = false;
};
Json connection_json(const WaniKaniConnection& connection);

// The public text of a sync failure: a WANIKANI_SYNC_* text for the variants of a sync, the
// text of `public_error` for every other. Never carries a detail of the error.
std::string public_sync_error(const AppError& error);

// The public text of a review start: the sync texts for the failures a sync gives, the
// `public_error` text for every other.
std::string public_start_error(const AppError& error);

// What one answered official question tells the learner.
struct OfficialAnswerReceipt {
  bool correct = false;
  std::string accepted_answer;
  std::string message;
  bool synced = false;
  std::optional<database::ReviewPrompt> next_prompt;
  bool submitted = false;
  std::optional<database::IncorrectHelp> incorrect_help;
};

// The receipt of a submit, or its public error text. The message names the question that was
// answered. Never fails.
Result<OfficialAnswerReceipt, std::string> present_submit(
    Result<service::OfficialSubmitOutcome, service::OfficialSubmitError> outcome);

// One pronunciation download at a time in the whole app: a try-once flag, not a queue.
struct PronunciationFetchGate {
  std::atomic<bool> busy{false};
};

// Holds the gate from a won compare-and-swap until it goes, on every way out, a destroyed
// command frame included.
class PronunciationGateGuard {
 public:
  // None when another download holds the gate.
  static std::optional<PronunciationGateGuard> try_take(std::shared_ptr<PronunciationFetchGate> gate);
  PronunciationGateGuard(PronunciationGateGuard&& other) noexcept : gate_(std::move(other.gate_)) {}
  PronunciationGateGuard& operator=(PronunciationGateGuard&&) = delete;
  ~PronunciationGateGuard() { release(); }
  void release() {
    if (gate_) gate_->busy.store(false);
    gate_.reset();
  }

 private:
  explicit PronunciationGateGuard(std::shared_ptr<PronunciationFetchGate> gate) : gate_(std::move(gate)) {}
  std::shared_ptr<PronunciationFetchGate> gate_;
};

// "Yarno WaniKani pronunciation audio unavailable: attempt_id=uuid|invalid reason=<reason>";
// the attempt id itself is never written. `detail` is appended as " error=<detail>" when set.
void log_pronunciation_unavailable(const DiagnosticSink& sink, std::string_view attempt_id, std::string_view reason,
                                   std::optional<std::string_view> detail = std::nullopt);

// {"contentType":"audio/mpeg","base64":"SUQz"}: the bytes as standard Base64 with padding.
// (An array of numbers, one per byte, took over a second from the command's answer to a Blob
// in the page for a 2 MiB recording; this text is 2.8 MB instead of 7.5 MB and needs no
// per-number parse.)
Json pronunciation_audio_json(std::string_view content_type, std::string_view bytes);

}  // namespace yarno::integrations::wanikani::commands
