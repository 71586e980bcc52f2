// Card media records: the paths behind an open review attempt and behind an active card, the
// file-name look-up of start-up pruning, and the removal of a card's line audio.

#include "database/card_media.hpp"

#include "card_store_support.hpp"

namespace yarno::database {
namespace {

using testing::at;

// Seeds the session s1 and episode e1 that the audio rows reference. It then gives card_ an audio
// row followed by an image row, and gives other_ an audio row, with created_at values in that
// order.
class CardMediaRecords : public testing::CardStoreTest {
 protected:
  CardMediaRecords() {
    exec("INSERT INTO subtitle_sessions(uid,title,started_at) VALUES('s1','Ep 1','2026-01-01T00:00:00Z');"
         "INSERT INTO immersion_episodes(uid,display_title,media_path,created_at,updated_at) "
         "VALUES('e1','Ep 1','/a.mkv','t','t')");
    card_ = add_card("図書館");
    other_ = add_card("猫");
    audio_ = add_audio(card_, "/m/a.wav", "2026-01-01T00:00:01+00:00");
    image_ = add_image(card_, "/m/i.png", "2026-01-01T00:00:02+00:00");
    other_audio_ = add_audio(other_, "/m/o.wav", "2026-01-01T00:00:03+00:00");
  }
  // Inserts an episode_audio attachment cut from cue 100 to 900 ms of e1 and s1, and returns its
  // new uid.
  std::string add_audio(const std::string& card_uid, const std::string& path, const std::string& created_at) {
    std::string uid = new_uid_v7();
    exec("INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,source_episode_uid,"
         "source_session_uid,cue_start_ms,cue_end_ms,created_at) VALUES('" + uid + "','" + card_uid +
         "','episode_audio','" + path + "','audio/wav','e1','s1',100,900,'" + created_at + "')");
    return uid;
  }
  // Inserts a review attempt on card_uid for the meaning question. consumed fills consumed_at, and
  // owner decides which review system the attempt belongs to.
  std::string attempt(const std::string& card_uid, const std::string& expires, const std::string& owner = "native_fsrs",
                      bool consumed = false) {
    std::string uid = new_uid_v7();
    exec("INSERT INTO review_attempts(uid,owner,subject_uid,question,expires_at,consumed_at) VALUES('" + uid + "','" +
         owner + "','" + card_uid + "','meaning','" + expires + "'," + (consumed ? "'t'" : "NULL") + ")");
    return uid;
  }
  // Folds the lookup into one string for table-driven checks: "error" when the call fails, "none"
  // when no path is found, otherwise the path.
  std::string audio_at_review(const std::string& attempt_uid, const std::string& attachment) {
    auto path = native_review_audio_path(db(), attempt_uid, attachment, at(0));
    if (!path.ok()) return "error";
    return path->value_or("none");
  }

  std::string card_, other_, audio_, image_, other_audio_;
};

// Only an attempt that is unconsumed, owned by native_fsrs, on the same card and expiring strictly
// after now unlocks a path. The attachment must also be that card's audio. An attempt expiring
// exactly now counts as closed, and a malformed attempt uid is an error rather than "none".
TEST_F(CardMediaRecords, ReviewPathsNeedAnOpenOwnCardAttemptOnTheCard) {
  const std::string now = format_rfc3339(at(0)), later = format_rfc3339(at(60)), earlier = format_rfc3339(at(-1));
  const std::string open = attempt(card_, later);
  struct Case {
    const char* name;
    std::string attempt;
    std::string attachment;
    std::string expected;
  };
  const Case cases[] = {
      {"open attempt, its audio", open, audio_, "/m/a.wav"},
      {"expiring right now", attempt(card_, now), audio_, "none"},
      {"expired", attempt(card_, earlier), audio_, "none"},
      {"consumed", attempt(card_, later, "native_fsrs", true), audio_, "none"},
      {"a WaniKani attempt", attempt(card_, later, "wanikani"), audio_, "none"},
      {"the image's uid", open, image_, "none"},
      {"another card's audio", open, other_audio_, "none"},
      {"not a uuid", "attempt", audio_, "error"},
  };
  for (const Case& c : cases) EXPECT_EQ(audio_at_review(c.attempt, c.attachment), c.expected) << c.name;
  // The image lookup answers both the path and the stored content type. Asking it for an audio uid
  // finds nothing, because the kind must match.
  auto image = native_review_image_path(db(), open, image_, at(0));
  ASSERT_TRUE(image.ok() && image->has_value());
  EXPECT_EQ((*image)->file_path, "/m/i.png");
  EXPECT_EQ((*image)->content_type, "image/png");
  EXPECT_FALSE(native_review_image_path(db(), open, audio_, at(0)).value().has_value());
}

// Browser lookups require the attachment to be of the asked kind and on the given card. The
// per-card list returns both kinds, audio first here because it was created first.
TEST_F(CardMediaRecords, BrowserPathsBelongToTheActiveCard) {
  EXPECT_EQ(browse_native_card_audio_path(db(), card_, audio_).value(), std::optional<std::string>("/m/a.wav"));
  EXPECT_FALSE(browse_native_card_audio_path(db(), card_, image_).value().has_value());
  EXPECT_FALSE(browse_native_card_audio_path(db(), card_, other_audio_).value().has_value());
  EXPECT_TRUE(browse_native_card_image_path(db(), card_, image_).value().has_value());
  EXPECT_FALSE(browse_native_card_image_path(db(), card_, audio_).value().has_value());
  EXPECT_EQ(native_card_media_paths_for_card(db(), card_).value(),
            (std::vector<std::string>{"/m/a.wav", "/m/i.png"}));

  // Archiving the card hides both of its attachments from the browser lookups.
  exec("UPDATE native_cards SET archived_at='t' WHERE uid='" + card_ + "'");
  EXPECT_FALSE(browse_native_card_audio_path(db(), card_, audio_).value().has_value());
  EXPECT_FALSE(browse_native_card_image_path(db(), card_, image_).value().has_value());
  // The file-name look-up still finds the row of an archived card.
  EXPECT_EQ(native_card_media_file_path_for_uid(db(), audio_).value(), std::optional<std::string>("/m/a.wav"));
  // An unknown uid gives an empty result, not an error.
  EXPECT_FALSE(native_card_media_file_path_for_uid(db(), new_uid_v7()).value().has_value());
}

// The first detach deletes the row and records one activity event naming the card and the
// attachment id. A repeat, or an attempt to detach an image, fails with InvalidImport, writes no
// event and leaves the image row in place.
TEST_F(CardMediaRecords, DetachingLineAudioOnceRecordsItAndASecondTimeFails) {
  auto catalog = detach_native_card_audio(db(), card_, audio_, at(5));
  ASSERT_TRUE(catalog.ok());
  EXPECT_EQ(count("SELECT count(*) FROM native_card_media_attachments WHERE uid='" + audio_ + "'"), 0);
  EXPECT_EQ(rows("SELECT event_type, subject_uid, properties_json FROM activity_events WHERE event_type="
                 "'native_card_audio_removed'"),
            (std::vector<std::string>{"native_card_audio_removed|" + card_ + "|{\"attachmentId\":\"" + audio_ + "\"}"}));
  for (const auto& [name, attachment] : {std::pair{"again", audio_}, std::pair{"an image", image_}}) {
    auto again = detach_native_card_audio(db(), card_, attachment, at(6));
    ASSERT_FALSE(again.ok()) << name;
    EXPECT_EQ(again.error(), AppError::InvalidImport) << name;
  }
  EXPECT_EQ(count("SELECT count(*) FROM activity_events WHERE event_type='native_card_audio_removed'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM native_card_media_attachments WHERE uid='" + image_ + "'"), 1);
}

}  // namespace
}  // namespace yarno::database
