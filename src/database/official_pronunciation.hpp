#pragma once
// Whether a WaniKani review attempt may have its word's recorded pronunciation played, and
// the per-session switch for pronunciation audio. One read and one single-row update, each
// under the database lock; neither opens a transaction.

#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "database/database.hpp"

namespace yarno::database {

struct PronunciationAvailable {
  std::string url;
  std::string content_type;
  friend bool operator==(const PronunciationAvailable&, const PronunciationAvailable&) = default;
};

// `reason` is one of nine fixed codes, never user data.
struct PronunciationUnavailable {
  std::string reason;
  friend bool operator==(const PronunciationUnavailable&, const PronunciationUnavailable&) = default;
};

using OfficialPronunciationLookup = std::variant<PronunciationAvailable, PronunciationUnavailable>;

// Available only for the newest answered WaniKani reading attempt of a completed reading
// prompt, in a session with audio on, of a vocabulary or kana-only vocabulary subject with a
// stored recording. Otherwise the first failing check's reason, in this order:
// attempt_not_found, not_wanikani_attempt, not_reading_attempt, attempt_not_consumed,
// superseded_reading_attempt, session_audio_disabled_or_missing, prompt_not_complete,
// subject_has_no_pronunciation_audio, provider_audio_missing.
Result<OfficialPronunciationLookup> official_pronunciation_lookup(Database& database, std::string_view attempt_uid);

// Switches audio for the open session of the WaniKani attempt; "invalid or expired review
// attempt" when no open session is found that way.
Status set_official_session_pronunciation_audio(Database& database, std::string_view attempt_uid, bool enabled);

}  // namespace yarno::database
