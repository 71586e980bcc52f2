/*
 * Builds styled overlay cues in two phases. plan_playback_overlay analyses cue text into tokens
 * and collects the distinct words to look up, without touching the database. styled_playback_cues
 * then fills each token's study state from an EpisodeWordStateIndex loaded for exactly those
 * words. subtitle_cues_for_playback chains reading, planning and styling, and holds a connection
 * only to load the index. The plan's drafts are index-aligned with its cues.
 */
#include "database/playback_overlay.hpp"

#include <unordered_set>

#include "database/subtitle_sessions.hpp"
#include "line_analysis/analysis.hpp"

namespace yarno::database {

namespace {

constexpr std::string_view kPlaybackCueToken = "playback";

// One draft per analysed token, in order; non-content tokens keep no word and so never get a study
// state.
std::vector<PlaybackOverlayDraft> drafts_of(const line_analysis::SubtitleLineBreakdown& breakdown) {
  std::vector<PlaybackOverlayDraft> drafts;
  drafts.reserve(breakdown.tokens.size());
  for (const auto& token : breakdown.tokens) {
    PlaybackOverlayDraft draft;
    draft.token.text = token.surface;
    // The overlay shows how the word on screen is read (会い → あい), not its dictionary form.
    draft.token.reading = token.surface_reading ? token.surface_reading : token.reading;
    draft.token.span_start = token.span_start;
    draft.token.span_end = token.span_end;
    // Looked up as analysed: unlike the episode word list, no trimming or case folding.
    if (is_content_token(token)) draft.word = token.lemma ? *token.lemma : token.surface;
    drafts.push_back(std::move(draft));
  }
  return drafts;
}

}  // namespace

PlaybackOverlayPlan plan_playback_overlay(std::vector<SubtitleCuePresentation> cues) {
  PlaybackOverlayPlan plan;
  // Sized up front so cues past the budget, or refused by the analysis, keep an empty draft list
  // at their own index.
  plan.drafts.resize(cues.size());
  std::unordered_set<std::string> seen;
  std::size_t token_total = 0;
  // Cues after the first kMaxStyledOverlayCues are never analysed.
  for (std::size_t i = 0; i < cues.size() && i < kMaxStyledOverlayCues; ++i) {
    auto breakdown = line_analysis::analyze_line(cues[i].text, kPlaybackCueToken);
    if (!breakdown.ok()) continue;
    auto drafts = drafts_of(*breakdown);
    std::unordered_set<std::string> fresh;
    // Only words not seen in earlier cues are counted; repeats inside one cue collapse in the set.
    for (const auto& draft : drafts)
      if (draft.word && !seen.contains(*draft.word)) fresh.insert(*draft.word);
    // The budget is all or nothing per cue and then stops. For example, with 5,990 tokens used, a
    // 12-token cue ends styling even if later cues are shorter.
    if (token_total + drafts.size() > kMaxOverlayTokens || seen.size() + fresh.size() > kMaxOverlayWords) break;
    token_total += drafts.size();
    // Order within one cue follows unordered_set iteration, so it is unspecified; words stays
    // distinct because seen filters it.
    for (const auto& word : fresh) {
      seen.insert(word);
      plan.words.push_back(word);
    }
    plan.drafts[i] = std::move(drafts);
  }
  plan.cues = std::move(cues);
  return plan;
}

Result<std::vector<integrations::mpv::StyledSubtitleCue>> styled_playback_cues(PlaybackOverlayPlan plan,
                                                                              const EpisodeWordStateIndex& index,
                                                                              UtcTime now) {
  std::vector<integrations::mpv::StyledSubtitleCue> styled;
  styled.reserve(plan.cues.size());
  for (std::size_t i = 0; i < plan.cues.size(); ++i) {
    integrations::mpv::StyledSubtitleCue cue{std::move(plan.cues[i]), {}};
    // Indexes drafts by cue position, so a plan must have at least as many draft lists as cues, as
    // plan_playback_overlay makes it.
    cue.tokens.reserve(plan.drafts[i].size());
    for (auto& draft : plan.drafts[i]) {
      // Tokens without a word keep the default study_state of SubtitleOverlayToken.
      if (draft.word) {
        YARNO_TRY_ASSIGN(auto state, index.presentation(*draft.word, now));
        draft.token.study_state = state.state;
      }
      cue.tokens.push_back(std::move(draft.token));
    }
    styled.push_back(std::move(cue));
  }
  return styled;
}

Result<std::vector<integrations::mpv::StyledSubtitleCue>> subtitle_cues_for_playback(Database& database,
                                                                                    std::string_view session_uid,
                                                                                    UtcTime now) {
  YARNO_TRY_ASSIGN(auto cues, subtitle_cues(database, session_uid));
  PlaybackOverlayPlan plan = plan_playback_overlay(std::move(cues));
  // The connection is needed only for the index load, after the analysis has finished.
  YARNO_TRY_ASSIGN(auto index, database.with_connection([&](Connection& connection) {
    return EpisodeWordStateIndex::load(connection, session_uid, plan.words);
  }));
  return styled_playback_cues(std::move(plan), index, now);
}

}  // namespace yarno::database
