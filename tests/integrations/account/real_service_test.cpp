// The client against the real account service in local mode on 127.0.0.1 over plain http, as
// scripts/run.sh pairs them: register, claim, check, sync twice (the second pulls what the
// first pushed), sign out.

#include <gtest/gtest.h>

#include "integrations/account/client.hpp"
#include "integrations/account/origin.hpp"
#include "integrations/account/study_time_sync.hpp"
#include "support/account_service_harness.hpp"

namespace yarno::integrations::account {
namespace {

TEST(AccountClientRealServiceTest, TheLocalServiceSpeaksTheClientsProtocol) {
  ::yarno::testing::RunningService service;
  const std::string origin = "http://127.0.0.1:" + std::to_string(service.port()) + "/";
  ASSERT_TRUE(valid_account_api_origin(origin, "127.0.0.1"));
  http::ClientOptions options;
  options.user_agent.clear();
  AccountClient client(*http::make_client(options), origin);

  auto handoff = client.register_account("learner@example.test", "correct horse battery");
  ASSERT_TRUE(handoff.ok()) << handoff.error();
  ASSERT_TRUE(handoff->has_value()) << "local mode answers a hand-off";
  auto claimed = client.claim(**handoff);
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  ASSERT_TRUE(claimed->has_value()) << "local mode confirms at once";
  const AccountSession session = **claimed;
  EXPECT_EQ(session.email, "learner@example.test");

  auto signed_in = client.sign_in("learner@example.test", "correct horse battery");
  ASSERT_TRUE(signed_in.ok()) << signed_in.error();
  EXPECT_EQ(signed_in->account_id, session.account_id);
  auto refused = client.sign_in("learner@example.test", "wrong password");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), sentence::kNotAccepted);

  auto check = client.check_session(session.token);
  ASSERT_TRUE(std::holds_alternative<SessionValid>(check));
  EXPECT_EQ(std::get<SessionValid>(check).identity.account_id, session.account_id);

  domain::PendingStudyTimeSync pending;
  pending.operations.push_back({"0190a3c2-7b4e-7cc1-8d2f-000000000001",
                                {"0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e", "ja", "immersion",
                                 "2026-03-01T10:00:00+00:00", "2026-03-01T10:05:00+00:00", std::nullopt, 0}});
  auto pushed = client.send_sync(session.token, study_time_sync_request_body(pending), kSyncAnswerLimit);
  ASSERT_TRUE(pushed.ok());
  ASSERT_EQ(pushed->status, 200) << pushed->body.value_or("");
  auto answer = parse_study_time_sync_response(*pushed->body);
  ASSERT_TRUE(answer.has_value()) << *pushed->body;
  ASSERT_EQ(answer->acknowledgements.size(), 1u);
  EXPECT_EQ(answer->acknowledgements[0].first, pending.operations[0].operation_id);
  EXPECT_GE(answer->acknowledgements[0].second.revision, 1);

  // Another device with the cursor 0 pulls the segment as a change.
  auto pulled = client.send_sync(signed_in->token, study_time_sync_request_body({}), kSyncAnswerLimit);
  ASSERT_TRUE(pulled.ok());
  auto changes = parse_study_time_sync_response(pulled->body.value_or(""));
  ASSERT_TRUE(changes.has_value()) << pulled->body.value_or("");
  ASSERT_EQ(changes->changes.size(), 1u);
  EXPECT_EQ(changes->changes[0].uid, pending.operations[0].segment.uid);
  EXPECT_EQ(changes->cursor, changes->changes[0].cursor);

  client.sign_out(session.token);
  EXPECT_TRUE(std::holds_alternative<SessionRejected>(client.check_session(session.token)));
  EXPECT_TRUE(std::holds_alternative<SessionValid>(client.check_session(signed_in->token)));
}

}  // namespace
}  // namespace yarno::integrations::account
