/*
 * The fixed list of commands this table knows. Each entry pairs a command name with the argument
 * keys it takes and the windows allowed to call it. A few entries also set the fields that follow
 * the window rule. The key lists are static arrays that several entries share. command_table hands
 * out the whole list, and find_command looks up a single name by scanning it. Both read one
 * constant array, so they need no set-up call and can be used in any order.
 */
#include "app/command_table.hpp"

#include <array>

namespace yarno::app {

namespace {

// Argument key lists shared by the commands that take the same keys.
constexpr std::string_view kParameters[] = {"parameters"};
// Shared by save_official_review_settings and start_official_review.
constexpr std::string_view kSettings[] = {"settings"};
// Taken by official_pronunciation_audio, abandon_official_review and undo_official_answer.
constexpr std::string_view kAttemptId[] = {"attemptId"};
constexpr std::string_view kAttemptIdEnabled[] = {"attemptId", "enabled"};
constexpr std::string_view kPreference[] = {"preference"};
constexpr std::string_view kFont[] = {"font"};
constexpr std::string_view kMode[] = {"mode"};
constexpr std::string_view kLanguage[] = {"language"};
constexpr std::string_view kStyle[] = {"style"};
constexpr std::string_view kToken[] = {"token"};
constexpr std::string_view kCards[] = {"cards"};
constexpr std::string_view kName[] = {"name"};
constexpr std::string_view kDeckId[] = {"deckId"};
// Used only by update_native_card, which takes a card's id together with its record.
constexpr std::string_view kCardIdCard[] = {"cardId", "card"};
constexpr std::string_view kCardId[] = {"cardId"};
// Shared by browse_native_card_audio, browse_native_card_image and remove_native_card_audio. Their
// handlers decode "cardId" and "attachmentId", these same two keys.
constexpr std::string_view kCardIdAttachmentId[] = {"cardId", "attachmentId"};
constexpr std::string_view kAttemptIdRating[] = {"attemptId", "rating"};
constexpr std::string_view kContent[] = {"content"};
constexpr std::string_view kDraftIdMapping[] = {"draftId", "mapping"};
// confirm_anki_package_import takes deckUid in addition to the two keys of
// preview_anki_package_import_mapping.
constexpr std::string_view kDraftIdDeckUidMapping[] = {"draftId", "deckUid", "mapping"};
constexpr std::string_view kImportId[] = {"importId"};
constexpr std::string_view kEmailPassword[] = {"email", "password"};
constexpr std::string_view kHandoff[] = {"handoff"};
constexpr std::string_view kObservation[] = {"observation"};
constexpr std::string_view kAttemptIdAnswer[] = {"attemptId", "answer"};
// The most shared list in the table. get_episode_detail, unlink_episode_anime,
// mark_episode_watched, undo_last_episode_completion, the retry and skip progress commands,
// pair_episode_subtitles, both relink commands and replace_episode_subtitles all take it.
constexpr std::string_view kEpisodeId[] = {"episodeId"};
// get_episode_word_page uses this list; queue_episode_word uses the three-key list that adds
// "word".
constexpr std::string_view kEpisodeIdWordOffset[] = {"episodeId", "wordOffset"};
constexpr std::string_view kProviderMediaId[] = {"providerMediaId"};
constexpr std::string_view kDraftIdProposalIdCorrections[] = {"draftId", "proposalId", "corrections"};
constexpr std::string_view kDraftIdCorrections[] = {"draftId", "corrections"};
constexpr std::string_view kDraftId[] = {"draftId"};
// Taken by update_episode_anime_link, create_episode_word_card and create_subtitle_card.
constexpr std::string_view kInput[] = {"input"};
constexpr std::string_view kEpisodeIdWordWordOffset[] = {"episodeId", "word", "wordOffset"};
constexpr std::string_view kEpisodeIdAutoPause[] = {"episodeId", "autoPause"};
constexpr std::string_view kEnabled[] = {"enabled"};
constexpr std::string_view kPaused[] = {"paused"};
constexpr std::string_view kCueTokenOffset[] = {"cueToken", "offset"};
constexpr std::string_view kSpeed[] = {"speed"};
// Taken by analyze_current_subtitle_line and translate_current_line_locally.
constexpr std::string_view kCueToken[] = {"cueToken"};
// Taken by native_card_audio and native_card_image. Their handlers decode "attemptId" and
// "attachmentId", matching this list.
constexpr std::string_view kAttemptIdAttachmentId[] = {"attemptId", "attachmentId"};
constexpr std::string_view kRequestIdEpisodeIdNormalizedWord[] = {"requestId", "episodeId", "normalizedWord"};
constexpr std::string_view kRequestIdCueToken[] = {"requestId", "cueToken"};
constexpr std::string_view kRequestId[] = {"requestId"};

// The size 102 equals the number of entries listed, so adding or removing a command means changing
// it too. An empty {} key list marks a command without arguments. Only
// translate_current_line_locally is CompanionOnly, and all five card media commands are MainOnly.
// The fields after the window rule are positional. So install_update spells out false only to
// reach its refusal field, and entries that list no such field keep CommandInfo's defaults.
constexpr std::array<CommandInfo, 102> kCommands{{
    {"get_dashboard", {}, WindowRule::MainOnly},
    {"get_fsrs_settings", {}, WindowRule::MainOnly},
    {"save_fsrs_settings", kParameters, WindowRule::MainOnly},
    {"get_official_review_settings", {}, WindowRule::MainOnly},
    {"save_official_review_settings", kSettings, WindowRule::MainOnly},
    {"official_pronunciation_audio", kAttemptId, WindowRule::MainOnly},
    {"set_official_session_pronunciation_audio", kAttemptIdEnabled, WindowRule::MainOnly},
    {"get_appearance_preference", {}, WindowRule::MainOnly},
    {"save_appearance_preference", kPreference, WindowRule::MainOnly},
    {"get_reading_font", {}, WindowRule::MainAndCompanion},
    {"save_reading_font", kFont, WindowRule::MainOnly},
    {"get_anilist_progress_sync_mode", {}, WindowRule::MainOnly},
    {"save_anilist_progress_sync_mode", kMode, WindowRule::MainOnly},
    {"get_ai_explanation_language", {}, WindowRule::MainOnly},
    {"save_ai_explanation_language", kLanguage, WindowRule::MainOnly},
    {"get_subtitle_overlay_style", {}, WindowRule::MainAndCompanion},
    {"save_subtitle_overlay_style", kStyle, WindowRule::MainAndCompanion},
    {"get_wanikani_connection", {}, WindowRule::MainOnly},
    {"save_wanikani_token", kToken, WindowRule::MainOnly},
    {"disconnect_wanikani", {}, WindowRule::MainOnly},
    {"get_anilist_connection", {}, WindowRule::MainOnly},
    {"connect_anilist", {}, WindowRule::MainOnly},
    {"disconnect_anilist", {}, WindowRule::MainOnly},
    {"create_native_cards", kCards, WindowRule::MainOnly},
    {"get_native_decks", {}, WindowRule::MainAndCompanion},
    {"create_native_deck", kName, WindowRule::MainOnly},
    {"remove_native_deck", kDeckId, WindowRule::MainOnly},
    {"update_native_card", kCardIdCard, WindowRule::MainOnly},
    {"remove_native_card", kCardId, WindowRule::MainOnly},
    {"browse_native_card_audio", kCardIdAttachmentId, WindowRule::MainOnly},
    {"browse_native_card_image", kCardIdAttachmentId, WindowRule::MainOnly},
    {"remove_native_card_audio", kCardIdAttachmentId, WindowRule::MainOnly},
    {"start_native_review", {}, WindowRule::MainOnly},
    {"rate_native_review", kAttemptIdRating, WindowRule::MainOnly},
    {"import_anki_tsv", kContent, WindowRule::MainOnly},
    {"preview_anki_package_import", {}, WindowRule::MainOnly},
    {"preview_anki_package_import_mapping", kDraftIdMapping, WindowRule::MainOnly},
    {"confirm_anki_package_import", kDraftIdDeckUidMapping, WindowRule::MainOnly},
    {"get_anki_package_imports", {}, WindowRule::MainOnly},
    {"remove_anki_package_import", kImportId, WindowRule::MainOnly},
    {"get_account_connection", {}, WindowRule::MainOnly},
    {"connect_account", kEmailPassword, WindowRule::MainOnly},
    {"register_account", kEmailPassword, WindowRule::MainOnly},
    {"claim_account", kHandoff, WindowRule::MainOnly},
    {"disconnect_account", {}, WindowRule::MainOnly},
    {"record_learning_time", kObservation, WindowRule::MainOnly},
    {"get_statistics", {}, WindowRule::MainOnly},
    {"get_browse_catalog", {}, WindowRule::MainOnly},
    {"sync_wanikani", {}, WindowRule::MainOnly},
    {"start_official_review", kSettings, WindowRule::MainOnly},
    {"abandon_official_review", kAttemptId, WindowRule::MainOnly},
    {"submit_official_answer", kAttemptIdAnswer, WindowRule::MainOnly},
    {"undo_official_answer", kAttemptId, WindowRule::MainOnly},
    {"list_episodes", {}, WindowRule::MainOnly},
    {"get_episode_detail", kEpisodeId, WindowRule::MainOnly},
    {"get_episode_word_page", kEpisodeIdWordOffset, WindowRule::MainOnly},
    {"get_anilist_anime_detail", kProviderMediaId, WindowRule::MainOnly},
    {"get_anilist_anime_media_detail", kProviderMediaId, WindowRule::MainOnly},
    {"add_local_episode", {}, WindowRule::MainOnly},
    {"add_local_episode_folder", {}, WindowRule::MainOnly},
    {"preview_anime_file_import", {}, WindowRule::MainOnly},
    {"preview_anime_folder_import", {}, WindowRule::MainOnly},
    {"confirm_anime_import", kDraftIdProposalIdCorrections, WindowRule::MainOnly},
    {"import_unmatched_anime_draft", kDraftIdCorrections, WindowRule::MainOnly},
    {"cancel_anime_import_draft", kDraftId, WindowRule::MainOnly},
    {"update_episode_anime_link", kInput, WindowRule::MainOnly},
    {"unlink_episode_anime", kEpisodeId, WindowRule::MainOnly},
    {"mark_episode_watched", kEpisodeId, WindowRule::MainOnly},
    {"undo_last_episode_completion", kEpisodeId, WindowRule::MainOnly},
    {"retry_episode_anilist_progress", kEpisodeId, WindowRule::MainOnly},
    {"skip_episode_anilist_progress", kEpisodeId, WindowRule::MainOnly},
    {"pair_episode_subtitles", kEpisodeId, WindowRule::MainOnly},
    {"relink_episode_media", kEpisodeId, WindowRule::MainOnly},
    {"relink_episode_subtitles", kEpisodeId, WindowRule::MainOnly},
    {"replace_episode_subtitles", kEpisodeId, WindowRule::MainOnly},
    {"queue_episode_word", kEpisodeIdWordWordOffset, WindowRule::MainOnly},
    {"create_episode_word_card", kInput, WindowRule::MainOnly},
    {"watch_episode_in_mpv", kEpisodeIdAutoPause, WindowRule::MainOnly},
    {"watch_episode_in_study_layout", kEpisodeIdAutoPause, WindowRule::MainOnly},
    {"set_auto_pause", kEnabled, WindowRule::MainAndCompanion},
    {"get_mpv_playback", {}, WindowRule::MainAndCompanion},
    {"set_mpv_paused", kPaused, WindowRule::MainAndCompanion},
    {"seek_current_subtitle", kCueTokenOffset, WindowRule::MainAndCompanion},
    {"set_mpv_speed", kSpeed, WindowRule::MainAndCompanion},
    {"analyze_current_subtitle_line", kCueToken, WindowRule::MainAndCompanion},
    {"create_subtitle_card", kInput, WindowRule::MainAndCompanion},
    {"native_card_audio", kAttemptIdAttachmentId, WindowRule::MainOnly},
    {"native_card_image", kAttemptIdAttachmentId, WindowRule::MainOnly},
    {"exit_study_layout", {}, WindowRule::MainAndCompanion},
    {"get_openai_cli_status", {}, WindowRule::MainOnly},
    {"test_openai_cli_connection", {}, WindowRule::MainOnly},
    {"connect_openai_cli", {}, WindowRule::MainOnly},
    {"explain_episode_word", kRequestIdEpisodeIdNormalizedWord, WindowRule::MainOnly},
    {"translate_current_line_with_ai", kRequestIdCueToken, WindowRule::MainAndCompanion},
    {"get_local_translation_status", {}, WindowRule::MainAndCompanion, true},
    {"install_local_translation_model", {}, WindowRule::MainOnly},
    {"translate_current_line_locally", kCueToken, WindowRule::CompanionOnly},
    {"cancel_ai_explanation", kRequestId, WindowRule::MainAndCompanion, true},
    {"get_update_status", {}, WindowRule::MainOnly, true},
    {"is_immersion_active", {}, WindowRule::MainOnly, true},
    {"install_update", {}, WindowRule::MainOnly, false, Refusal::RejectNull},
    {"restart_for_update", {}, WindowRule::MainOnly, true, Refusal::ResolveFalse},
}};

}  // namespace

// The view covers the whole static array, which lives for the entire program, so it never dangles.
std::span<const CommandInfo> command_table() { return kCommands; }

// A linear scan over the entries comparing names exactly. The first entry with a given name wins,
// so a name listed twice would hide its later entry.
const CommandInfo* find_command(std::string_view name) {
  for (const CommandInfo& info : kCommands) {
    // The pointer refers into the static array and stays valid for the program's lifetime.
    if (info.name == name) return &info;
  }
  // An unknown name, including an empty one, answers nullptr, which callers must check before
  // using the entry.
  return nullptr;
}

}  // namespace yarno::app
