// The card media commands through the dispatcher over a migrated in-memory database and a real
// card media folder: window rules, the byte-array answer, null for no attachment, the generic
// sentence for a bad file, and the removal of a card's line audio.

#include <gtest/gtest.h>

#include <fstream>

#include "../database/database_test_support.hpp"
#include "app/window_roles.hpp"
#include "command_test_support.hpp"
#include "support/card_images.hpp"

namespace yarno::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kCompanion;

// Each test starts with one session, one episode, and one card due before the fixed clock time in
// the default deck. The card has a 12-byte audio file tied to an episode cue from 9750 to 11250
// ms, and a 4×3 PNG shown on the answer side.
class CardMediaCommands : public testing::DispatcherTest {
 protected:
  CardMediaCommands() {
    fs::create_directories(media_);
    state_->database = database::Database::open_in_memory().value();
    state_->card_media_dir = media_;
    build(CommandServices{{state_, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(), clock_});
    exec("INSERT INTO subtitle_sessions(uid,title,started_at) VALUES('s1','Ep 1','2026-01-01T00:00:00Z');"
         "INSERT INTO immersion_episodes(uid,display_title,media_path,created_at,updated_at) "
         "VALUES('e1','Ep 1','/a.mkv','t','t');"
         "INSERT INTO native_cards(uid,prompt,reading,answer,due_at,created_at,deck_uid,review_order) VALUES('" +
         card_ + "','図書館','としょかん','library','2025-01-01T00:00:00+00:00','t',"
         "'00000000-0000-4000-8000-000000000001',1)");
    // Binary mode and a 12-byte string keep the embedded zero bytes in the file.
    std::ofstream(media_ / (audio_ + ".wav"), std::ios::binary) << std::string("RIFF\x04\x00\x00\x00WAVE", 12);
    std::ofstream(media_ / (image_ + ".png"), std::ios::binary) << yarno::testing::png_bytes(4, 3);
    exec("INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,source_episode_uid,"
         "source_session_uid,cue_start_ms,cue_end_ms,created_at) VALUES('" + audio_ + "','" + card_ +
         "','episode_audio','" + (media_ / (audio_ + ".wav")).string() + "','audio/wav','e1','s1',9750,11250,'t1');"
         "INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,alt_text,image_side,"
         "created_at) VALUES('" + image_ + "','" + card_ + "','card_image','" + (media_ / (image_ + ".png")).string() +
         "','image/png','a library','answer','t2')");
  }
  void exec(const std::string& sql) {
    ASSERT_TRUE(state_->database->with_connection([&](database::Connection& c) { return c.exec(sql); }).ok()) << sql;
  }
  Json ok(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r->resolved.has_value()) << name << ": " << r->rejected.value_or("");
    // The sentinel is not null, so an unanswered call cannot satisfy an expectation of null.
    return r->resolved.value_or(Json("unanswered"));
  }
  std::string refused(const std::string& name, Json args, const std::string& label = "main") {
    auto r = call(name, std::move(args), label);
    EXPECT_TRUE(r->rejected.has_value()) << name;
    return r->rejected.value_or("");
  }
  Json ids(const std::string& attachment) { return {{"cardId", card_}, {"attachmentId", attachment}}; }

  database::testing::TempDir dir_;
  fs::path media_ = dir_.path() / "card-media";
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(UtcTime(1'760'000'000s));
  // Fresh ids for each test. The attachment file names are built from them.
  std::string card_ = new_uid_v7(), audio_ = new_uid_v7(), image_ = new_uid_v7();
};

TEST_F(CardMediaCommands, TheBrowserReadsAudioAndImageAsByteArrays) {
  EXPECT_EQ(json::write(ok("browse_native_card_audio", ids(audio_))),
            R"({"contentType":"audio/wav","bytes":[82,73,70,70,4,0,0,0,87,65,86,69]})");
  Json image = ok("browse_native_card_image", ids(image_));
  EXPECT_EQ(image["contentType"], "image/png");
  // The image answer holds a binary value of the PNG's exact size. json::write renders such a
  // value as a list of numbers, as the audio line above shows.
  EXPECT_EQ(image["bytes"].get_binary().size(), yarno::testing::png_bytes(4, 3).size());
  // Asking for audio with the image's id, or for an image with the audio's id, answers null.
  EXPECT_EQ(ok("browse_native_card_audio", ids(image_)), Json(nullptr));
  EXPECT_EQ(ok("browse_native_card_image", ids(audio_)), Json(nullptr));
  // A file whose bytes are not of its stored type is an error, never null.
  std::ofstream(media_ / (image_ + ".png"), std::ios::binary) << yarno::testing::jpeg_bytes(4, 3);
  EXPECT_EQ(refused("browse_native_card_image", ids(image_)), kGenericPublicError);
}

TEST_F(CardMediaCommands, TheReviewReadsMediaOnlyThroughAnOpenAttempt) {
  auto prompt = ok("start_native_review", Json::object());
  // The prompt for the due card names both attachments.
  ASSERT_EQ(prompt["audioAttachmentId"], audio_);
  ASSERT_EQ(prompt["imageAttachmentId"], image_);
  const Json args = {{"attemptId", prompt["attemptId"]}, {"attachmentId", audio_}};
  EXPECT_EQ(ok("native_card_audio", args)["contentType"], "audio/wav");
  EXPECT_EQ(ok("native_card_image", {{"attemptId", prompt["attemptId"]}, {"attachmentId", image_}})["contentType"],
            "image/png");
  clock_->advance(31min);
  // After 31 minutes the same attempt no longer opens its media, and the answer is null.
  EXPECT_EQ(ok("native_card_audio", args), Json(nullptr));
}

TEST_F(CardMediaCommands, CompanionWindowsAndMissingArgumentsAreRefusedBeforeAnyRead) {
  for (const char* name : {"native_card_audio", "native_card_image", "browse_native_card_audio",
                           "browse_native_card_image", "remove_native_card_audio"}) {
    Json args = {{"attemptId", new_uid_v7()}, {"cardId", card_}, {"attachmentId", audio_}};
    EXPECT_EQ(refused(name, args, kCompanion), kCommandUnavailable) << name;
    // With only attachmentId, the main window gets an argument error rather than the store's
    // sentence.
    EXPECT_NE(refused(name, {{"attachmentId", audio_}}), kGenericPublicError) << name;
  }
  // None of the refused calls touched the audio file.
  EXPECT_TRUE(fs::exists(media_ / (audio_ + ".wav")));
}

TEST_F(CardMediaCommands, RemovingLineAudioDeletesFileThenRowOnceOnly) {
  // The command removes only line audio. The image id is refused and the image file stays.
  EXPECT_EQ(refused("remove_native_card_audio", ids(image_)), kGenericPublicError);
  EXPECT_TRUE(fs::exists(media_ / (image_ + ".png")));

  Json catalog = ok("remove_native_card_audio", ids(audio_));
  EXPECT_EQ(catalog["items"][0]["audioAttachmentId"], Json(nullptr));
  EXPECT_EQ(catalog["items"][0]["imageAttachmentId"], image_);
  EXPECT_FALSE(fs::exists(media_ / (audio_ + ".wav")));
  // The row is gone, so a second removal of the same audio is refused.
  EXPECT_EQ(refused("remove_native_card_audio", ids(audio_)), kGenericPublicError);
}

TEST_F(CardMediaCommands, RemovingLineAudioWhoseFileIsAlreadyGoneDetachesTheRow) {
  fs::remove(media_ / (audio_ + ".wav"));
  // A missing file makes reading fail, but removal still detaches the row.
  EXPECT_EQ(refused("browse_native_card_audio", ids(audio_)), kGenericPublicError);
  EXPECT_EQ(ok("remove_native_card_audio", ids(audio_))["items"][0]["audioAttachmentId"], Json(nullptr));
}

}  // namespace
}  // namespace yarno::app
