// The store side of the study-time sync: the pending snapshot, the cursor rules, settling
// acknowledgements (local twins and their anime context included), remote changes, and the
// promise that a refused answer changes nothing.

#include "database/study_time_sync.hpp"

#include "core/uuid.hpp"
#include "database/study_time.hpp"
#include "watching_support.hpp"

namespace yarno::database {
namespace {

using testing::at;

// Builds a Japanese, undeleted remote segment. The start and end are turned into RFC 3339 text,
// and the revision and cursor stand for the service's values.
RemoteStudyTimeSegment remote(std::string uid, UtcTime start, UtcTime last, std::int64_t revision,
                              std::int64_t cursor, std::string activity = "immersion") {
  return {std::move(uid), "ja", std::move(activity), format_rfc3339(start), format_rfc3339(last), std::nullopt,
          revision, cursor};
}

class StudyTimeSync : public testing::WatchingTest {
 protected:
  // Records one segment for the activity at now inside a transaction, and reports only whether it
  // committed.
  bool record_study_time_with_policy_in(Database& database, StudyTimeActivity activity, UtcTime now) {
    return database.in_transaction([&](Connection& c) { return record_study_time_with_policy(c, activity, now, false); }).ok();
  }
  void SetUp() override {
    WatchingTest::SetUp();
    // Every later segment and outbox row belongs to account 42, and the SQL checks below rely on
    // that.
    ASSERT_TRUE(select_study_time_account(db(), 42).ok());
  }
  // Reads the first row of the result as an integer; used for count queries.
  std::int64_t number(const std::string& sql) { return std::stoll(rows(sql).front()); }
  std::vector<std::string> dump() {
    std::vector<std::string> all;
    // Takes rows from all five sync tables and puts a "--" after each table, so a row that moves
    // to the next table still shows as a difference. Equal dumps before and after a call mean the
    // call changed nothing.
    for (const char* sql : {"SELECT * FROM study_time_segments ORDER BY uid", "SELECT * FROM study_time_outbox ORDER BY segment_uid",
                            "SELECT * FROM study_time_sync_state ORDER BY account_id",
                            "SELECT * FROM current_study_time_account",
                            "SELECT * FROM study_time_segment_anime_context ORDER BY segment_uid"}) {
      for (auto& row : rows(sql)) all.push_back(row);
      all.push_back("--");
    }
    return all;
  }
  PendingStudyTimeSync pending() {
    auto snapshot = pending_study_time_sync(db());
    EXPECT_TRUE(snapshot.ok());
    // On failure the failure is recorded and an empty snapshot is returned.
    return snapshot.ok() ? *snapshot : PendingStudyTimeSync{};
  }
  Status apply(const std::vector<StudyTimeAcknowledgement>& acks, const std::vector<RemoteStudyTimeSegment>& changes,
               std::int64_t cursor) {
    // Every answer is applied at the same fixed time, at(10'000).
    return apply_study_time_sync(db(), acks, changes, cursor, at(10'000));
  }
  // Refusals default to UnsupportedDatabaseVersion.
  void expect_refused(const Status& status, AppError::Variant variant = AppError::UnsupportedDatabaseVersion) {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().variant(), variant);
  }
};

TEST_F(StudyTimeSync, TheSnapshotHoldsTheHundredOldestOperationsOfTheCurrentAccount) {
  // Makes 150 segments from at(0) to at(149), each with one outbox row.
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(record_new_immersion_time_segment(db(), at(i)).ok());
  // The oldest operation moves to account 7, so account 42's hundred oldest run from at(1) to
  // at(100).
  exec("UPDATE study_time_outbox SET account_id='7' WHERE created_at='" + format_rfc3339(at(0)) + "'");
  auto snapshot = pending();
  EXPECT_EQ(snapshot.cursor, 0);
  ASSERT_EQ(snapshot.operations.size(), 100u);
  EXPECT_EQ(snapshot.operations.front().segment.started_at, format_rfc3339(at(1)));
  EXPECT_EQ(snapshot.operations.back().segment.started_at, format_rfc3339(at(100)));
  EXPECT_EQ(snapshot.operations.front().segment.activity, "immersion");
  EXPECT_EQ(snapshot.operations.front().segment.base_revision, 0);

  // With no account selected, the snapshot is empty and its cursor is 0.
  ASSERT_TRUE(clear_study_time_account(db()).ok());
  snapshot = pending();
  EXPECT_EQ(snapshot.cursor, 0);
  EXPECT_TRUE(snapshot.operations.empty());
}

TEST_F(StudyTimeSync, CursorsMustRiseFromTheStoredOneToTheAnswers) {
  // The stored cursor starts at 10 and only accepted cases move it.
  exec("UPDATE study_time_sync_state SET cursor=10");
  const auto a = new_uid_v7();
  const auto b = new_uid_v7();
  struct Case {
    const char* name;
    std::vector<std::int64_t> change_cursors;
    std::int64_t cursor;
    bool accepted;
  };
  // The accepted cases follow these rules: the answer's cursor is not below the stored one and
  // equals it when there are no changes; otherwise the change cursors rise strictly, start above
  // the stored cursor and end at the answer's cursor. {10, 11} fails because 10 is not above 10,
  // and {11, 13} fails because 13 is not 12.
  const Case cases[] = {
      {"same cursor, no changes", {}, 10, true},
      {"a higher cursor without changes", {}, 12, false},
      {"changes in decreasing order", {12, 11}, 12, false},
      {"last change below the answer's cursor", {11, 13}, 12, false},
      {"a change at the stored cursor", {10, 11}, 11, false},
      {"an answer cursor below the stored one", {}, 9, false},
      {"two rising changes", {11, 12}, 12, true},
  };
  for (const Case& c : cases) {
    std::vector<RemoteStudyTimeSegment> changes;
    for (std::size_t i = 0; i < c.change_cursors.size(); ++i) {
      // The first change always uses uid a and the second uses b, so the accepted cases add at
      // most two segments.
      changes.push_back(remote(i == 0 ? a : b, at(0), at(60), 1, c.change_cursors[i], "wanikani"));
    }
    const auto before = dump();
    auto status = apply({}, changes, c.cursor);
    EXPECT_EQ(status.ok(), c.accepted) << c.name;
    // A refused answer must leave every table as it was.
    if (!c.accepted) EXPECT_EQ(dump(), before) << c.name;
  }
  // Only "two rising changes" moves the cursor, from 10 to 12, and stores a and b under account
  // 42.
  EXPECT_EQ(rows("SELECT cursor FROM study_time_sync_state"), (std::vector<std::string>{"12"}));
  EXPECT_EQ(number("SELECT count(*) FROM study_time_segments WHERE sync_account_id='42'"), 2);

  // One acknowledgement over 100, one change over 500, or a negative cursor each refuses the
  // answer.
  expect_refused(apply(std::vector<StudyTimeAcknowledgement>(101), {}, 12));
  expect_refused(apply({}, std::vector<RemoteStudyTimeSegment>(501), 12));
  expect_refused(apply({}, {}, -1));
}

TEST_F(StudyTimeSync, ARefusedRemoteSegmentRollsBackTheWholeAnswer) {
  // Gives one pending operation for account 42, which each case acknowledges.
  ASSERT_TRUE(record_immersion_time(db(), at(0)).ok());
  auto foreign = new_uid_v7();
  // Adds a segment of account 7, whose uid the last case reuses.
  exec("INSERT INTO study_time_segments(uid,activity,started_at,last_active_at,sync_account_id,language_code) "
       "VALUES('" + foreign + "','wanikani','" + format_rfc3339(at(0)) + "','" + format_rfc3339(at(5)) + "','7','ja')");
  const auto good = remote(new_uid_v7(), at(0), at(60), 1, 1);
  struct Case {
    const char* name;
    RemoteStudyTimeSegment bad;
  };
  auto with = [&](auto change) {
    RemoteStudyTimeSegment segment = remote(new_uid_v7(), at(0), at(60), 1, 2, "wanikani");
    change(segment);
    return segment;
  };
  // Each bad change follows a good one and comes with a valid acknowledgement. The unchanged dump
  // therefore shows that neither the good change nor the acknowledgement is kept once one change
  // is refused.
  const Case cases[] = {
      {"revision 0", with([](auto& s) { s.revision = 0; })},
      {"activity in capitals", with([](auto& s) { s.activity = "Immersion"; })},
      {"language en", with([](auto& s) { s.language_code = "en"; })},
      {"last activity before the start", with([](auto& s) { s.last_active_at = format_rfc3339(at(-1)); })},
      {"a start that is no time", with([](auto& s) { s.started_at = "yesterday"; })},
      {"a uid that is no UUID", with([](auto& s) { s.uid = "segment-1"; })},
      {"a uid of another account", with([&](auto& s) { s.uid = foreign; })},
  };
  for (const Case& c : cases) {
    const auto before = dump();
    auto changes = std::vector<RemoteStudyTimeSegment>{good, c.bad};
    expect_refused(apply({{pending().operations.front().operation_id, remote(pending().operations.front().segment.uid,
                                                                             at(0), at(0), 1, 1)}},
                         changes, 2));
    EXPECT_EQ(dump(), before) << c.name;
  }
  // validate_remote_segment refuses cursor 0 by itself, without an answer around it.
  RemoteStudyTimeSegment cursor_zero = remote(new_uid_v7(), at(0), at(60), 1, 0);
  expect_refused(validate_remote_segment(cursor_zero));
}

TEST_F(StudyTimeSync, AcknowledgementsSettleTheirOperationAndAdoptTheServicesSegment) {
  ASSERT_TRUE(record_study_time_with_policy_in(db(), StudyTimeActivity::YarnoCards, at(0)));
  auto snapshot = pending();
  ASSERT_EQ(snapshot.operations.size(), 1u);
  const auto& op = snapshot.operations.front();
  // The same uid with another last activity is accepted; the service's values win.
  auto answered = remote(op.segment.uid, at(0), at(30), 3, 1, "yarnoCards");
  // The same operation acknowledged twice, plus an acknowledgement for an unknown operation id,
  // still commits.
  ASSERT_TRUE(apply({{op.operation_id, answered}, {op.operation_id, answered}, {new_uid_v7(), remote(new_uid_v7(), at(0), at(1), 1, 1)}},
                    {answered}, 1).ok());
  // The operation is settled, and the service's last activity and revision 3 replace the local
  // ones.
  EXPECT_EQ(number("SELECT count(*) FROM study_time_outbox"), 0);
  EXPECT_EQ(rows("SELECT last_active_at, server_revision FROM study_time_segments"),
            (std::vector<std::string>{format_rfc3339(at(30)) + "|3"}));

  // Older or equal revisions never replace a newer one; a greater one does, deletion mark too.
  auto older = answered;
  older.revision = 2;
  older.cursor = 2;
  older.last_active_at = format_rfc3339(at(99));
  // Revision 2 is below the stored 3, so at(99) is ignored even though the cursor rises.
  ASSERT_TRUE(apply({}, {older}, 2).ok());
  EXPECT_EQ(rows("SELECT last_active_at FROM study_time_segments"), (std::vector<std::string>{format_rfc3339(at(30))}));
  auto deleted = answered;
  deleted.revision = 6;
  deleted.cursor = 3;
  deleted.deleted_at = "2026-01-01T09:00:00+09:00";
  // Revision 6 is above 3, so the deletion mark is taken.
  ASSERT_TRUE(apply({}, {deleted}, 3).ok());
  // The deletion time is stored in UTC, so 09:00+09:00 becomes 00:00+00:00.
  EXPECT_EQ(rows("SELECT deleted_at, server_revision FROM study_time_segments"),
            (std::vector<std::string>{"2026-01-01T00:00:00+00:00|6"}));

  // A segment with a pending local change is not overwritten.
  exec("UPDATE study_time_segments SET deleted_at=NULL");
  ASSERT_TRUE(record_study_time_with_policy_in(db(), StudyTimeActivity::YarnoCards, at(40)));
  auto newer = answered;
  newer.revision = 9;
  newer.cursor = 4;
  newer.last_active_at = format_rfc3339(at(35));
  // Revision 9 is newer, yet the pending local change keeps at(40).
  ASSERT_TRUE(apply({}, {newer}, 4).ok());
  EXPECT_EQ(rows("SELECT last_active_at FROM study_time_segments"), (std::vector<std::string>{format_rfc3339(at(40))}));
}

TEST_F(StudyTimeSync, AnAcknowledgementUnderAnotherUidMovesAnImmersionTwinWithItsContext) {
  ASSERT_TRUE(record_anime_immersion_time(db(), local_[0], at(0), true).ok());
  const auto op = pending().operations.front();
  const auto service_uid = new_uid_v7();
  // The acknowledgement names a uid other than the local one. The local immersion segment takes
  // that uid, and its anime context goes with it.
  ASSERT_TRUE(apply({{op.operation_id, remote(service_uid, at(0), at(0), 1, 1)}}, {}, 0).ok());
  EXPECT_EQ(number("SELECT count(*) FROM study_time_outbox"), 0);
  EXPECT_EQ(rows("SELECT uid, server_revision FROM study_time_segments"), (std::vector<std::string>{service_uid + "|1"}));
  EXPECT_EQ(rows("SELECT segment_uid FROM study_time_segment_anime_context"), (std::vector<std::string>{service_uid}));

  // The same answer for a WaniKani segment is refused, and nothing changes.
  ASSERT_TRUE(record_study_time_with_policy_in(db(), StudyTimeActivity::Wanikani, at(100)));
  const auto wanikani = pending().operations.front();
  const auto before = dump();
  // A WaniKani segment cannot be moved to a new uid the way the immersion segment was.
  expect_refused(apply({{wanikani.operation_id, remote(new_uid_v7(), at(100), at(100), 1, 1, "wanikani")}}, {}, 0));
  EXPECT_EQ(dump(), before);
}

TEST_F(StudyTimeSync, AStalledTwinWithContextsOnBothSidesCommitsAndIsNotSentAgain) {
  // The service already holds B with a context (it came down as a change)...
  const auto service_uid = new_uid_v7();
  ASSERT_TRUE(record_anime_immersion_time(db(), local_[0], at(0), true).ok());
  const auto op = pending().operations.front();
  // B goes in as already synced (revision 1) for account 42, with A's context copied onto it.
  exec("INSERT INTO study_time_segments(uid,activity,started_at,last_active_at,server_revision,sync_account_id,"
       "language_code) VALUES('" + service_uid + "','immersion','" + format_rfc3339(at(0)) + "','" +
       format_rfc3339(at(0)) + "',1,'42','ja')");
  exec("INSERT INTO study_time_segment_anime_context SELECT '" + service_uid +
       "',anime_series_uid,anime_episode_uid,provider_link_uid,series_title,episode_title,season_number,"
       "episode_number,episode_kind,created_at FROM study_time_segment_anime_context");
  // ... and answers the local segment A's operation with it.
  ASSERT_TRUE(apply({{op.operation_id, remote(service_uid, at(0), at(0), 2, 1)}}, {}, 0).ok());
  EXPECT_EQ(rows("SELECT uid FROM study_time_segments WHERE deleted_at IS NULL"), (std::vector<std::string>{service_uid}))
      << "only B stays live";
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_segments WHERE uid='" + op.segment.uid + "' AND deleted_at IS NOT NULL"),
            (std::vector<std::string>{"1"}));
  EXPECT_TRUE(pending().operations.empty());
  // A new recording starts a new segment rather than stretching the deleted A.
  ASSERT_TRUE(record_immersion_time(db(), at(10)).ok());
  ASSERT_EQ(pending().operations.size(), 1u);
  EXPECT_NE(pending().operations.front().segment.uid, op.segment.uid) << "a deleted twin is never stretched";
}

TEST_F(StudyTimeSync, AnotherDevicesEqualSegmentReplacesANeverSyncedOneToTheSecond) {
  ASSERT_TRUE(record_anime_immersion_time(db(), local_[0], at(0), true).ok());
  ASSERT_TRUE(record_anime_immersion_time(db(), local_[1], at(1000), true).ok());
  // This is the local_[0] segment at at(0).
  const auto first = pending().operations[0].segment.uid;
  // With no outbox rows, both local segments count as never synced.
  exec("DELETE FROM study_time_outbox");
  const auto same = new_uid_v7();
  const auto off_by_one = new_uid_v7();
  // Another notation of the same instants, with a fraction, still matches to the second.
  auto twin = remote(same, at(0), at(0), 4, 1);
  // Adds 9 hours and 250 ms, then swaps the formatted offset for +09:00, so the text names the
  // instant at(0) + 250 ms, as the assertion below checks.
  twin.started_at = format_rfc3339(at(0) + std::chrono::hours(9) + std::chrono::milliseconds(250));
  twin.started_at.replace(twin.started_at.size() - 6, 6, "+09:00");
  twin.last_active_at = twin.started_at;
  ASSERT_EQ(parse_rfc3339(twin.started_at).value() - at(0), std::chrono::milliseconds(250));
  // The twin matches the first local segment to the second and replaces it. The second change,
  // at(1001), is one second off the local at(1000), so it is added beside it.
  ASSERT_TRUE(apply({}, {twin, remote(off_by_one, at(1001), at(1001), 1, 2)}, 2).ok());
  EXPECT_EQ(number("SELECT count(*) FROM study_time_segments WHERE uid='" + first + "'"), 0);
  EXPECT_EQ(rows("SELECT started_at FROM study_time_segments WHERE uid='" + same + "'"),
            (std::vector<std::string>{format_rfc3339(at(0) + std::chrono::milliseconds(250))}));
  EXPECT_EQ(rows("SELECT segment_uid FROM study_time_segment_anime_context WHERE anime_episode_uid='" + anime_[0] + "'"),
            (std::vector<std::string>{same}));
  // The three rows are the twin, the local segment at at(1000) and the off-by-one change.
  EXPECT_EQ(number("SELECT count(*) FROM study_time_segments"), 3) << "one second apart stays beside";
  RemoteStudyTimeSegment missing_language = remote(new_uid_v7(), at(0), at(1), 1, 3);
  // The helper fills in "ja", since no language is named here.
  EXPECT_EQ(missing_language.language_code, "ja");
}

}  // namespace
}  // namespace yarno::database
