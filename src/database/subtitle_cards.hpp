#pragma once
// Cards made from a word of the subtitle line being studied: a reservation holds the checked
// card while the line's audio is cut, finalisation turns it into the card (with the clip
// attached), and the one-step form makes a card without audio. Language "ja" throughout.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "database/native_cards.hpp"
#include "integrations/mpv/srt.hpp"

namespace yarno::database {

struct SubtitleCardInput {
  std::string cue_token;
  std::string token_id;
  std::string expression;
  std::string reading;
  std::string meaning;
  bool include_audio = false;
  std::optional<std::string> deck_uid;  // none or blank: the default deck
};

// Where the card's line comes from: the episode, its subtitle session and the played cue.
struct SubtitleCardSource {
  std::string episode_uid;
  std::string session_uid;
  integrations::mpv::SubtitleCue cue;
};

struct NativeCardAttachmentInput {
  std::string uid;
  std::string file_path;
  std::string content_type;
  std::string source_episode_uid;
  std::string source_session_uid;
  std::int64_t cue_start_ms = 0;
  std::int64_t cue_end_ms = 0;
};

// Checks the texts, the cue against the episode's subtitle history, the word's study state
// ("unknown" only), clashing cards and reservations and the deck, then commits one reservation
// and answers its uid (the future card's). Refusals are "invalid import".
Result<std::string> reserve_subtitle_card(Database& database, const SubtitleCardInput& input,
                                          const SubtitleCardSource& source, UtcTime now);

// Turns the matching reservation into the card, its source, the optional audio attachment and
// the creation event in one transaction. A refusal leaves the reservation in place.
Result<ImportReceipt> finalize_subtitle_card(Database& database, std::string_view reservation_uid,
                                             const SubtitleCardInput& input, const SubtitleCardSource& source,
                                             const std::optional<NativeCardAttachmentInput>& attachment, UtcTime now);

// Reservation and finalisation without audio; a failed finalisation deletes the reservation.
Result<ImportReceipt> create_subtitle_card(Database& database, const SubtitleCardInput& input,
                                           const SubtitleCardSource& source, UtcTime now);

// Deletes one reservation (none deleted is success); a malformed uid is "invalid import".
Status delete_subtitle_card_reservation(Database& database, std::string_view reservation_uid);

}  // namespace yarno::database
