// The study-time sync of the account store, run against both engines: acknowledgements,
// remote changes in cursor order with hasMore paging, idempotent operations, the immersion
// twin of another device, and merges of a device that missed a revision.

#include <gtest/gtest.h>

#include <set>

#include "account_service/account_store.hpp"
#include "account_service/secrets.hpp"
#include "core/uuid.hpp"
#include "support/postgres_cluster.hpp"

namespace yarno::account_service {
namespace {

UtcTime at(const char* text) { return *parse_rfc3339(text); }

struct Engine {
  std::string name;
  std::function<std::optional<std::unique_ptr<SqlBackend>>()> open;
  friend void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }
};

std::optional<std::unique_ptr<SqlBackend>> open_sqlite() {
  auto backend = open_sqlite_memory_backend();
  if (!backend.ok()) return std::nullopt;
  return std::move(backend).value();
}

std::optional<std::unique_ptr<SqlBackend>> open_postgres() {
  auto conninfo = testing::fresh_postgres_database();
  if (!conninfo) return std::nullopt;
  auto backend = open_postgres_backend(*conninfo, 2);
  if (!backend.ok()) {
    ADD_FAILURE() << "PostgreSQL store: " << backend.error().detail();
    return std::nullopt;
  }
  return std::move(backend).value();
}

SyncOperation operation(const std::string& uid, const char* activity, const char* start, const char* last,
                        std::int64_t base = 0) {
  return SyncOperation{new_uid_v7(), SegmentInput{uid, "ja", activity, at(start), at(last), std::nullopt, base}};
}

class AccountStoreSyncTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    auto backend = GetParam().open();
    ASSERT_TRUE(backend.has_value()) << "the " << GetParam().name << " store could not be opened";
    store_ = std::make_unique<AccountStore>(std::move(*backend), 3);
    account_ = new_account("hikari@example.jp");
  }

  std::int64_t new_account(const std::string& email) {
    NewRegistration registration{email, email, "$argon2id$stub", secret_hash(new_secret()), now_ + std::chrono::hours(1),
                                 std::nullopt, now_};
    EXPECT_TRUE(store_->register_account(registration, now_).ok());
    auto account = store_->find_account(email);
    EXPECT_TRUE(account.ok() && account->has_value());
    return (*account)->id;
  }

  SyncReply sync(std::int64_t cursor, std::vector<SyncOperation> operations, std::int64_t account = 0) {
    auto reply = store_->sync(account ? account : account_, SyncRequest{cursor, std::move(operations)}, now_);
    EXPECT_TRUE(reply.ok()) << (reply.ok() ? "" : reply.error().detail());
    return reply.ok() ? std::move(reply).value() : SyncReply{};
  }

  // Follows hasMore from `cursor` and answers every change in order.
  std::vector<StoredSegment> pull_all(std::int64_t cursor, std::int64_t account = 0) {
    std::vector<StoredSegment> all;
    for (int page = 0; page < 20; ++page) {
      SyncReply reply = sync(cursor, {}, account);
      all.insert(all.end(), reply.changes.begin(), reply.changes.end());
      cursor = reply.cursor;
      if (!reply.has_more) break;
    }
    return all;
  }

  UtcTime now_ = at("2026-03-01T12:00:00Z");
  std::unique_ptr<AccountStore> store_;
  std::int64_t account_ = 0;
};

TEST_P(AccountStoreSyncTest, AcknowledgesEachOperationAndFeedsOtherDevicesInCursorOrder) {
  const std::string reviews = new_uid_v7(), cards = new_uid_v7(), episode = new_uid_v7();
  SyncReply first = sync(0, {operation(reviews, "wanikani", "2026-03-01T07:30:00Z", "2026-03-01T07:52:10.250Z"),
                             operation(cards, "yarnoCards", "2026-03-01T08:00:00+09:00", "2026-03-01T08:14:00+09:00"),
                             operation(episode, "immersion", "2026-03-01T09:00:00Z", "2026-03-01T09:23:40Z")});
  ASSERT_EQ(first.acknowledgements.size(), 3u);
  EXPECT_EQ(first.acknowledgements[0].segment.uid, reviews);
  EXPECT_EQ(first.acknowledgements[0].segment.last_active_at, "2026-03-01T07:52:10.250+00:00");
  EXPECT_EQ(first.acknowledgements[1].segment.started_at, "2026-02-28T23:00:00+00:00");
  for (const auto& ack : first.acknowledgements) {
    EXPECT_EQ(ack.segment.revision, 1);
    EXPECT_GE(ack.segment.cursor, 1);
  }
  // The device's own changes come back too (page of 3), so its cursor moves past them.
  EXPECT_EQ(first.changes.size(), 3u);
  EXPECT_EQ(first.cursor, first.changes.back().cursor);
  EXPECT_FALSE(first.has_more);

  // A second device starting from 0 sees every segment once, cursors strictly increasing.
  auto seen = pull_all(0);
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1].cursor, seen[i].cursor);

  // An edit moves the segment to the end of the feed with the next revision.
  SyncReply edit = sync(first.cursor, {operation(reviews, "wanikani", "2026-03-01T07:30:00Z",
                                                 "2026-03-01T07:58:00Z", 1)});
  EXPECT_EQ(edit.acknowledgements[0].segment.revision, 2);
  ASSERT_EQ(edit.changes.size(), 1u);
  EXPECT_EQ(edit.changes[0].uid, reviews);
  EXPECT_EQ(edit.cursor, edit.changes[0].cursor);
  EXPECT_GT(edit.cursor, first.cursor);
}

TEST_P(AccountStoreSyncTest, PagesWithHasMoreUntilTheFeedIsRead) {
  std::vector<SyncOperation> operations;
  for (int i = 0; i < 8; ++i) {
    std::string minute = std::to_string(10 + i);
    operations.push_back(operation(new_uid_v7(), "yarnoCards", ("2026-03-01T10:" + minute + ":00Z").c_str(),
                                   ("2026-03-01T10:" + minute + ":30Z").c_str()));
  }
  sync(0, operations);
  SyncReply page = sync(0, {});
  EXPECT_EQ(page.changes.size(), 3u);
  EXPECT_TRUE(page.has_more);
  EXPECT_EQ(page.cursor, page.changes.back().cursor);
  auto all = pull_all(0);
  EXPECT_EQ(all.size(), 8u);
  std::set<std::string> uids;
  for (const auto& s : all) uids.insert(s.uid);
  EXPECT_EQ(uids.size(), 8u);
  // At the end of the feed the cursor stays where the device is.
  SyncReply end = sync(all.back().cursor, {});
  EXPECT_TRUE(end.changes.empty());
  EXPECT_FALSE(end.has_more);
  EXPECT_EQ(end.cursor, all.back().cursor);
}

TEST_P(AccountStoreSyncTest, ARepeatedRequestChangesNothing) {
  auto op = operation(new_uid_v7(), "wanikani", "2026-03-01T07:30:00Z", "2026-03-01T07:45:00Z");
  SyncReply first = sync(0, {op});
  SyncReply again = sync(0, {op});
  ASSERT_EQ(again.acknowledgements.size(), 1u);
  EXPECT_EQ(again.acknowledgements[0].segment.revision, first.acknowledgements[0].segment.revision);
  EXPECT_EQ(again.acknowledgements[0].segment.cursor, first.acknowledgements[0].segment.cursor);
  EXPECT_EQ(again.cursor, first.cursor);
  EXPECT_EQ(pull_all(0).size(), 1u);
  // The same operation id with other content (a confused device) is still answered, not applied.
  op.segment.last_active_at = at("2026-03-01T08:45:00Z");
  SyncReply changed = sync(first.cursor, {op});
  EXPECT_EQ(changed.acknowledgements[0].segment.last_active_at, "2026-03-01T07:45:00+00:00");
  EXPECT_TRUE(changed.changes.empty());
}

TEST_P(AccountStoreSyncTest, TheSameWatchingFromTwoDevicesIsOneSegment) {
  const std::string laptop = new_uid_v7(), desktop = new_uid_v7();
  SyncReply first = sync(0, {operation(laptop, "immersion", "2026-03-01T20:00:00Z", "2026-03-01T20:24:00Z")});
  SyncReply second = sync(first.cursor, {operation(desktop, "immersion", "2026-03-01T20:00:00Z", "2026-03-01T20:24:00Z")});
  ASSERT_EQ(second.acknowledgements.size(), 1u);
  EXPECT_EQ(second.acknowledgements[0].segment.uid, laptop);
  EXPECT_EQ(pull_all(0).size(), 1u);
  // A one-second difference is other watching; so is the same time in another activity.
  SyncReply other = sync(second.cursor, {operation(desktop, "immersion", "2026-03-01T20:00:00Z", "2026-03-01T20:24:01Z"),
                                         operation(new_uid_v7(), "wanikani", "2026-03-01T20:00:00Z", "2026-03-01T20:24:00Z")});
  EXPECT_EQ(other.acknowledgements[0].segment.uid, desktop);
  EXPECT_EQ(pull_all(0).size(), 3u);
}

TEST_P(AccountStoreSyncTest, ADeviceThatMissedARevisionKeepsBothDevicesTime) {
  const std::string uid = new_uid_v7();
  sync(0, {operation(uid, "yarnoCards", "2026-03-01T10:00:00Z", "2026-03-01T10:20:00Z")});
  sync(0, {operation(uid, "yarnoCards", "2026-03-01T10:00:00Z", "2026-03-01T10:30:00Z", 1)});  // revision 2
  // Another device still on revision 1 extends the start and marks nothing deleted.
  SyncReply stale = sync(0, {operation(uid, "yarnoCards", "2026-03-01T09:55:00Z", "2026-03-01T10:25:00Z", 1)});
  const auto& kept = stale.acknowledgements[0].segment;
  EXPECT_EQ(kept.revision, 3);
  EXPECT_EQ(kept.started_at, "2026-03-01T09:55:00+00:00");
  EXPECT_EQ(kept.last_active_at, "2026-03-01T10:30:00+00:00");
  // A deletion from either side stays.
  auto deletion = operation(uid, "yarnoCards", "2026-03-01T10:00:00Z", "2026-03-01T10:20:00Z", 1);
  deletion.segment.deleted_at = at("2026-03-02T08:00:00Z");
  SyncReply deleted = sync(0, {deletion});
  EXPECT_EQ(deleted.acknowledgements[0].segment.deleted_at, "2026-03-02T08:00:00+00:00");
  EXPECT_EQ(deleted.acknowledgements[0].segment.revision, 4);
}

TEST_P(AccountStoreSyncTest, AccountsNeverSeeEachOthersSegments) {
  const std::int64_t other = new_account("sora@example.jp");
  const std::string uid = new_uid_v7();
  sync(0, {operation(uid, "wanikani", "2026-03-01T07:30:00Z", "2026-03-01T07:45:00Z")});
  EXPECT_TRUE(pull_all(0, other).empty());
  // The same uid under the other account is that account's own segment.
  SyncReply theirs = sync(0, {operation(uid, "immersion", "2026-03-01T21:00:00Z", "2026-03-01T21:20:00Z")}, other);
  EXPECT_EQ(theirs.acknowledgements[0].segment.revision, 1);
  EXPECT_EQ(pull_all(0)[0].activity, "wanikani");
}

TEST_P(AccountStoreSyncTest, SessionsAndClaimsFollowTheirLifetimes) {
  NewSession session{secret_hash("token-a"), now_ + std::chrono::hours(1)};
  ASSERT_TRUE(store_->create_session(account_, session, now_).ok());
  auto identity = store_->session_identity(session.token_hash, now_);
  ASSERT_TRUE(identity.ok() && identity->has_value());
  EXPECT_EQ((*identity)->email, "hikari@example.jp");
  auto expired = store_->session_identity(session.token_hash, now_ + std::chrono::hours(2));
  EXPECT_FALSE(expired.ok() && expired->has_value());
  ASSERT_TRUE(store_->delete_session(session.token_hash).ok());
  auto gone = store_->session_identity(session.token_hash, now_);
  EXPECT_FALSE(gone.ok() && gone->has_value());

  // An unconfirmed registration: the claim waits, the confirmation opens it, the hand-off is spent.
  NewRegistration pending{"Mei@Example.jp", "mei@example.jp", "$argon2id$stub", secret_hash("handoff"),
                          now_ + std::chrono::hours(1), secret_hash("code"), now_ + std::chrono::hours(48)};
  ASSERT_TRUE(store_->register_account(pending, now_).ok());
  NewSession claimed{secret_hash("token-b"), now_ + std::chrono::hours(1)};
  EXPECT_TRUE(std::holds_alternative<ClaimPending>(*store_->claim(secret_hash("handoff"), claimed, now_)));
  EXPECT_FALSE(*store_->confirm_account(secret_hash("wrong"), now_));
  EXPECT_TRUE(*store_->confirm_account(secret_hash("code"), now_));
  auto outcome = store_->claim(secret_hash("handoff"), claimed, now_);
  ASSERT_TRUE(std::holds_alternative<AccountIdentity>(*outcome));
  EXPECT_EQ(std::get<AccountIdentity>(*outcome).email, "Mei@Example.jp");
  EXPECT_TRUE(std::holds_alternative<ClaimUnknown>(*store_->claim(secret_hash("handoff"), claimed, now_)));
  // A confirmed address cannot be registered again.
  EXPECT_EQ(*store_->register_account(pending, now_), RegistrationOutcome::AlreadyConfirmed);
}

INSTANTIATE_TEST_SUITE_P(Engines, AccountStoreSyncTest,
                         ::testing::Values(Engine{"Sqlite", open_sqlite}, Engine{"Postgres", open_postgres}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace yarno::account_service
