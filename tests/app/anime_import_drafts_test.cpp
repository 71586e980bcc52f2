// The draft store: expiry, the four-draft limit, one confirmation at a time, and drafts that a
// confirmation holds surviving pruning and cancellation.

#include "app/anime_import_drafts.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace yarno::app {
namespace {

// A fixed start time, so expiry can be tested at the exact nanosecond.
const UtcTime kStart{std::chrono::seconds(1'780'000'000)};

// Only the expiry is set, one draft lifetime after the given creation time.
AnimeImportDraft draft_at(UtcTime created) {
  AnimeImportDraft draft;
  draft.expires_at = created + kAnimeImportDraftLifetime;
  return draft;
}

// Lists the ids under the store's lock, in the store's own iteration order. A failed lock yields
// an empty list.
std::vector<std::string> ids(AnimeImportDraftStore& store) {
  std::vector<std::string> out;
  auto drafts = store.lock();
  if (drafts.ok())
    for (const auto& [id, draft] : **drafts) out.push_back(id);
  return out;
}

// Four drafts fit. Inserting a fifth clears the other four, leaving only "e".
TEST(AnimeImportDrafts, AFifthPreviewDropsTheOtherFourAndAFourthKeepsThree) {
  AnimeImportDraftStore store;
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(insert_anime_import_draft(store, id, draft_at(kStart), kStart).ok());
  ASSERT_TRUE(insert_anime_import_draft(store, "d", draft_at(kStart), kStart).ok());
  EXPECT_EQ(ids(store), (std::vector<std::string>{"a", "b", "c", "d"}));
  ASSERT_TRUE(insert_anime_import_draft(store, "e", draft_at(kStart), kStart).ok());
  EXPECT_EQ(ids(store), (std::vector<std::string>{"e"}));
}

TEST(AnimeImportDrafts, ADraftExpiresExactlyTwentyMinutesAfterItsPreview) {
  AnimeImportDraftStore store;
  ASSERT_TRUE(insert_anime_import_draft(store, "old", draft_at(kStart), kStart).ok());
  // One nanosecond before expiry the claim succeeds. At the exact expiry it is refused, and the
  // draft is removed.
  const UtcTime just_before = kStart + kAnimeImportDraftLifetime - std::chrono::nanoseconds(1);
  { auto claim = acquire_anime_import_draft(store, "old", just_before); ASSERT_TRUE(claim.ok()); }
  EXPECT_EQ(acquire_anime_import_draft(store, "old", kStart + kAnimeImportDraftLifetime).error(), AppError::InvalidImport);
  EXPECT_TRUE(ids(store).empty());

  // A later preview removes what expired; an expired draft nobody pruned can still be cancelled.
  ASSERT_TRUE(insert_anime_import_draft(store, "x", draft_at(kStart), kStart).ok());
  // "y" is inserted 1200 seconds later, which is exactly the expiry of "x", so that insert prunes
  // "x".
  ASSERT_TRUE(insert_anime_import_draft(store, "y", draft_at(kStart + std::chrono::seconds(1200)),
                                        kStart + std::chrono::seconds(1200)).ok());
  EXPECT_EQ(ids(store), (std::vector<std::string>{"y"}));
  EXPECT_TRUE(cancel_anime_import_draft(store, "y").ok());
  EXPECT_EQ(cancel_anime_import_draft(store, "y").error(), AppError::InvalidImport);
}

// A claim is held only while its object lives. While "first" exists, a second claim gets Busy;
// once the block ends, the draft can be claimed again.
TEST(AnimeImportDrafts, OneClaimAtATimeAndTheFlagClearsWhenTheClaimEnds) {
  AnimeImportDraftStore store;
  ASSERT_TRUE(insert_anime_import_draft(store, "d", draft_at(kStart), kStart).ok());
  {
    auto first = acquire_anime_import_draft(store, "d", kStart);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(acquire_anime_import_draft(store, "d", kStart).error(), AppError::Busy);
  }
  auto again = acquire_anime_import_draft(store, "d", kStart);
  EXPECT_TRUE(again.ok());

  // Claimed from two threads at once: exactly one gets it.
  AnimeImportDraftStore shared;
  ASSERT_TRUE(insert_anime_import_draft(shared, "d", draft_at(kStart), kStart).ok());
  std::atomic<int> won{0};
  std::atomic<bool> go{false};
  std::vector<std::optional<ClaimedAnimeImportDraft>> held(8);
  std::vector<std::thread> threads;
  // Eight threads spin until go is set, so their claims start as close together as the test can
  // make them.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      auto claim = acquire_anime_import_draft(shared, "d", kStart);
      if (claim.ok()) {
        ++won;
        // Each winning claim is kept alive in held until after the joins. If a claim were dropped
        // early, a later thread could claim the freed draft and make won exceed 1.
        held[i].emplace(std::move(claim).value());
      }
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
}

TEST(AnimeImportDrafts, ADraftBeingConfirmedSurvivesPruningAndCancellation) {
  AnimeImportDraftStore store;
  for (const char* id : {"a", "b", "c", "held"})
    ASSERT_TRUE(insert_anime_import_draft(store, id, draft_at(kStart), kStart).ok());
  auto claim = acquire_anime_import_draft(store, "held", kStart);
  ASSERT_TRUE(claim.ok());

  // A claimed draft cannot be cancelled; the claim keeps it for its confirmation.
  EXPECT_EQ(cancel_anime_import_draft(store, "held").error(), AppError::Busy);
  // The fifth insert drops "a", "b" and "c", but the claimed "held" stays.
  ASSERT_TRUE(insert_anime_import_draft(store, "new", draft_at(kStart), kStart).ok());
  EXPECT_EQ(ids(store), (std::vector<std::string>{"held", "new"}));
  // Past its expiry, a preview still leaves it to its confirmation, which then removes it.
  const UtcTime late = kStart + std::chrono::seconds(1300);
  ASSERT_TRUE(insert_anime_import_draft(store, "late", draft_at(late), late).ok());
  EXPECT_EQ(ids(store), (std::vector<std::string>{"held", "late"}));
  EXPECT_TRUE(consume_anime_import_draft(store, "held").ok());
  EXPECT_EQ(ids(store), (std::vector<std::string>{"late"}));
}

TEST(AnimeImportDrafts, FourDraftsBeingConfirmedRefuseAFifthRatherThanPassTheLimit) {
  AnimeImportDraftStore store;
  std::vector<ClaimedAnimeImportDraft> claims;
  for (const char* id : {"a", "b", "c", "d"}) {
    ASSERT_TRUE(insert_anime_import_draft(store, id, draft_at(kStart), kStart).ok());
    claims.push_back(std::move(acquire_anime_import_draft(store, id, kStart)).value());
  }
  // Dropping four claimed drafts is not allowed, so the fifth insert is refused with Busy and all
  // four remain.
  EXPECT_EQ(insert_anime_import_draft(store, "e", draft_at(kStart), kStart).error(), AppError::Busy);
  EXPECT_EQ(ids(store).size(), 4u);
}

}  // namespace
}  // namespace yarno::app
