#pragma once
// The anime import's own logic between the panels and the stores: the chosen files turned into
// a draft with ranked AniList proposals, the draft as the front end sees it, the learner's
// corrections read and applied, and the blocking step of a confirmation. The AniList searches
// come in through a callable, the time through a clock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/anime_import_drafts.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "database/anime_catalogue.hpp"
#include "database/database.hpp"
#include "integrations/anime_matching/proposals.hpp"

namespace yarno::app {

inline constexpr std::size_t kMaxAnimeImportCorrections = 64;

// One chosen video file: its canonical path, its name and the names of the folders above it.
struct ChosenAnimeFile {
  std::filesystem::path canonical_path;
  std::string file_name;
  std::vector<std::string> folder_labels;
};

// The name of the folder's parent, then the folder's own name, outermost first; each only when
// the path has it and it is UTF-8. Reads nothing from the disk.
std::vector<std::string> folder_context_labels(const std::filesystem::path& folder);

// "title_exact", "title_fuzzy:<n>", "folder_context", "season_or_part", "episode_within_bounds",
// "episode_absolute" or "format_compatible".
std::string anime_evidence_label(const integrations::anime_matching::MatchEvidence& evidence);

// The draft row of one file: the parsed title (else the file's own title), kind, number and
// season (1 when none was read). `parsed` is none for a file that no title group holds.
AnimeImportDraftEntry anime_draft_entry(const std::filesystem::path& canonical_path, std::string_view file_name,
                                        const integrations::anime_matching::ParsedAnimeFile* parsed);

// A new proposal id and the draft's record of one ranked proposal.
std::pair<std::string, AnimeImportDraftProposal> anime_draft_proposal(
    const integrations::anime_matching::AnimeMatchProposal& proposal);

// Builds and stores the draft of the chosen files and answers `AnimeImportDraftPresentation`.
// Fails with "invalid import" for a bad name or label (the store is untouched), "local
// operation busy" when the store refuses. Blocking: the searches run on the calling thread, the
// store's lock is taken only to insert.
Result<Json> build_anime_import_draft(const integrations::anime_matching::CandidateSearch& search,
                                      const std::vector<ChosenAnimeFile>& files, AnimeImportDraftStore& store,
                                      const Clock& clock);

// One row's correction; absent values keep the draft's.
struct AnimeImportCorrection {
  std::string selection_id;
  std::optional<std::uint16_t> season_number;
  std::optional<std::string> episode_number;
  std::optional<std::string> episode_kind;
};

// Reads one element of `corrections`: an object with a text `selectionId` and optional
// `seasonNumber` (0 to 65535), `episodeNumber` and `episodeKind`; other keys are ignored.
Result<AnimeImportCorrection, std::string> read_anime_import_correction(const Json& value);

// The store request of a claimed draft with an optional proposal and the corrections. "invalid
// import" for a draft without rows, an unknown proposal, a correction naming an unknown row or a
// row twice, a row left without season or episode number; "invalid local media file" when a
// row's video no longer passes the video check. Ranges are left to the store.
Result<database::AnimeImportInput> anime_import_database_input(const AnimeImportDraft& draft,
                                                               const std::optional<std::string>& proposal_id,
                                                               const std::vector<AnimeImportCorrection>& corrections);

// The blocking step of both confirmations: claim, build, store, remove. Once the import is
// stored its receipt is the answer, even when the draft has gone from the store meanwhile.
Result<database::AnimeImportReceipt> import_claimed_anime_draft(AnimeImportDraftStore& store,
                                                               database::Database& database,
                                                               std::string_view draft_id,
                                                               const std::optional<std::string>& proposal_id,
                                                               const std::vector<AnimeImportCorrection>& corrections,
                                                               UtcTime now);

}  // namespace yarno::app
