/*
 * Keeps the draft map behind the store's lock. Insertion prunes before adding, and a claim copies
 * the draft and then flips its shared in-use flag outside the lock. Removal comes in two forms: a
 * forced one for the confirmation that holds the draft, and a checked one for the learner.
 */
#include "app/anime_import_drafts.hpp"

namespace yarno::app {

namespace {

using DraftMap = std::map<std::string, AnimeImportDraft>;

// A draft whose flag pointer is null counts as free.
bool held(const AnimeImportDraft& draft) { return draft.in_use && draft.in_use->load(); }

void remove_expired(DraftMap& drafts, UtcTime now) {
  std::erase_if(drafts, [now](const auto& item) { return item.second.expires_at <= now && !held(item.second); });
}

}  // namespace

Status insert_anime_import_draft(AnimeImportDraftStore& store, const std::string& draft_id, AnimeImportDraft draft,
                                 UtcTime now) {
  YARNO_TRY_ASSIGN(auto drafts, store.lock());
  remove_expired(*drafts, now);
  if (drafts->size() >= kMaxAnimeImportDrafts) {
    // Drops every draft that no confirmation holds, not only the oldest: with four drafts of which
    // one is held, three go and the new one makes two.
    std::erase_if(*drafts, [](const auto& item) { return !held(item.second); });
    if (drafts->size() >= kMaxAnimeImportDrafts) return AppError::Busy;
  }
  // An existing id is overwritten rather than rejected.
  drafts->insert_or_assign(draft_id, std::move(draft));
  return {};
}

Result<ClaimedAnimeImportDraft> acquire_anime_import_draft(AnimeImportDraftStore& store, std::string_view draft_id,
                                                           UtcTime now) {
  AnimeImportDraft copy;
  {
    YARNO_TRY_ASSIGN(auto drafts, store.lock());
    remove_expired(*drafts, now);
    auto found = drafts->find(std::string(draft_id));
    if (found == drafts->end()) return AppError::InvalidImport;
    // The copy shares the stored draft's `in_use` pointer, so the exchange below marks the stored
    // draft too.
    copy = found->second;
  }
  // `exchange` returns the old value, so a second concurrent claim sees true and fails, while the
  // first one wins.
  if (copy.in_use->exchange(true)) return AppError::Busy;
  return ClaimedAnimeImportDraft(std::move(copy));
}

Status consume_anime_import_draft(AnimeImportDraftStore& store, std::string_view draft_id) {
  YARNO_TRY_ASSIGN(auto drafts, store.lock());
  auto found = drafts->find(std::string(draft_id));
  if (found == drafts->end()) return AppError::InvalidImport;
  drafts->erase(found);
  return {};
}

Status cancel_anime_import_draft(AnimeImportDraftStore& store, std::string_view draft_id) {
  YARNO_TRY_ASSIGN(auto drafts, store.lock());
  auto found = drafts->find(std::string(draft_id));
  if (found == drafts->end()) return AppError::InvalidImport;
  // A draft held by a confirmation is left for that confirmation to consume.
  if (held(found->second)) return AppError::Busy;
  drafts->erase(found);
  return {};
}

}  // namespace yarno::app
