/*
 * Turns files the user chose into an anime import draft and later imports that draft. Building a
 * draft parses and groups the file names and asks the matcher for proposals. Each entry and each
 * proposal gets a fresh uid, and the draft is stored with its expiry before the draft's JSON is
 * returned. Importing claims the draft, applies each correction to the entry whose selection it
 * names, and re-validates every file. It then writes the series in one database import and
 * consumes the draft.
 */
#include "app/anime_import.hpp"

#include <map>
#include <set>

#include "app/episode_media.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "integrations/anilist/cover_image_host.hpp"
#include "integrations/anime/provider_snapshot.hpp"
#include "integrations/mpv/local_files.hpp"

namespace yarno::app {

namespace {

namespace matching = integrations::anime_matching;
namespace mpv = integrations::mpv;

constexpr std::string_view kAniList = "anilist";

// File names that are empty or not valid UTF-8 give no label.
std::optional<std::string> utf8_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

Json item_json(const AnimeImportDraftEntry& entry) {
  Json item = Json::object();
  item["selectionId"] = entry.selection_id;
  item["displayTitle"] = entry.display_title;
  item["seasonNumber"] = entry.season_number ? Json(*entry.season_number) : Json(nullptr);
  item["episodeNumber"] = optional_text(entry.episode_number);
  item["episodeKind"] = entry.episode_kind;
  return item;
}

Json proposal_json(const std::string& id, const AnimeImportDraftProposal& proposal) {
  Json out = Json::object();
  out["proposalId"] = id;
  out["title"] = proposal.title;
  out["score"] = proposal.score;
  out["confidence"] = proposal.confidence;
  out["evidence"] = proposal.evidence;
  out["coverImageUrl"] = optional_text(proposal.cover_image_url);
  return out;
}

// Reuses the u32 reader and rejects anything above 65535.
Result<std::uint16_t, std::string> as_u16(const Json& value) {
  YARNO_TRY_ASSIGN(std::uint32_t number, json::as_u32(value));
  if (number > 65535) return fail(std::string("invalid value: expected an integer from 0 to 65535"));
  return static_cast<std::uint16_t>(number);
}

database::AnimeImportEpisodeInput episode_values(const AnimeImportDraftEntry& entry) {
  database::AnimeImportEpisodeInput out;
  out.display_title = entry.display_title;
  out.episode_kind = entry.episode_kind;
  return out;
}

// A correction replaces only the fields it sets. If the season or the episode number is still
// missing after that, for example for a file that could not be parsed, the import fails.
Result<database::AnimeImportEpisodeInput> anime_import_episode_input(const AnimeImportDraftEntry& entry,
                                                                    const AnimeImportCorrection* correction) {
  database::AnimeImportEpisodeInput out = episode_values(entry);
  std::optional<std::uint16_t> season = entry.season_number;
  std::optional<std::string> number = entry.episode_number;
  if (correction) {
    if (correction->season_number) season = correction->season_number;
    if (correction->episode_number) number = correction->episode_number;
    if (correction->episode_kind) out.episode_kind = *correction->episode_kind;
  }
  if (!season || !number) return AppError::InvalidImport;
  out.season_number = *season;
  out.episode_number = std::move(*number);
  // The file is validated again at import time as a video file. Its canonical path is stored and
  // must be valid UTF-8.
  YARNO_TRY_ASSIGN(auto file,
                   mpv::validated_local_file(entry.path.native(), mpv::kVideoExtensions, AppError::InvalidMediaFile));
  out.media_path = file.canonical_path.native();
  if (!text::is_valid_utf8(out.media_path)) return AppError::InvalidMediaFile;
  return out;
}

}  // namespace

std::vector<std::string> folder_context_labels(const std::filesystem::path& folder) {
  std::vector<std::string> labels;
  // Labels come parent first. For example, "/a/Show/" is cut to "/a/Show" and gives ["a", "Show"].
  // "/Show" gives only ["Show"], because the root has no file name. "/" itself gives none.
  std::filesystem::path own = folder;
  // "Show/" names the folder "Show", as the panel may answer it.
  if (!own.has_filename() && own.has_parent_path() && own != own.root_path()) own = own.parent_path();
  if (own.has_parent_path() && own.parent_path() != own) {
    if (auto parent = utf8_name(own.parent_path())) labels.push_back(std::move(*parent));
  }
  if (auto name = utf8_name(own)) labels.push_back(std::move(*name));
  return labels;
}

std::string anime_evidence_label(const matching::MatchEvidence& evidence) {
  switch (evidence.kind) {
    case matching::MatchEvidenceKind::title_exact: return "title_exact";
    // Fuzzy matches append their value, as in "title_fuzzy:87".
    case matching::MatchEvidenceKind::title_fuzzy: return "title_fuzzy:" + std::to_string(evidence.value);
    case matching::MatchEvidenceKind::folder_context: return "folder_context";
    case matching::MatchEvidenceKind::season_or_part: return "season_or_part";
    case matching::MatchEvidenceKind::episode_within_bounds: return "episode_within_bounds";
    case matching::MatchEvidenceKind::episode_absolute: return "episode_absolute";
    case matching::MatchEvidenceKind::format_compatible: break;
  }
  // Reached for format_compatible and for any value outside the listed kinds.
  return "format_compatible";
}

AnimeImportDraftEntry anime_draft_entry(const std::filesystem::path& canonical_path, std::string_view file_name,
                                        const matching::ParsedAnimeFile* parsed) {
  AnimeImportDraftEntry entry;
  entry.selection_id = new_uid_v7();
  entry.path = canonical_path;
  // The title as the file writes it ("K-On!!"), the grouping's cleaned form when that is empty.
  std::string_view title;
  if (parsed) title = text::trim(parsed->written_title.empty() ? parsed->title : parsed->written_title);
  // When the file could not be parsed, or the trimmed title is empty, the title is built from the
  // local file path and name.
  entry.display_title = title.empty() ? local_episode_title(canonical_path, file_name) : std::string(title);
  entry.episode_kind = std::string(integrations::anime::episode_kind_text(
      parsed ? parsed->kind : integrations::anime::AnimeEpisodeKind::regular));
  if (parsed) entry.episode_number = parsed->episode;
  // The season defaults to 1 when there is no parse or no parsed season. The kind defaults to
  // regular only when there is no parse.
  entry.season_number = parsed && parsed->season ? *parsed->season : std::uint16_t{1};
  return entry;
}

std::pair<std::string, AnimeImportDraftProposal> anime_draft_proposal(const matching::AnimeMatchProposal& proposal) {
  AnimeImportDraftProposal out;
  out.provider_media_id = proposal.provider_media_id;
  out.title = proposal.titles.primary;
  out.confidence = std::string(matching::match_tier_text(proposal.tier));
  for (const auto& evidence : proposal.evidence) out.evidence.push_back(anime_evidence_label(evidence));
  auto snapshot = integrations::anime::ProviderMediaSnapshot::from_media_fields(
                      proposal.titles, proposal.format, proposal.episode_count, proposal.cover_image_url)
                      .to_json();
  // A snapshot that fails to serialise leaves `snapshot_json` at its default and does not stop the
  // proposal.
  if (snapshot.ok()) out.snapshot_json = std::move(snapshot).value();
  out.score = proposal.score;
  // The cover URL is kept only when it is on the AniList cover image host.
  if (proposal.cover_image_url &&
      integrations::anilist::schema::is_anilist_cover_image_url(proposal.cover_image_url->text()))
    out.cover_image_url = proposal.cover_image_url->text();
  return {new_uid_v7(), std::move(out)};
}

Result<Json> build_anime_import_draft(const matching::CandidateSearch& search, const std::vector<ChosenAnimeFile>& files,
                                      AnimeImportDraftStore& store, const Clock& clock) {
  std::vector<matching::AnimeMatchFileInput> inputs;
  inputs.reserve(files.size());
  for (const auto& file : files) {
    // One file name the matcher cannot accept fails the whole draft.
    YARNO_TRY_ASSIGN(auto input, matching::AnimeMatchFileInput::create(file.file_name, file.folder_labels));
    inputs.push_back(std::move(input));
  }
  YARNO_TRY_ASSIGN(auto groups, matching::group_media_files(inputs));
  // Maps each file's index to its parsed form. The pointers point into `groups`, which lives until
  // the function returns. Files that no group contains get a null entry below.
  std::map<std::size_t, const matching::ParsedAnimeFile*> parsed;
  for (const auto& group : groups)
    for (const auto& file : group.files) parsed[file.file_index] = &file;

  matching::MatchOutcome outcome = matching::propose_matches(search, groups);

  const UtcTime now = clock.now();
  const std::string draft_id = new_uid_v7();
  AnimeImportDraft draft;
  draft.expires_at = now + kAnimeImportDraftLifetime;
  Json items = Json::array();
  // Entries follow the order of `files`, so `items` and `draft.entries` line up index for index.
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto found = parsed.find(i);
    draft.entries.push_back(anime_draft_entry(files[i].canonical_path, files[i].file_name,
                                              found == parsed.end() ? nullptr : found->second));
    items.push_back(item_json(draft.entries.back()));
  }
  Json proposals = Json::array();
  for (const auto& proposal : outcome.proposals) {
    auto [id, record] = anime_draft_proposal(proposal);
    proposals.push_back(proposal_json(id, record));
    draft.proposals.emplace(std::move(id), std::move(record));
  }
  // The expiry is copied out because `draft` is moved into the store on the next line.
  const UtcTime expires_at = draft.expires_at;
  YARNO_TRY(insert_anime_import_draft(store, draft_id, std::move(draft), now));

  Json reply = Json::object();
  reply["draftId"] = draft_id;
  reply["expiresAt"] = format_rfc3339(expires_at);
  reply["items"] = std::move(items);
  reply["proposals"] = std::move(proposals);
  reply["offline"] = outcome.offline;
  return reply;
}

Result<AnimeImportCorrection, std::string> read_anime_import_correction(const Json& value) {
  if (!value.is_object()) return fail(std::string("invalid type: expected an object"));
  // The field names are read by position: 0 is selectionId, 1 is seasonNumber, 2 is episodeNumber
  // and 3 is episodeKind.
  YARNO_TRY_ASSIGN(auto record,
                   json::RecordReader::open(value, {"selectionId", "seasonNumber", "episodeNumber", "episodeKind"}));
  AnimeImportCorrection out;
  YARNO_TRY_ASSIGN(out.selection_id, record.string(0));
  YARNO_TRY_ASSIGN(out.season_number, record.optional<std::uint16_t>(1, as_u16));
  YARNO_TRY_ASSIGN(out.episode_number, record.opt_string(2));
  YARNO_TRY_ASSIGN(out.episode_kind, record.opt_string(3));
  return out;
}

Result<database::AnimeImportInput> anime_import_database_input(const AnimeImportDraft& draft,
                                                               const std::optional<std::string>& proposal_id,
                                                               const std::vector<AnimeImportCorrection>& corrections) {
  // A draft with no entries is rejected, as is a proposal ID the draft does not hold.
  if (draft.entries.empty()) return AppError::InvalidImport;
  const AnimeImportDraftProposal* proposal = nullptr;
  if (proposal_id) {
    auto found = draft.proposals.find(*proposal_id);
    if (found == draft.proposals.end()) return AppError::InvalidImport;
    proposal = &found->second;
  }
  std::map<std::string_view, const AnimeImportCorrection*> by_row;
  // The keys view the entries' selection IDs, so the map stays valid only while `draft` does. A
  // correction that names an unknown selection, or a selection already corrected, fails the
  // import.
  for (const auto& entry : draft.entries) by_row.emplace(entry.selection_id, nullptr);
  for (const auto& correction : corrections) {
    auto row = by_row.find(correction.selection_id);
    if (row == by_row.end() || row->second != nullptr) return AppError::InvalidImport;
    row->second = &correction;
  }

  database::AnimeImportInput input;
  for (const auto& entry : draft.entries) {
    YARNO_TRY_ASSIGN(auto episode, anime_import_episode_input(entry, by_row.at(entry.selection_id)));
    input.episodes.push_back(std::move(episode));
  }
  if (proposal) {
    input.display_title = proposal->title;
    input.provider_key = std::string(kAniList);
    input.provider_media_id = proposal->provider_media_id;
    // The matcher's score is scaled to a fraction, so a score of 87 is stored as 0.87.
    input.confidence = proposal->score / 100.0;
    input.snapshot_json = proposal->snapshot_json;
  } else {
    // Without a proposal, the series takes its title from the first entry and gets no provider
    // link.
    input.display_title = draft.entries.front().display_title;
  }
  return input;
}

Result<database::AnimeImportReceipt> import_claimed_anime_draft(AnimeImportDraftStore& store,
                                                               database::Database& database,
                                                               std::string_view draft_id,
                                                               const std::optional<std::string>& proposal_id,
                                                               const std::vector<AnimeImportCorrection>& corrections,
                                                               UtcTime now) {
  // The draft is claimed before any validation, and every later step works from the claimed copy.
  YARNO_TRY_ASSIGN(ClaimedAnimeImportDraft claim, acquire_anime_import_draft(store, draft_id, now));
  YARNO_TRY_ASSIGN(auto input, anime_import_database_input(*claim, proposal_id, corrections));
  YARNO_TRY_ASSIGN(auto receipt, database::import_anime_draft(database, input, now));
  // The import is committed: a draft that went meanwhile changes nothing about that.
  (void)consume_anime_import_draft(store, draft_id);
  return receipt;
}

}  // namespace yarno::app
