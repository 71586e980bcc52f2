/*
 * Implements three card commands. create_subtitle_card decodes its input, then works on the card
 * pool: it re-checks the caller's active study session and the paused mpv line, then either stores
 * the card directly or reserves it, cuts a padded audio clip and finalises it, undoing both on
 * failure. queue_episode_word and create_episode_word_card each make one database call on the pool
 * and then answer with the episode detail page at the given word offset. Errors from the pool work
 * are mapped to card error text.
 */
#include "app/episode_card_commands.hpp"

#include <limits>

#include "app/card_errors.hpp"
#include "app/card_media.hpp"
#include "app/card_records.hpp"
#include "app/episode_commands.hpp"
#include "core/blocking.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "database/episode_word_cards.hpp"
#include "database/episode_words.hpp"
#include "database/native_decks.hpp"
#include "line_analysis/suggestions.hpp"

namespace yarno::app {

namespace {

using CommandResult = Result<PreparedCommand, std::string>;
using database::SubtitleCardInput;

constexpr std::string_view kCreateSubtitleCard = "create_subtitle_card";
constexpr std::string_view kQueueWord = "queue_episode_word";
constexpr std::string_view kCreateWordCard = "create_episode_word_card";
constexpr std::uint64_t kClipMarginMs = 250;
constexpr std::uint64_t kMaxClipMs = 8'000;

// Clamps instead of wrapping: saturating_add(max - 1, 5) gives max, so a cue near the top of the
// range still gets a valid end.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Deletion errors are dropped because this runs only on paths that are already failing, and the
// earlier error is the one returned.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// An array must have exactly seven elements; any other shape goes straight to RecordReader with
// the field names in the order indexed below. Only deckUid, at index 6, is read as optional.
Result<SubtitleCardInput, std::string> read_subtitle_card_input(const Json& value) {
  constexpr std::size_t kFields = 7;
  if (value.is_array() && value.size() != kFields)
    return fail("invalid length " + std::to_string(value.size()) + ", expected 7 elements");
  YARNO_TRY_ASSIGN(json::RecordReader record,
                   json::RecordReader::open(value, {"cueToken", "tokenId", "expression", "reading", "meaning",
                                                    "includeAudio", "deckUid"}));
  SubtitleCardInput input;
  YARNO_TRY_ASSIGN(input.cue_token, record.string(0));
  YARNO_TRY_ASSIGN(input.token_id, record.string(1));
  YARNO_TRY_ASSIGN(input.expression, record.string(2));
  YARNO_TRY_ASSIGN(input.reading, record.string(3));
  YARNO_TRY_ASSIGN(input.meaning, record.string(4));
  YARNO_TRY_ASSIGN(input.include_audio, record.boolean(5));
  YARNO_TRY_ASSIGN(input.deck_uid, record.opt_string(6));
  return input;
}

// Decoded argument of create_episode_word_card. word_offset is passed to the episode page of the
// reply and is checked against kMaxEpisodeWordOffset on the pool.
struct EpisodeWordCardInput {
  std::string episode_id;
  std::string intent_id;
  std::string reading;
  std::string meaning;
  std::optional<std::string> deck_uid;
  std::uint32_t word_offset = 0;
};

// Same shape rule as the subtitle input: an array must hold exactly six elements, and wordOffset
// must decode as an unsigned 32-bit value.
Result<EpisodeWordCardInput, std::string> read_episode_word_card_input(const Json& value) {
  constexpr std::size_t kFields = 6;
  if (value.is_array() && value.size() != kFields)
    return fail("invalid length " + std::to_string(value.size()) + ", expected 6 elements");
  YARNO_TRY_ASSIGN(json::RecordReader record,
                   json::RecordReader::open(value, {"episodeId", "intentId", "reading", "meaning", "deckUid",
                                                    "wordOffset"}));
  EpisodeWordCardInput input;
  YARNO_TRY_ASSIGN(input.episode_id, record.string(0));
  YARNO_TRY_ASSIGN(input.intent_id, record.string(1));
  YARNO_TRY_ASSIGN(input.reading, record.string(2));
  YARNO_TRY_ASSIGN(input.meaning, record.string(3));
  YARNO_TRY_ASSIGN(input.deck_uid, record.opt_string(4));
  YARNO_TRY_ASSIGN(input.word_offset, record.u32(5));
  return input;
}

// The captured clip, its attachment record and the file that a failure deletes.
Result<database::NativeCardAttachmentInput> capture_clip(const EpisodeCardServices& s, const StudyPlayback& study,
                                                         const database::SubtitleCardSource& source) {
  // One uid names both the clip file and the attachment record, so the file and the row can be
  // matched.
  const std::string uid = new_uid_v7();
  const std::filesystem::path clip = s.card_media_dir / (uid + ".wav");
  const ClipSpan span = subtitle_clip_span(source.cue);
  // The lock guards only the cut. When it cannot be taken, the card fails with Busy, and the
  // reservation is later deleted by the caller.
  auto guard = s.audio_capture_lock->try_lock();
  if (!guard.ok()) return AppError::Busy;
  Status captured = s.mpv->extract_audio_clip_for_session(study.video_path, span.start_ms, span.end_ms, clip,
                                                          *study.player_session_id);
  if (!captured.ok()) {
    // Invalid-import, missing-mpv and playback failures during extraction all become
    // CardSourceAudioUnavailable; any other error passes through unchanged.
    switch (captured.error().variant()) {
      case AppError::InvalidImport:
      case AppError::MpvNotInstalled:
      case AppError::MpvPlaybackFailed: return AppError::CardSourceAudioUnavailable;
      default: return fail(std::move(captured).error());
    }
  }
  const std::string path = clip.string();
  // The path is stored as text, so a clip whose path isn't valid UTF-8 is deleted and the card is
  // refused.
  if (!text::is_valid_utf8(path)) {
    remove_quietly(clip);
    return AppError::InvalidImport;
  }
  // The record keeps the cue's own start and end times, not the padded clip span that was cut.
  return database::NativeCardAttachmentInput{uid,
                                             path,
                                             "audio/wav",
                                             source.episode_uid,
                                             source.session_uid,
                                             static_cast<std::int64_t>(source.cue.start_ms),
                                             static_cast<std::int64_t>(source.cue.end_ms)};
}

// Runs `work` on the pool and maps its error to the card text; then answers the episode page.
template <class Work>
PreparedCommand episode_page_after(const EpisodeCardServices& s, std::string episode_id, std::uint32_t offset,
                                   Work work) {
  // On success the reply is the episode detail page at offset, not the value of the work; the
  // work's result is used only for its ok state.
  PreparedCommand command;
  command.task = [s, episode_id = std::move(episode_id), offset, work = std::move(work)]() -> asio::awaitable<Reply> {
    auto stored = co_await card_blocking(work);
    if (!stored.ok()) co_return fail(public_card_error(stored.error()));
    auto database = s.database;
    auto clock = s.clock;
    std::string id = episode_id;
    co_return co_await episode_detail_presentation_at_word_offset(database, id, offset, clock);
  };
  return command;
}

// The checks of the caller's study session, then the work on the same pool thread.
Result<database::ImportReceipt> create_subtitle_card_from_window(const EpisodeCardServices& s,
                                                                 const std::string& window_label,
                                                                 const SubtitleCardInput& input) {
  // A missing service answers Busy. This is the case when there is no managed state, since
  // episode_card_services then leaves these services null.
  if (!s.database || !s.mpv || !s.study || !s.audio_capture_lock || !s.clock) return AppError::Busy;
  YARNO_TRY_ASSIGN(auto study, caller_study_state(*s.study, window_label));
  // A missing study, a study not in the Active phase, or a cue token or token id that is blank
  // after trimming is refused as InvalidImport before any playback query.
  if (!study || study->phase != StudyPhase::Active || text::trim(input.cue_token).empty() ||
      text::trim(input.token_id).empty())
    return AppError::InvalidImport;
  return create_subtitle_card_for_study(s, *study, input);
}

CommandResult prepare_create_subtitle_card(const EpisodeCardServices& s, const Json& args,
                                           const std::string& window_label) {
  YARNO_TRY_ASSIGN(auto input, decode_argument<SubtitleCardInput>(kCreateSubtitleCard, args, "input",
                                                                   read_subtitle_card_input));
  PreparedCommand command;
  // window_label is captured so the study check on the pool runs against the session of the window
  // that called.
  command.task = [s, input, window_label]() -> asio::awaitable<Reply> {
    auto work = [s, input, window_label] { return create_subtitle_card_from_window(s, window_label, input); };
    auto receipt = co_await card_blocking(std::move(work));
    if (!receipt.ok()) co_return fail(public_card_error(receipt.error()));
    co_return import_receipt_json(*receipt);
  };
  return command;
}

// Adapters that give decode_argument readers with the Result<..., std::string> shape it expects.
Result<std::uint32_t, std::string> read_u32(const Json& value) { return json::as_u32(value); }
Result<std::string, std::string> read_string(const Json& value) { return json::as_string(value); }

// Three separate arguments rather than one record; any of them failing to decode ends preparation
// with that argument's error.
CommandResult prepare_queue_word(const EpisodeCardServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto episode, decode_argument<std::string>(kQueueWord, args, "episodeId", read_string));
  YARNO_TRY_ASSIGN(auto word, decode_argument<std::string>(kQueueWord, args, "word", read_string));
  YARNO_TRY_ASSIGN(auto offset, decode_argument<std::uint32_t>(kQueueWord, args, "wordOffset", read_u32));
  return episode_page_after(s, episode, offset, [s, episode, word, offset]() -> Status {
    // The offset is range-checked inside the pool work, so an oversized offset surfaces as a card
    // error text rather than as a decode error.
    if (offset > kMaxEpisodeWordOffset) return AppError::InvalidImport;
    if (!s.database || !s.clock) return AppError::Busy;
    return database::queue_episode_word(*s.database, episode, word, s.clock->now());
  });
}

CommandResult prepare_create_word_card(const EpisodeCardServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto input, decode_argument<EpisodeWordCardInput>(kCreateWordCard, args, "input",
                                                                      read_episode_word_card_input));
  return episode_page_after(s, input.episode_id, input.word_offset, [s, input]() -> Result<database::ImportReceipt> {
    // Same offset bound as queue_episode_word, checked before any service is used.
    if (input.word_offset > kMaxEpisodeWordOffset) return AppError::InvalidImport;
    if (!s.database || !s.clock) return AppError::Busy;
    return database::create_episode_word_card(*s.database, input.episode_id, input.intent_id, input.reading,
                                              input.meaning, input.deck_uid, s.clock->now());
  });
}

}  // namespace

// Example: a cue from 100 to 2000 ms gives start 0 (100 < 250) and end min(0+8000, 2250) = 2250. A
// cue from 10000 to 30000 ms gives start 9750 and end min(17750, 30250) = 17750, capped at 8 s.
ClipSpan subtitle_clip_span(const integrations::mpv::SubtitleCue& cue) {
  const std::uint64_t start = cue.start_ms < kClipMarginMs ? 0 : cue.start_ms - kClipMarginMs;
  return {start, std::min(saturating_add(start, kMaxClipMs), saturating_add(cue.end_ms, kClipMarginMs))};
}

Result<database::ImportReceipt> create_subtitle_card_for_study(const EpisodeCardServices& s,
                                                               const StudyPlayback& study,
                                                               const SubtitleCardInput& input) {
  // Without a player session id there is no session to extract the clip from, and capture_clip
  // dereferences it.
  if (!study.player_session_id) return AppError::InvalidImport;
  YARNO_TRY_ASSIGN(auto playback, s.mpv->playback());
  // The player must still be active, paused and on the very cue token the card names; otherwise
  // the request is refused.
  if (!playback.active || !playback.paused || playback.cue_token != input.cue_token) return AppError::InvalidImport;
  YARNO_TRY_ASSIGN(auto cue, s.mpv->cue_for_token(input.cue_token));
  // The token is resolved again against the cue's current text, and the caller's expression must
  // equal, after trimming, the one line analysis derives for that token.
  YARNO_TRY_ASSIGN(auto suggestion, line_analysis::suggestion_for_token(cue.text, input.cue_token, input.token_id));
  if (suggestion.expression != text::trim(input.expression)) return AppError::InvalidImport;
  // The deck is validated before any write, so a bad deck leaves neither a card nor a reservation.
  YARNO_TRY(database::validate_native_card_deck(*s.database, input.deck_uid));
  const database::SubtitleCardSource source{study.episode_id, study.subtitle_session_id, cue};
  // Without audio the card is stored in one call, with no reservation and no clip.
  if (!input.include_audio) return database::create_subtitle_card(*s.database, input, source, s.clock->now());

  // The card is reserved before the clip is cut. Each later failure deletes the reservation and
  // ignores the result of that deletion.
  YARNO_TRY_ASSIGN(std::string reservation, database::reserve_subtitle_card(*s.database, input, source, s.clock->now()));
  auto attachment = capture_clip(s, study, source);
  if (!attachment.ok()) {
    (void)database::delete_subtitle_card_reservation(*s.database, reservation);
    return fail(std::move(attachment).error());
  }
  // If finalising fails, both the clip file and the reservation are removed, and the finalise
  // error is returned.
  auto receipt = database::finalize_subtitle_card(*s.database, reservation, input, source, *attachment, s.clock->now());
  if (!receipt.ok()) {
    remove_quietly(attachment->file_path);
    (void)database::delete_subtitle_card_reservation(*s.database, reservation);
  }
  return receipt;
}

EpisodeCardServices episode_card_services(const CommandServices& services) {
  const auto& state = services.managed.state;
  // With no managed state, every service except the clock is null; the commands then answer Busy
  // through their null checks.
  if (state == nullptr) return {nullptr, nullptr, nullptr, nullptr, {}, services.clock};
  return {state->database, state->mpv, state->study, state->audio_capture_lock, state->card_media_dir,
          services.clock};
}

void add_episode_card_commands(Dispatcher& dispatcher, EpisodeCardServices services) {
  // Only create_subtitle_card uses the caller's window label; the two word commands ignore it.
  dispatcher.add(kCreateSubtitleCard, [services](const Json& args, const std::string& window_label) {
    return prepare_create_subtitle_card(services, args, window_label);
  });
  dispatcher.add(kQueueWord, [services](const Json& args, const std::string&) { return prepare_queue_word(services, args); });
  dispatcher.add(kCreateWordCard,
                 [services](const Json& args, const std::string&) { return prepare_create_word_card(services, args); });
}

}  // namespace yarno::app
