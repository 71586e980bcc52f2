// Cutting a line's audio with a second mpv: the argument list, the bounded run against fake
// players (hang, failure, size limits) and real headless mpv on ffmpeg clips with a stereo,
// a 5.1 and no audio track while the playback session goes on.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>

#include "integrations/mpv/audio_clip.hpp"
#include "integrations/mpv/mpv_controller.hpp"
#include "integrations/mpv/mpv_test_support.hpp"

namespace yarno::integrations::mpv {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::ScratchDir;
using testing::read_bytes;
using testing::write_bytes;

std::filesystem::path script(const ScratchDir& dir, const std::string& name, const std::string& body) {
  auto path = dir / name;
  write_bytes(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// clip_seconds_text turns milliseconds into seconds with exactly three decimals, so 250 gives
// "0.250" and 0 gives "0.000". The full argument list is compared in order: the player path first,
// then the options, then "--" so that the video path is never read as an option.
TEST(AudioClipArgumentsTest, SecondsHaveThreeDecimalsAndTheListIsExact) {
  EXPECT_EQ(clip_seconds_text(12'345), "12.345");
  EXPECT_EQ(clip_seconds_text(250), "0.250");
  EXPECT_EQ(clip_seconds_text(8'000), "8.000");
  EXPECT_EQ(clip_seconds_text(0), "0.000");
  EXPECT_EQ(audio_clip_arguments("/usr/bin/mpv", 9'750, 11'250, "2", "/data/card-media/a.wav", "/v/ep 01.mkv"),
            (std::vector<std::string>{"/usr/bin/mpv", "--no-terminal", "--really-quiet", "--no-video",
                                      "--force-window=no", "--start=9.750", "--end=11.250", "--aid=2", "--ao=pcm",
                                      "--audio-channels=stereo", "--audio-format=s16",
                                      "--ao-pcm-file=/data/card-media/a.wav", "--", "/v/ep 01.mkv"}));
  // Bytes that are not UTF-8 in the output path become U+FFFD.
  auto odd = audio_clip_arguments("/m", 0, 1, "1", std::string("/d/\xff.wav"), "/v.mkv");
  // Index 11 is the --ao-pcm-file entry: 0 is the player, 1 to 10 are the fixed options before it.
  // The lone 0xFF byte comes back as EF BF BD, which is the UTF-8 encoding of U+FFFD.
  EXPECT_EQ(odd[11], "--ao-pcm-file=/d/\xEF\xBF\xBD.wav");
}

// The player's argument list is {player, out}, so every fake body receives the output path as
// "$1". Each case shows whether run_audio_clip_player kills a player that runs past 400 ms, what
// error it reports, and whether it leaves the output file behind.
TEST(AudioClipRunTest, FakePlayersAreBoundedByTimeExitStatusAndSize) {
  ScratchDir dir;
  const auto out = dir / "clip.wav";
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    AppError error;
    bool file_left;
  };
  // 5 MiB is 5,242,880 bytes, and one byte more is refused as InvalidImport. In the passing row
  // AppError::Busy is never compared, because the error is only checked when the status fails.
  const Case cases[] = {
      {"hang past the limit", "printf x > \"$1\"; exec sleep 30", false, AppError::MpvPlaybackFailed, false},
      {"failed exit", "printf x > \"$1\"; exit 3", false, AppError::MpvPlaybackFailed, false},
      {"empty file", ": > \"$1\"", false, AppError::InvalidImport, false},
      {"one byte over 5 MiB", "head -c 5242881 /dev/zero > \"$1\"", false, AppError::InvalidImport, false},
      {"exactly 5 MiB", "head -c 5242880 /dev/zero > \"$1\"", true, AppError::Busy, true},
      {"no file at all", "exit 0", false, AppError::MpvPlaybackFailed, false},
  };
  for (const Case& c : cases) {
    // Removing the file first means file_left reflects only the current case's run, not a file
    // left by the previous one.
    std::filesystem::remove(out);
    auto player = script(dir, "fake-mpv", c.body);
    const auto started = std::chrono::steady_clock::now();
    Status status = run_audio_clip_player({player.string(), out.string()}, out, 400ms);
    // The hanging fake would sleep 30 s, so finishing under 5 s shows the 400 ms limit cut it
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name;
    EXPECT_EQ(status.ok(), c.ok) << c.name;
    if (!status.ok()) EXPECT_EQ(status.error(), c.error) << c.name;
    EXPECT_EQ(std::filesystem::exists(out), c.file_left) << c.name;
  }
  // A player path that does not exist cannot be started, and that is reported as
  // MpvPlaybackFailed, the same as a failed run.
  EXPECT_EQ(run_audio_clip_player({(dir / "missing").string()}, out, 400ms).error(), AppError::MpvPlaybackFailed);
}

// The format and length of a WAV file written by mpv's PCM output (plain or extensible header).
struct WavInfo {
  // Channel count from the fmt chunk.
  std::uint16_t channels = 0;
  // Sample rate in hertz.
  std::uint32_t rate = 0;
  // Bits per sample.
  std::uint16_t bits = 0;
  // Length of the PCM payload in bytes, capped to what the file actually holds.
  std::uint64_t data_bytes = 0;
};

// Checks the 12-byte RIFF/WAVE header, then walks the chunks from offset 12. Each chunk has a
// 4-byte id and a little-endian 4-byte size. The walk returns at the first data chunk, and yields
// nullopt when no data chunk is found or the format tag is neither PCM (1) nor extensible
// (0xFFFE).
std::optional<WavInfo> wav_info(const std::string& bytes) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
  // Little-endian read. For example, the rate bytes 80 BB 00 00 give u16 values 0xBB80 and 0, so
  // u32 returns 48,000.
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8); };
  auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
  WavInfo info;
  // The bound makes sure a whole 8-byte chunk header fits before its id and size are read.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::string id = bytes.substr(at, 4);
    std::uint32_t size = u32(at + 4);
    if (id == "fmt ") {
      // The fmt body starts 8 bytes in. Its layout is tag at +0, channels at +2, rate at +4, byte
      // rate at +8, block align at +12 and bits at +14, which gives offsets 8, 10, 12 and 22 from
      // the chunk start.
      const std::uint16_t tag = u16(at + 8);
      if (tag != 1 && tag != 0xFFFE) return std::nullopt;
      info.channels = u16(at + 10);
      info.rate = u32(at + 12);
      info.bits = u16(at + 22);
    } else if (id == "data") {
      // mpv may leave the size of a file it could not rewind unset: count what is there.
      info.data_bytes = std::min<std::uint64_t>(size, bytes.size() - at - 8);
      return info;
    }
    // Chunks are padded to an even length. A chunk of size 17 therefore advances the walk by 8 +
    // 17 + 1 = 26 bytes.
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// The clips are made once per suite with ffmpeg and shared by every test. A test is skipped when
// mpv or ffmpeg is not found.
class RealAudioClipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mpv_ = testing::system_binary("mpv");
    auto ffmpeg = testing::system_binary("ffmpeg");
    if (!mpv_ || !ffmpeg) return;
    media_ = std::make_unique<ScratchDir>();
    // Each clip is a 14-second, 160x120 test pattern at 10 fps with one keyframe every 10 frames.
    // A layout adds a 440 Hz sine at 48 kHz as AAC, with 6 channels for "5.1" and 2 otherwise.
    // Without a layout the clip has no audio track.
    auto make = [&](const std::string& name, std::optional<std::string> layout) {
      std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=160x120:rate=10:duration=14"};
      if (layout) {
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=14", "-c:a",
                                 "aac", "-ac", *layout == "5.1" ? "6" : "2"});
      }
      args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p",
                               "-t", "14", (*media_ / name).string()});
      return testing::run_tool(*ffmpeg, args);
    };
    // The && chain stops at the first ffmpeg failure, so clips_ok_ is true only when all three
    // clips were made.
    clips_ok_ = make("stereo.mkv", "stereo") && make("surround.mkv", "5.1") && make("silent.mkv", std::nullopt);
  }
  static void TearDownTestSuite() { media_.reset(); }

  void SetUp() override {
    if (!mpv_ || !media_) GTEST_SKIP() << "mpv or ffmpeg is not installed";
    ASSERT_TRUE(clips_ok_) << "ffmpeg could not make the test clips";
    std::filesystem::create_directories(data);
    // The wrapper runs the real mpv with no user config, null video and audio outputs and no
    // automatic subtitle loading. It passes every argument through, so the session runs without a
    // window or sound.
    write_bytes(wrapper, "#!/bin/sh\nexec " + mpv_->string() +
                             " --no-config --vo=null --ao=null --sub-auto=no \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    // A single cue from 10 s to 11 s.
    cues.push_back({{"図書館に行く", 10'000, 11'000}, {}});
  }

  std::string clip(const std::string& name) const { return (*media_ / name).string(); }
  // A running session on the clip, once its state names an audio track (or after a while).
  Result<Uuid> play(MpvController& controller, const std::string& name) {
    auto session = controller.launch_path_with_overlay(clip(name), cues, SubtitleOverlayStyle{}, std::nullopt, false);
    if (session.ok()) {
      // The result of eventually is ignored: a session that never reaches 500 ms of position is
      // still returned, and the test goes on with it.
      eventually([&] {
        auto status = controller.video_playback_status();
        return status && status->position_ms.value_or(0) >= 500;
      });
    }
    return session;
  }

  // The suite-wide state is static so that SetUpTestSuite can fill it before any fixture instance
  // exists.
  static inline std::optional<std::filesystem::path> mpv_;
  static inline std::unique_ptr<ScratchDir> media_;
  static inline bool clips_ok_ = false;
  // scratch must be declared before data and wrapper, because members are initialised in
  // declaration order and both paths are built from it.
  ScratchDir scratch;
  std::filesystem::path data = scratch / "data";
  std::filesystem::path wrapper = scratch / "mpv-headless";
  std::vector<StyledSubtitleCue> cues;
};

// A new controller and session are started for each clip. The span 9,750 to 11,250 ms is 1.5 s,
// and the output must be 16-bit stereo at 48 kHz whether the source track is stereo or 5.1.
TEST_F(RealAudioClipTest, CutsOneAndAHalfSecondsOfStereoFromStereoAndSurroundTracks) {
  for (const std::string name : {"stereo.mkv", "surround.mkv"}) {
    auto controller = MpvController::create(data, {{wrapper}});
    auto session = play(*controller, name);
    ASSERT_TRUE(session.ok()) << name << ": " << session.error().text();
    const auto out = scratch / "card-media" / (name + ".wav");
    Status cut = controller->extract_audio_clip_for_session(clip(name), 9'750, 11'250, out, *session);
    ASSERT_TRUE(cut.ok()) << name << ": " << cut.error().text();
    auto info = wav_info(read_bytes(out));
    ASSERT_TRUE(info.has_value()) << name;
    EXPECT_EQ(info->channels, 2) << name;
    EXPECT_EQ(info->rate, 48'000u) << name;
    EXPECT_EQ(info->bits, 16) << name;
    // Stereo s16 uses 4 bytes per frame, so the data size divided by 48,000 × 4 gives seconds. 1.5
    // s is 288,000 bytes, and the 0.02 s tolerance allows 3,840 bytes either way.
    const double seconds = static_cast<double>(info->data_bytes) / (48'000.0 * 4);
    EXPECT_NEAR(seconds, 1.5, 0.02) << name;
    // The session plays on.
    EXPECT_TRUE(controller->is_session_playing(*session)) << name;
  }
}

TEST_F(RealAudioClipTest, RefusesBadSpansOtherSessionsAndClipsWithoutAudio) {
  auto controller = MpvController::create(data, {{wrapper}});
  auto session = play(*controller, "stereo.mkv");
  ASSERT_TRUE(session.ok()) << session.error().text();
  const auto out = scratch / "card-media" / "a.wav";
  struct Case {
    const char* name;
    std::string video;
    std::uint64_t start, end;
    Uuid id;
    AppError error;
  };
  // 9,001 − 1,000 = 8,001 ms is one millisecond over the limit. Spans with zero or negative length
  // are refused, as are a session id or a video that does not match the running session; all of
  // these give InvalidImport. A path that is not a file gives InvalidMediaFile instead.
  const Case cases[] = {
      {"8,001 ms", clip("stereo.mkv"), 1'000, 9'001, *session, AppError::InvalidImport},
      {"empty span", clip("stereo.mkv"), 1'000, 1'000, *session, AppError::InvalidImport},
      {"reversed span", clip("stereo.mkv"), 2'000, 1'000, *session, AppError::InvalidImport},
      {"another session", clip("stereo.mkv"), 1'000, 2'000, Uuid::v7(), AppError::InvalidImport},
      {"another video", clip("surround.mkv"), 1'000, 2'000, *session, AppError::InvalidImport},
      {"not a video file", (scratch / "nothing.mkv").string(), 1'000, 2'000, *session, AppError::InvalidMediaFile},
  };
  for (const Case& c : cases) {
    Status status = controller->extract_audio_clip_for_session(c.video, c.start, c.end, out, c.id);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), c.error) << c.name;
    // No refused request may leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
  // Exactly 8 s is allowed.
  EXPECT_TRUE(controller->extract_audio_clip_for_session(clip("stereo.mkv"), 1'000, 9'000, out, *session).ok());

  // A separate controller plays the clip with no audio track. Cutting audio from it is refused as
  // InvalidImport.
  auto silent = MpvController::create(data, {{wrapper}});
  auto quiet = play(*silent, "silent.mkv");
  ASSERT_TRUE(quiet.ok()) << quiet.error().text();
  Status none = silent->extract_audio_clip_for_session(clip("silent.mkv"), 1'000, 2'000, scratch / "b.wav", *quiet);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), AppError::InvalidImport);
}

}  // namespace
}  // namespace yarno::integrations::mpv
