/*
 * Checks the release-name parser against table-driven cases by flattening each parsed element list
 * into one "kind=text" string and comparing it with the expected string. describe walks the vector
 * returned by parse_release_name, names each kind through release_element_kind_name and joins the
 * pairs with " | ". A mismatch therefore shows the whole element sequence and its order in a
 * single failure message. The table spans fansub, scene and underscore names, seasons, specials,
 * disc extras and names with no episode. A second test checks that a very long name still yields
 * its leading elements.
 */
#include <gtest/gtest.h>

#include <string>

#include "integrations/anime_matching/release_name.hpp"

namespace yarno::integrations::anime_matching {
namespace {

// The elements as "kind=text" joined by " | ", in the parser's order.
std::string describe(std::string_view file_name) {
  // Accumulates the description; an empty parse leaves it empty, which is what the {"", ""} case
  // expects.
  std::string out;
  for (const ReleaseElement& element : parse_release_name(file_name)) {
    // The separator goes only between elements, so the string never starts with " | ".
    if (!out.empty()) out += " | ";
    // Each element becomes text such as "episode_number=05"; wrapping the kind name in std::string
    // makes the + chain build a std::string that is appended to out.
    out += std::string(release_element_kind_name(element.kind)) + "=" + element.text;
  }
  return out;
}

// One table row: an input file name and the exact description its parse must produce.
struct NameCase {
  // File name given to the parser, extension included.
  const char* name;
  // Expected describe output; an empty string means no elements at all.
  const char* elements;
};

// The expected strings keep the parser's order, so several things are pinned down at once. An
// element found before the title comes first ("[1080p] Show - 04.mkv"). Several tags in one
// bracket split into separate release_tag entries. A range such as "01-02" or "01~12" gives two
// episode_number entries. Text after a second dash is dropped. A recognised extension never
// appears, while "Show.txt" keeps "txt" in its title.
TEST(ReleaseNameParserTest, ReadsTheElementsOfRealWorldNames) {
  // Only the literal text between elements matters; for example "01v2" yields episode_number=01
  // and release_version=2, and "S01E01E02" yields one season and two episode numbers.
  const NameCase cases[] = {
      // Fansub style: group, title, episode after a dash, tags in brackets.
      {"[SubsPlease] Sousou no Frieren - 05 (1080p) [F02B9CB1].mkv",
       "release_group=SubsPlease | title=Sousou no Frieren | episode_number=05 | video_resolution=1080p | "
       "checksum=F02B9CB1"},
      {"[Group] Show Title - 05 (1080p).mkv",
       "release_group=Group | title=Show Title | episode_number=05 | video_resolution=1080p"},
      {"[Erai-raws] Show - 05 [1080p][Multiple Subtitle][ABCDEF12].mkv",
       "release_group=Erai-raws | title=Show | episode_number=05 | video_resolution=1080p | checksum=ABCDEF12"},
      {"[Judas] Show Title - 12 [1080p][HEVC x265 10bit][Multi-Subs].mkv",
       "release_group=Judas | title=Show Title | episode_number=12 | video_resolution=1080p | release_tag=HEVC | "
       "release_tag=x265 | release_tag=10bit | release_tag=Multi-Subs"},
      {"[Group] Show Title - 01 [BD 1080p x264 FLAC].mkv",
       "release_group=Group | title=Show Title | episode_number=01 | release_tag=BD | video_resolution=1080p | "
       "release_tag=x264 | release_tag=FLAC"},
      {"[Group] Show Title - 07 [720p][AAC].mp4",
       "release_group=Group | title=Show Title | episode_number=07 | video_resolution=720p | release_tag=AAC"},
      {"[Group] Show Title - 03 (BD 1920x1080 HEVC FLAC) [12345678].mkv",
       "release_group=Group | title=Show Title | episode_number=03 | release_tag=BD | "
       "video_resolution=1920x1080 | release_tag=HEVC | release_tag=FLAC | checksum=12345678"},
      {"【Group】Show Title - 09 【1080p】.mp4",
       "release_group=Group | title=Show Title | episode_number=09 | video_resolution=1080p"},
      // Versions, decimals, ranges.
      {"Show - 01v2 [BD].mkv", "title=Show | episode_number=01 | release_version=2 | release_tag=BD"},
      {"[Group] Show - 05 v3 [720p].mkv",
       "release_group=Group | title=Show | episode_number=05 | release_version=3 | video_resolution=720p"},
      {"[Group] Show - 12.5 [1080p].mkv",
       "release_group=Group | title=Show | episode_number=12.5 | video_resolution=1080p"},
      {"[Group] Show - 01-02 [720p].mkv",
       "release_group=Group | title=Show | episode_number=01 | episode_number=02 | video_resolution=720p"},
      {"[Group] Show - 01~12 [Batch].mkv",
       "release_group=Group | title=Show | episode_number=01 | episode_number=12 | release_tag=Batch"},
      // Scene style with dots.
      {"Show.S02E05.1080p.WEB.mkv",
       "title=Show | season=02 | episode_number=05 | video_resolution=1080p | release_tag=WEB"},
      {"Show.Name.S01E05.Episode.Title.1080p.WEB-DL.x264-GROUP.mkv",
       "title=Show Name | season=01 | episode_number=05 | video_resolution=1080p | release_tag=WEB-DL | "
       "release_tag=x264 | release_group=GROUP"},
      {"Show.Name.S01E05.1080p.AMZN.WEB-DL.DDP2.0.H.264-Group.mkv",
       "title=Show Name | season=01 | episode_number=05 | video_resolution=1080p | release_tag=AMZN | "
       "release_tag=WEB-DL | release_tag=DDP2.0 | release_tag=H.264 | release_group=Group"},
      {"Show.S01E01E02.720p.HDTV.x264.mkv",
       "title=Show | season=01 | episode_number=01 | episode_number=02 | video_resolution=720p | "
       "release_tag=HDTV | release_tag=x264"},
      {"Show.S01E05v2.mkv", "title=Show | season=01 | episode_number=05 | release_version=2"},
      {"Mob.Psycho.100.05.mkv", "title=Mob Psycho 100 | episode_number=05"},
      {"Show_Name_-_05_[720p].mkv", "title=Show Name | episode_number=05 | video_resolution=720p"},
      {"[Group]_Show_Name_05_[720p].mkv",
       "release_group=Group | title=Show Name | episode_number=05 | video_resolution=720p"},
      // Seasons and parts.
      {"[Group] Show S2 - 05 [1080p].mkv",
       "release_group=Group | title=Show | season=2 | episode_number=05 | video_resolution=1080p"},
      {"[Group] Show 2nd Season - 05 [1080p].mkv",
       "release_group=Group | title=Show | season=2 | episode_number=05 | video_resolution=1080p"},
      {"[Group] Show Season II - 03.mkv", "release_group=Group | title=Show | season=2 | episode_number=03"},
      {"[Group] Show Season 3 Part 2 - 14.mkv",
       "release_group=Group | title=Show | season=3 | part=2 | episode_number=14"},
      {"[Group] Show - S01E05 [1080p].mkv",
       "release_group=Group | title=Show | season=01 | episode_number=05 | video_resolution=1080p"},
      {"[Group] Show S01 - 05 [1080p60].mkv",
       "release_group=Group | title=Show | season=1 | episode_number=05 | video_resolution=1080p60"},
      {"Show Season 2 Episode 5.mkv", "title=Show | season=2 | episode_number=5"},
      // Other episode markers.
      {"Show E05.mkv", "title=Show | episode_number=05"},
      {"Show Ep 7 [480p].mp4", "title=Show | episode_number=7 | video_resolution=480p"},
      {"Show Episode 12.mkv", "title=Show | episode_number=12"},
      {"Show #03.mkv", "title=Show | episode_number=03"},
      {"[Group] 葬送のフリーレン 第05話 [1080p].mkv",
       "release_group=Group | title=葬送のフリーレン | episode_number=05 | video_resolution=1080p"},
      {"[Group] Show Title [05][1080p].mkv",
       "release_group=Group | title=Show Title | episode_number=05 | video_resolution=1080p"},
      {"[Group][Show Title][05][1080p].mkv",
       "release_group=Group | title=Show Title | episode_number=05 | video_resolution=1080p"},
      {"Show Title 05.mkv", "title=Show Title | episode_number=05"},
      // Specials, OVAs, movies.
      {"[Group] Show OVA - 02 [720p].mkv",
       "release_group=Group | title=Show | release_type=OVA | episode_number=02 | video_resolution=720p"},
      {"[Group] Show OVA2 [720p].mkv",
       "release_group=Group | title=Show | release_type=OVA | episode_number=2 | video_resolution=720p"},
      {"[Group] Show - SP1 [1080p].mkv",
       "release_group=Group | title=Show | release_type=SP | episode_number=1 | video_resolution=1080p"},
      {"[Group] Show Special 03.mkv", "release_group=Group | title=Show | release_type=Special | episode_number=03"},
      {"[Group] Show Movie (2019) [1080p].mkv",
       "release_group=Group | title=Show | release_type=Movie | year=2019 | video_resolution=1080p"},
      {"[Group] Show (TV) - 04.mkv", "release_group=Group | title=Show | release_type=TV | episode_number=04"},
      // Year, volume, titles with numbers and dashes.
      {"[Group] Show (2019) - 05 [1080p].mkv",
       "release_group=Group | title=Show | year=2019 | episode_number=05 | video_resolution=1080p"},
      {"[Group] Show Vol.2 - 03.mkv", "release_group=Group | title=Show | volume=2 | episode_number=03"},
      {"[Group] 86 - Eighty Six - 01 [1080p].mkv",
       "release_group=Group | title=86 - Eighty Six | episode_number=01 | video_resolution=1080p"},
      {"[Group] Re:Zero - Starting Life in Another World - 05.mkv",
       "release_group=Group | title=Re:Zero - Starting Life in Another World | episode_number=05"},
      {"Show 2 - 05.mkv", "title=Show 2 | episode_number=05"},
      {"Show, The - 05.mkv", "title=Show, The | episode_number=05"},
      {"[Group] Show - 05 - The Episode Title [1080p].mkv",
       "release_group=Group | title=Show | episode_number=05 | video_resolution=1080p"},
      {"Show Title 2019 - 03.mkv", "title=Show Title 2019 | episode_number=03"},
      {"Show [Uncensored] - 05.mkv", "title=Show | release_tag=Uncensored | episode_number=05"},
      {"Show - 05 (AAC 5.1).mkv", "title=Show | episode_number=05 | release_tag=AAC | release_tag=5.1"},
      // Titles with numbers and punctuation.
      {"[SubsPlease] 22／7 - 05 (1080p) [7A8B9C0D].mkv",
       "release_group=SubsPlease | title=22／7 | episode_number=05 | video_resolution=1080p | checksum=7A8B9C0D"},
      {"[Erai-raws] 3-gatsu no Lion - 12 [720p].mkv",
       "release_group=Erai-raws | title=3-gatsu no Lion | episode_number=12 | video_resolution=720p"},
      {"[Group] Steins;Gate - 23β [BD 1080p].mkv",
       "release_group=Group | title=Steins;Gate | episode_number=23 | release_tag=BD | video_resolution=1080p"},
      {"【推しの子】 - 05 [1080p].mkv", "title=推しの子 | episode_number=05 | video_resolution=1080p"},
      {"[SubsPlease] Oshi no Ko - 05 (1080p) [D1E2F3A4].mkv",
       "release_group=SubsPlease | title=Oshi no Ko | episode_number=05 | video_resolution=1080p | "
       "checksum=D1E2F3A4"},
      {"[Group] 葬送のフリーレン 第5話「魂の眠る地」.mkv",
       "release_group=Group | title=葬送のフリーレン | episode_number=5"},
      {"Cowboy Bebop 1x05.mkv", "title=Cowboy Bebop | season=1 | episode_number=05"},
      {"[Group] K-On!! - 05 [BD 720p].mkv",
       "release_group=Group | title=K-On!! | episode_number=05 | release_tag=BD | video_resolution=720p"},
      {"[Group] Fruits Basket (2019) - 05 [1080p].mkv",
       "release_group=Group | title=Fruits Basket | year=2019 | episode_number=05 | video_resolution=1080p"},
      // Specials and movies in their common spellings.
      {"[Group] Show OAD 2 [720p].mkv",
       "release_group=Group | title=Show | release_type=OAD | episode_number=2 | video_resolution=720p"},
      {"[Group] Show - OAV01 [480p].mkv",
       "release_group=Group | title=Show | release_type=OAV | episode_number=01 | video_resolution=480p"},
      {"Show.S00E02.1080p.BluRay.x264.mkv",
       "title=Show | season=00 | episode_number=02 | video_resolution=1080p | release_tag=BluRay | release_tag=x264"},
      {"[Group] Gekijouban Show [BD 1080p].mkv",
       "release_group=Group | release_type=Gekijouban | title=Show | release_tag=BD | video_resolution=1080p"},
      // Disc extras.
      {"[VCB-Studio] Show [NCOP1][Ma10p_1080p][x265_flac].mkv",
       "release_group=VCB-Studio | title=Show | extra=NCOP1 | video_resolution=1080p | release_tag=x265 | "
       "release_tag=flac"},
      {"[Group] Show - NCED 02 [BD 1080p].mkv",
       "release_group=Group | title=Show | extra=NCED | episode_number=02 | release_tag=BD | video_resolution=1080p"},
      {"[Group] Show - PV2 [1080p].mkv", "release_group=Group | title=Show | extra=PV2 | video_resolution=1080p"},
      {"[Group] Show [Menu01][BD].mkv", "release_group=Group | title=Show | extra=Menu01 | release_tag=BD"},
      {"[Group] Show CM 03.mkv", "release_group=Group | title=Show | extra=CM | episode_number=03"},
      {"[Group] Show - 05 - The Preview [1080p].mkv",
       "release_group=Group | title=Show | episode_number=05 | video_resolution=1080p"},
      // Names without a recognisable episode.
      {"01.mkv", "title=01"},
      {"86.mkv", "title=86"},
      {"Show - 01.MKV", "title=Show | episode_number=01"},
      {"[1080p] Show - 04.mkv", "video_resolution=1080p | title=Show | episode_number=04"},
      {"Show the Movie.mp4", "title=Show the | release_type=Movie"},
      {"Show.txt", "title=Show txt"},
      {"", ""},
      {"[Group]", "release_group=Group"},
      {"[Unclosed Show - 05.mkv", "title=[Unclosed Show | episode_number=05"},
  };
  // EXPECT_EQ keeps going after a mismatch so every row is reported, and streaming c.name labels
  // the failing input.
  for (const NameCase& c : cases) EXPECT_EQ(describe(c.name), c.elements) << c.name;
}

// A name far longer than any real release must not stop the parser from reporting what precedes
// the long run.
TEST(ReleaseNameParserTest, LongNamesAreReadOnlyUpToTheirBound) {
  // The 5000 'x' characters sit after the episode number, so the group, title and episode all lie
  // at the start of the name.
  std::string name = "[Group] Show - 05 " + std::string(5000, 'x') + ".mkv";
  std::vector<ReleaseElement> elements = parse_release_name(name);
  // ASSERT_GE stops the test before elements[2] would index past the end of a short result.
  ASSERT_GE(elements.size(), 3u);
  // Index 2 is the third element after release_group and title, so the episode must still be read
  // as "05" despite the trailing run.
  EXPECT_EQ(elements[2], (ReleaseElement{ReleaseElementKind::episode_number, "05"}));
}

}  // namespace
}  // namespace yarno::integrations::anime_matching
