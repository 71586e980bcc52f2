#pragma once
// The episode library's commands: the list, an episode's page and word pages, adding a video
// file or the videos of a folder, pointing an episode at a moved video, and the two anime link
// edits, which wait for the AniList sync lock before their store work (lock order: the sync
// lock, then the database lock inside the store call; neither is held while a panel is open or
// a page is built).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/file_chooser.hpp"
#include "core/async_mutex.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"

namespace yarno::app {

struct EpisodeServices {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<AsyncMutex> anilist_sync_lock;
  std::shared_ptr<FileChooser> file_chooser;
  std::shared_ptr<const Clock> clock;
  // Starts one AniList progress-sync pass as a detached task; called while the sync lock is
  // still held, so the pass's own locked steps run after the caller's.
  std::function<void()> start_anilist_progress_sync;
};

// The episode services out of the shell's: the state's database and sync lock, the panels and
// the clock; `start_progress_sync` starts an AniList progress pass (none: nothing starts).
EpisodeServices episode_services(const CommandServices& services, std::function<void()> start_progress_sync = {});

// list_episodes, get_episode_detail, get_episode_word_page, add_local_episode,
// add_local_episode_folder, relink_episode_media, unlink_episode_anime and
// update_episode_anime_link. A missing service answers the generic public text.
void add_episode_commands(Dispatcher& dispatcher, EpisodeServices services);

// The page of an episode with its vocabulary from `word_offset`, built on the blocking pool
// from three store reads (the episode, its word page, its anime link), the subtitle file
// checked by content. Every failure arrives as its public text. Writes nothing. The answer of
// every command that changes an episode.
asio::awaitable<Reply> episode_detail_presentation_at_word_offset(std::shared_ptr<database::Database> database,
                                                                 std::string episode_id, std::uint32_t word_offset,
                                                                 std::shared_ptr<const Clock> clock);

// The same page on the calling thread (blocking).
Result<Json> episode_detail_page(database::Database& database, std::string_view episode_id,
                                 std::uint32_t word_offset, UtcTime now);

inline constexpr std::uint32_t kMaxEpisodeWordOffset = 10'000;

// `EpisodeVocabularyPresentation` of a stored subtitle session from `word_offset` (12 ranked
// words at most), or nothing when the session has no word page. An offset above 10,000 is
// "invalid import". Blocking.
Result<std::optional<Json>> episode_vocabulary_page(database::Database& database, std::string_view session_uid,
                                                    UtcTime now, std::uint32_t word_offset);

}  // namespace yarno::app
