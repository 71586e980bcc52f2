#pragma once
// Cards made from episodes: a word of the paused study line with the line's audio
// (create_subtitle_card), and words marked in an episode's word list (queue_episode_word,
// create_episode_word_card). Every error answers through public_card_error.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/study_slot.hpp"
#include "core/clock.hpp"
#include "core/sync.hpp"
#include "database/subtitle_cards.hpp"
#include "integrations/mpv/mpv_controller.hpp"

namespace yarno::app {

struct EpisodeCardServices {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<integrations::mpv::MpvController> mpv;
  std::shared_ptr<StudySlot> study;
  std::shared_ptr<PoisonableMutex> audio_capture_lock;  // held while a clip is cut
  std::filesystem::path card_media_dir;
  std::shared_ptr<const Clock> clock;
};

EpisodeCardServices episode_card_services(const CommandServices& services);

void add_episode_card_commands(Dispatcher& dispatcher, EpisodeCardServices services);

// The clip of a cue: 250 ms before and after it, never longer than 8 s, never before 0.
struct ClipSpan {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  friend bool operator==(const ClipSpan&, const ClipSpan&) = default;
};
ClipSpan subtitle_clip_span(const integrations::mpv::SubtitleCue& cue);

// The work of create_subtitle_card for an active study session, on the calling thread:
// re-checks the paused line and the token, then stores the card, with audio reserving it,
// cutting the clip under the capture lock and finalising; every failure cleans up the clip
// file and the reservation. Blocking.
Result<database::ImportReceipt> create_subtitle_card_for_study(const EpisodeCardServices& services,
                                                               const StudyPlayback& study,
                                                               const database::SubtitleCardInput& input);

}  // namespace yarno::app
