// Pairing, replacing and relinking an episode's SRT through the dispatcher with a scripted
// open panel: the refreshed page, null for a closed panel, the mismatch of an edited copy and
// the study guard of the replacement before any panel opens.

#include "playback_test_support.hpp"

namespace yarno::app {
namespace {

using testing::kCompanion;
using testing::PlaybackCommandsTest;
using testing::kClipSubtitles;
using testing::write_bytes;

using SubtitlePairingTest = PlaybackCommandsTest;

// A closed panel resolves null for each of the three commands, and afterwards the episode still
// has no stored session.
TEST_F(SubtitlePairingTest, PairingAnswersThePageWithSubtitlesReadyAndAClosedPanelAnswersNull) {
  for (const char* command : {"pair_episode_subtitles", "replace_episode_subtitles", "relink_episode_subtitles"}) {
    // answer_panel scripts what the next open panel returns; nullopt stands for a panel that was
    // closed.
    answer_panel(std::nullopt);
    auto cancelled = call(command, {{"episodeId", episode_}});
    EXPECT_EQ(cancelled->resolved, Json(nullptr)) << command;
  }
  EXPECT_FALSE(database::episode(db(), episode_)->session_uid.has_value());

  answer_panel(subtitles_);
  Json page = resolved(call("pair_episode_subtitles", {{"episodeId", episode_}}));
  EXPECT_EQ(page["episode"]["subtitleReady"], true);
  EXPECT_EQ(page["episode"]["subtitleSourceAvailable"], true);
  ASSERT_TRUE(page["vocabulary"].is_object());
  EXPECT_GT(page["vocabulary"]["uniqueWords"].get<int>(), 0);
  // The panel must have been opened with subtitle_file_filter.
  EXPECT_EQ(chooser_->requests().back().filter, subtitle_file_filter());

  // A second pairing of the same episode is refused; replacing stores a new session.
  answer_panel(subtitles_);
  // The same episode cannot be paired twice, and the refusal carries only the generic public text.
  EXPECT_EQ(call("pair_episode_subtitles", {{"episodeId", episode_}})->rejected, std::string(kGenericPublicError));
  auto first_session = database::episode(db(), episode_)->session_uid;
  // The replacement file has an uppercase .SRT extension and different text; it is still accepted
  // and gets a new session uid.
  auto other = scratch_ / "Nichijou - 01 (fixed).SRT";
  write_bytes(other, "1\n00:00:01,000 --> 00:00:02,000\nおはよう\n");
  answer_panel(other);
  Json replaced = resolved(call("replace_episode_subtitles", {{"episodeId", episode_}}));
  EXPECT_EQ(replaced["episode"]["subtitleReady"], true);
  EXPECT_NE(database::episode(db(), episode_)->session_uid, first_session);
}

TEST_F(SubtitlePairingTest, RelinkingTakesOnlyTheSameFileAtItsNewPlace) {
  pair();
  const auto session = database::episode(db(), episode_)->session_uid;
  auto moved = scratch_ / "moved" / "Nichijou - 01.ja.srt";
  std::filesystem::create_directories(moved.parent_path());
  // The paired file is moved, so relinking must find it at its new place.
  std::filesystem::rename(subtitles_, moved);

  auto edited = scratch_ / "edited.srt";
  // The edited copy is the original clip with a third cue appended, so relinking to it is refused
  // as a mismatch.
  write_bytes(edited, kClipSubtitles + "\n3\n00:00:06,000 --> 00:00:07,000\n追加\n");
  answer_panel(edited);
  EXPECT_EQ(call("relink_episode_subtitles", {{"episodeId", episode_}})->rejected,
            "SUBTITLE_MISMATCH:Choose the same subtitle file that was originally paired.");

  answer_panel(moved);
  Json page = resolved(call("relink_episode_subtitles", {{"episodeId", episode_}}));
  EXPECT_EQ(page["episode"]["subtitleSourceAvailable"], true);
  auto record = database::episode(db(), episode_).value();
  // Relinking keeps the original session uid and stores the canonical path of the moved file.
  EXPECT_EQ(record.session_uid, session);
  EXPECT_EQ(record.subtitle_path, std::filesystem::canonical(moved).string());
}

TEST_F(SubtitlePairingTest, BadFilesAreRefusedWithTheirOwnTextsAndChangeNothing) {
  auto empty = scratch_ / "empty.srt";
  write_bytes(empty, "");
  auto latin1 = scratch_ / "latin1.srt";
  write_bytes(latin1, "1\n00:00:01,000 --> 00:00:02,000\n\xe9t\xe9\n");
  auto big = scratch_ / "big.srt";
  // 8 MiB plus one byte, just past the import limit named in the expected text.
  write_bytes(big, std::string(8 * 1024 * 1024 + 1, 'a'));
  // The episode's video file is offered as subtitles, for the case of a file that is not SRT.
  auto video_as_subtitles = video_;
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string expected;
  } cases[] = {
      {"a file that is no SRT", video_as_subtitles, std::string(kGenericPublicError)},
      {"a missing file", scratch_ / "gone.srt", std::string(kGenericPublicError)},
      {"text that is not UTF-8", latin1, "INVALID_SUBTITLES:Choose a valid SubRip subtitle file."},
      {"one byte over 8 MiB", big, "SUBTITLE_TOO_LARGE:That subtitle file is larger than Yarno’s 8 MB local import limit."},
      {"an empty file", empty, "INVALID_SUBTITLES:Choose a valid SubRip subtitle file."},
  };
  for (const auto& c : cases) {
    answer_panel(c.path);
    EXPECT_EQ(call("pair_episode_subtitles", {{"episodeId", episode_}})->rejected, c.expected) << c.name;
  }
  // None of the five refused files stored a session for the episode.
  EXPECT_FALSE(database::episode(db(), episode_)->session_uid.has_value());
}

TEST_F(SubtitlePairingTest, ReplacingWhileAStudyExistsIsRefusedBeforeAnyPanelOpens) {
  pair();
  const auto panels = chooser_->requests().size();
  for (auto phase : {StudyPhase::Reserved, StudyPhase::Active, StudyPhase::Stopping,
                     StudyPhase::Cancelled}) {
    // Every phase, Cancelled included, must block replacement; each round holds a study with a
    // fresh id.
    hold_study(phase, Uuid::v7());
    EXPECT_EQ(call("replace_episode_subtitles", {{"episodeId", episode_}})->rejected,
              std::string(kGenericPublicError));
  }
  // The panel count is unchanged, so the refusals came before any panel opened.
  EXPECT_EQ(chooser_->requests().size(), panels);

  // A companion window may call none of the three, whatever the panel would answer.
  for (const char* command : {"pair_episode_subtitles", "replace_episode_subtitles", "relink_episode_subtitles"}) {
    // A companion window is refused with the unavailable-command text instead of the generic
    // error.
    EXPECT_EQ(call(command, {{"episodeId", episode_}}, kCompanion)->rejected, std::string(kCommandUnavailable));
  }
  EXPECT_EQ(chooser_->requests().size(), panels);
}

}  // namespace
}  // namespace yarno::app
