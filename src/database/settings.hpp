#pragma once
// The single-row settings tables: one read and one save per setting. Saves take the current
// time from the caller and write it as RFC 3339 text; reads never substitute a default for a
// missing row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "database/database.hpp"

namespace yarno::database {

enum class ReadingFont : std::uint8_t { Rounded, Gothic, Mincho, Handwriting };
enum class AppearancePreference : std::uint8_t { Light, Dark, Auto };
enum class AiExplanationLanguage : std::uint8_t { English, Japanese };
enum class AniListProgressSyncMode : std::uint8_t { AskFirst, Automatic, Never };
enum class OfficialReviewOrdering : std::uint8_t { Available, Shuffled, SubjectType };

// The texts stored in the settings columns ("rounded", "ask_first", "subjectType", ...).
std::string_view stored_text(ReadingFont value);
std::string_view stored_text(AppearancePreference value);
std::string_view stored_text(AiExplanationLanguage value);
std::string_view stored_text(AniListProgressSyncMode value);
std::string_view stored_text(OfficialReviewOrdering value);

// Exact, case-sensitive reverse of stored_text; nothing for any other text.
template <class Setting>
std::optional<Setting> from_stored_text(std::string_view text);

struct OfficialReviewSettings {
  std::uint32_t batch_size = 20;
  OfficialReviewOrdering ordering = OfficialReviewOrdering::Available;
  bool pronunciation_audio_enabled = true;
  friend bool operator==(const OfficialReviewSettings&, const OfficialReviewSettings&) = default;
};

// Colours of the subtitle overlay, each "#" and six hexadecimal digits of either case.
struct SubtitleOverlayStyle {
  std::string known_color;
  std::string review_color;
  std::string unknown_color;
  std::string furigana_color;
  friend bool operator==(const SubtitleOverlayStyle&, const SubtitleOverlayStyle&) = default;
};

// Exactly seven characters: a number sign and six hexadecimal digits (0-9, a-f, A-F).
bool is_hex_color(std::string_view text);

Result<ReadingFont> reading_font(Database& database);
Result<ReadingFont> save_reading_font(Database& database, ReadingFont font, UtcTime now);

Result<AppearancePreference> appearance_preference(Database& database);
Result<AppearancePreference> save_appearance_preference(Database& database, AppearancePreference preference,
                                                        UtcTime now);

Result<AiExplanationLanguage> ai_explanation_language(Database& database);
Result<AiExplanationLanguage> save_ai_explanation_language(Database& database, AiExplanationLanguage language,
                                                           UtcTime now);

Result<AniListProgressSyncMode> anilist_progress_sync_mode(Database& database);
Result<AniListProgressSyncMode> save_anilist_progress_sync_mode(Database& database, AniListProgressSyncMode mode,
                                                                UtcTime now);

// A stored ordering this program does not know is a database error, not a version problem.
Result<OfficialReviewSettings> official_review_settings(Database& database);
// A batch size outside 1..100 fails with "invalid official review settings" before anything
// is touched. Answers the row as read back afterwards.
Result<OfficialReviewSettings> save_official_review_settings(Database& database,
                                                             const OfficialReviewSettings& settings, UtcTime now);

// A stored colour that is not a hex colour fails with "unsupported database version".
Result<SubtitleOverlayStyle> subtitle_overlay_style(Database& database);
// A malformed colour fails with "invalid import" before anything is touched. Stores the texts
// unchanged (letter case included) and answers the row as read back afterwards.
Result<SubtitleOverlayStyle> save_subtitle_overlay_style(Database& database, const SubtitleOverlayStyle& style,
                                                         UtcTime now);

// The stored FSRS parameters JSON text, byte for byte. Parsing and validating it belong to
// the scheduling domain. The `_tx` form runs on a connection whose lock the caller holds.
Result<std::string> fsrs_parameters_json_tx(Connection& connection);
Result<std::string> fsrs_parameters_json(Database& database);
// Stores an already validated and serialised parameters text; answers the text read back.
Result<std::string> save_fsrs_parameters_json(Database& database, std::string_view parameters_json, UtcTime now);

}  // namespace yarno::database
