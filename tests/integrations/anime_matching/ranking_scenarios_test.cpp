// Real release folders against the AniList search results a learner would get for them:
// the entry the learner means must come first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrations/anime_matching/grouping.hpp"
#include "integrations/anime_matching/ranking.hpp"

namespace yarno::integrations::anime_matching {
namespace {

using anime::MediaCandidate;
using anime::MediaFormat;

// One search result as plain data. An empty episodes field means the count is unknown, as for the
// second Frieren season and the Conan TV entry.
struct Entry {
  const char* id;
  std::optional<std::string> romaji;
  std::optional<std::string> english;
  std::optional<std::string> native;
  MediaFormat format;
  std::optional<std::uint32_t> episodes;
};

// Dereferences the title factory's result unchecked, so each Entry must give a title it accepts,
// including entries whose native title is empty.
MediaCandidate candidate(const Entry& entry) {
  MediaCandidate c;
  c.provider_media_id = entry.id;
  c.title = *anime::MediaTitle::create(entry.romaji, entry.english, entry.native);
  c.format = entry.format;
  c.episode_count = entry.episodes;
  return c;
}

// A file name plus its labels, which the scenarios treat as folder names. Labels such as {"Sousou
// no Frieren", "Season 2"} supply context the name lacks.
struct File {
  std::string name;
  std::vector<std::string> labels;
};

// files must form exactly one group; results are the search results in their given order;
// expected_first is the provider id that must rank first.
struct Scenario {
  const char* label;
  std::vector<File> files;
  std::vector<Entry> results;
  const char* expected_first;
};

// The TV entry has 28 episodes, the second season has no known count, and there is a separate ONA
// entry. The scenarios choose between the seasons through S02E05, "2nd Season" or a "Season 2"
// label.
const std::vector<Entry> kFrieren = {
    {"154587", "Sousou no Frieren", "Frieren: Beyond Journey's End", "葬送のフリーレン", MediaFormat::tv, 28},
    {"182255", "Sousou no Frieren 2nd Season", "Frieren: Beyond Journey's End Season 2", "葬送のフリーレン 第2期",
     MediaFormat::tv, {}},
    {"170068", "Sousou no Frieren: ●● no Mahou", "Frieren: The Magic of ●●", "葬送のフリーレン ～●●の魔法～",
     MediaFormat::ona, 10},
};

// Later seasons are named by II and III suffixes rather than numbers, so "S2" and "Season 3" must
// map onto them. The "100" in the title must not read as a season. Absolute episodes 18 and 19
// exceed the first season's 12 and fall into the second season's 13 to 25.
const std::vector<Entry> kMobPsycho = {
    {"21507", "Mob Psycho 100", "Mob Psycho 100", "モブサイコ100", MediaFormat::tv, 12},
    {"101338", "Mob Psycho 100 II", "Mob Psycho 100 II", "モブサイコ100 II", MediaFormat::tv, 13},
    {"140439", "Mob Psycho 100 III", "Mob Psycho 100 III", "モブサイコ100 III", MediaFormat::tv, 12},
    {"102416", "Mob Psycho 100: Reigen", "Mob Psycho 100: The Miracle Psychic", {}, MediaFormat::special, 1},
};

// The second season is split into a Part 2 entry, so "S2 Part 2" must reach 119661. An
// English-title file with S02E05 must reach 108632.
const std::vector<Entry> kReZero = {
    {"21355", "Re:Zero kara Hajimeru Isekai Seikatsu", "Re:ZERO -Starting Life in Another World-",
     "Re:ゼロから始める異世界生活", MediaFormat::tv, 25},
    {"108632", "Re:Zero kara Hajimeru Isekai Seikatsu 2nd Season", "Re:ZERO -Starting Life in Another World- Season 2",
     "Re:ゼロから始める異世界生活 2nd season", MediaFormat::tv, 13},
    {"119661", "Re:Zero kara Hajimeru Isekai Seikatsu 2nd Season Part 2",
     "Re:ZERO -Starting Life in Another World- Season 2 Part 2", {}, MediaFormat::tv, 12},
    {"21898", "Re:Zero kara Hajimeru Isekai Seikatsu: Memory Snow", "Re:ZERO -Starting Life in Another World- Memory Snow",
     {}, MediaFormat::movie, 1},
};

// Both TV entries share the English and native titles; only the remake's romaji carries "(2019)",
// so the year in the file name decides.
const std::vector<Entry> kFruitsBasket = {
    {"120", "Fruits Basket", "Fruits Basket", "フルーツバスケット", MediaFormat::tv, 26},
    {"105334", "Fruits Basket (2019)", "Fruits Basket", "フルーツバスケット", MediaFormat::tv, 25},
    {"111762", "Fruits Basket 2nd Season", "Fruits Basket Season 2", "フルーツバスケット 2nd season", MediaFormat::tv, 25},
};

// Episode 75 is beyond the 62 of id 136, so only the 2011 entry can take it.
const std::vector<Entry> kHunter = {
    {"136", "HUNTER×HUNTER", "Hunter x Hunter", "HUNTER×HUNTER", MediaFormat::tv, 62},
    {"11061", "HUNTER×HUNTER (2011)", "Hunter x Hunter (2011)", "HUNTER×HUNTER (2011)", MediaFormat::tv, 148},
    {"137", "HUNTER×HUNTER (1999) OVA", "Hunter x Hunter OVA", {}, MediaFormat::ova, 8},
};

// The romaji titles differ only by "!" versus "!!", so matching must tell these marks apart in
// both directions.
const std::vector<Entry> kKOn = {
    {"5680", "K-On!", "K-ON!", "けいおん!", MediaFormat::tv, 13},
    {"7791", "K-On!!", "K-ON! Season 2", "けいおん!!", MediaFormat::tv, 26},
    {"9617", "K-On! Movie", "K-ON! The Movie", "映画けいおん!", MediaFormat::movie, 1},
};

// Titles are wrapped in 【】, and the sequel's native title uses 第2期 where the file says S02.
const std::vector<Entry> kOshiNoKo = {
    {"150672", "Oshi no Ko", "【OSHI NO KO】", "【推しの子】", MediaFormat::tv, 11},
    {"166531", "Oshi no Ko 2nd Season", "【OSHI NO KO】 Season 2", "【推しの子】第2期", MediaFormat::tv, 13},
};

// The title begins with 86, which must stay part of the title and not become the episode.
const std::vector<Entry> kEightySix = {
    {"116589", "86: Eighty Six", "86 EIGHTY-SIX", "86―エイティシックス―", MediaFormat::tv, 11},
    {"131586", "86: Eighty Six Part 2", "86 EIGHTY-SIX Part 2", "86―エイティシックス― 第2クール", MediaFormat::tv, 12},
};

// The TV entry has no count, yet "Movie 26" must go to the movie rather than to episode 26 of the
// series.
const std::vector<Entry> kConan = {
    {"235", "Meitantei Conan", "Case Closed", "名探偵コナン", MediaFormat::tv, {}},
    {"154523", "Meitantei Conan: Kurogane no Submarine", "Detective Conan: Black Iron Submarine", {},
     MediaFormat::movie, 1},
};

// "23β" must still resolve to the TV entry.
const std::vector<Entry> kSteinsGate = {
    {"9253", "Steins;Gate", "Steins;Gate", "STEINS;GATE", MediaFormat::tv, 24},
    {"21127", "Steins;Gate 0", "Steins;Gate 0", "シュタインズ・ゲート ゼロ", MediaFormat::tv, 23},
    {"10863", "Steins;Gate: Oukoubakko no Poriomania", "Steins;Gate: Egoistic Poriomania", {}, MediaFormat::special, 1},
};

// An "OVA" in the name and an "OVA" label must pick the OVA entry over the two seasons.
const std::vector<Entry> kKaguya = {
    {"101921", "Kaguya-sama wa Kokurasetai: Tensai-tachi no Renai Zunousen", "Kaguya-sama: Love is War",
     "かぐや様は告らせたい～天才たちの恋愛頭脳戦～", MediaFormat::tv, 12},
    {"112641", "Kaguya-sama wa Kokurasetai?: Tensai-tachi no Renai Zunousen", "Kaguya-sama: Love is War Season 2",
     "かぐや様は告らせたい？～天才たちの恋愛頭脳戦～", MediaFormat::tv, 12},
    {"113100", "Kaguya-sama wa Kokurasetai?: Tensai-tachi no Renai Zunousen OVA", "Kaguya-sama: Love is War OVA", {},
     MediaFormat::ova, 1},
};

TEST(AnimeMatchScenarioTest, TheEntryTheLearnerMeansComesFirst) {
  const Scenario scenarios[] = {
      {"first season, SubsPlease",
       {{"[SubsPlease] Sousou no Frieren - 05 (1080p) [F02B9CB1].mkv", {"Anime", "Sousou no Frieren"}}},
       kFrieren, "154587"},
      {"second season from S02E05",
       {{"Sousou.no.Frieren.S02E05.1080p.CR.WEB-DL.AAC2.0.H.264-VARYG.mkv", {}}}, kFrieren, "182255"},
      {"second season from '2nd Season'",
       {{"[SubsPlease] Sousou no Frieren 2nd Season - 03 (1080p) [0A1B2C3D].mkv", {}}}, kFrieren, "182255"},
      {"second season from a 'Season 2' folder",
       {{"[Erai-raws] Sousou no Frieren - 01 [1080p][Multiple Subtitle].mkv", {"Sousou no Frieren", "Season 2"}}},
       kFrieren, "182255"},
      {"first season from S01E05", {{"Sousou no Frieren S01E05 1080p.mkv", {}}}, kFrieren, "154587"},
      {"Japanese title with 第N話", {{"[Group] 葬送のフリーレン 第5話「魂の眠る地」.mkv", {}}}, kFrieren, "154587"},
      {"II for the second season", {{"[Judas] Mob Psycho 100 S2 - 04 [1080p][HEVC x265 10bit].mkv", {}}},
       kMobPsycho, "101338"},
      {"third season through 'Season 3'", {{"Mob Psycho 100 Season 3 - 07.mkv", {}}}, kMobPsycho, "140439"},
      {"a title number that is no season", {{"[HorribleSubs] Mob Psycho 100 - 05 [720p].mkv", {}}}, kMobPsycho,
       "21507"},
      {"season and part",
       {{"[SubsPlease] Re Zero kara Hajimeru Isekai Seikatsu S2 Part 2 - 05 (1080p).mkv", {}}}, kReZero, "119661"},
      {"second season, English title",
       {{"Re.ZERO.Starting.Life.in.Another.World.S02E05.1080p.BluRay.x264.mkv", {}}}, kReZero, "108632"},
      {"remake by its year", {{"[Group] Fruits Basket (2019) - 05 [1080p].mkv", {}}}, kFruitsBasket, "105334"},
      {"the original without a year", {{"[Group] Fruits Basket - 05 [DVD 480p].mkv", {}}}, kFruitsBasket, "120"},
      {"remake by its year, episode beyond the original's count",
       {{"[Group] Hunter x Hunter (2011) - 75 [720p].mkv", {}}}, kHunter, "11061"},
      {"punctuation tells K-On!! from K-ON!", {{"[Group] K-On!! - 05 [BD 720p].mkv", {}}}, kKOn, "7791"},
      {"and K-ON! from K-On!!", {{"[Group] K-ON! - 05 [BD 720p].mkv", {}}}, kKOn, "5680"},
      {"a movie file picks the movie", {{"[Group] K-On! Movie 01 [BD 1080p].mkv", {"K-On! Movie"}}}, kKOn, "9617"},
      {"【title】 with a dash", {{"【推しの子】 - 05 [1080p].mkv", {}}}, kOshiNoKo, "150672"},
      {"native 第2期 from S02", {{"Oshi.no.Ko.S02E03.1080p.WEB.H264-SKYANiME.mkv", {}}}, kOshiNoKo, "166531"},
      {"a leading number is the title", {{"[SubsPlease] 86 - Eighty Six - 05 (1080p).mkv", {}}}, kEightySix,
       "116589"},
      {"part 2 of 86", {{"[SubsPlease] 86 - Eighty Six Part 2 - 03 (1080p).mkv", {}}}, kEightySix, "131586"},
      {"Movie N goes to a movie",
       {{"[Group] Meitantei Conan Movie 26 [BD 1080p].mkv", {}}}, kConan, "154523"},
      {"Steins;Gate 23β", {{"[Group] Steins;Gate - 23β [BD 1080p].mkv", {}}}, kSteinsGate, "9253"},
      {"an OVA word picks the OVA",
       {{"[Group] Kaguya-sama wa Kokurasetai OVA - 01 [BD 1080p].mkv", {"Kaguya-sama wa Kokurasetai", "OVA"}}}, kKaguya,
       "113100"},
      {"absolute numbering into the second season",
       {{"[Group] Mob Psycho 100 - 18 [720p].mkv", {}}, {"[Group] Mob Psycho 100 - 19 [720p].mkv", {}}},
       kMobPsycho, "101338"},
  };
  // Failures are recorded with ADD_FAILURE and the loop continues, so one broken scenario does not
  // hide the others.
  for (const Scenario& s : scenarios) {
    std::vector<AnimeMatchFileInput> inputs;
    // The input factory's result is dereferenced unchecked.
    for (const File& file : s.files) inputs.push_back(*AnimeMatchFileInput::create(file.name, file.labels));
    auto groups = group_media_files(inputs);
    // Ranking takes a single group, so a grouping error or a split into several groups makes the
    // scenario meaningless.
    if (!groups.ok() || groups->size() != 1) {
      ADD_FAILURE() << s.label << ": not one group";
      continue;
    }
    std::vector<MediaCandidate> candidates;
    for (const Entry& entry : s.results) candidates.push_back(candidate(entry));
    auto ranked = rank_candidates(groups->front(), candidates);
    // An empty result means every candidate fell below the score floor or was dropped.
    if (ranked.empty()) {
      ADD_FAILURE() << s.label << ": no proposal";
      continue;
    }
    // The message shows the built query text and the winning score, to show why a different entry
    // won.
    EXPECT_EQ(ranked.front().provider_media_id, s.expected_first)
        << s.label << " (group '" << groups->front().query.text() << "', first score "
        << int(ranked.front().score) << ")";
    // Every kept proposal must lie between the floor of 55 and the maximum score of 85.
    for (const AnimeMatchProposal& proposal : ranked) {
      EXPECT_GE(proposal.score, 55) << s.label;
      EXPECT_LE(proposal.score, 85) << s.label;
    }
  }
}

}  // namespace
}  // namespace yarno::integrations::anime_matching
