#pragma once
// The anime import commands beside the episode commands, over an in-memory library, a scripted
// open panel, a manual clock, folders of real release file names on disk and the fake AniList.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/anime_import_commands.hpp"
#include "episode_test_support.hpp"
#include "support/fake_anilist_server.hpp"

namespace yarno::app::testing {

using yarno::testing::AniListOperation;
using yarno::testing::FakeAniListServer;
using OJson = nlohmann::ordered_json;

// One AniList media node of a search answer.
inline OJson media_node(std::uint64_t id, std::string romaji, std::optional<std::string> english = std::nullopt,
                        std::string format = "TV", std::optional<int> episodes = 12) {
  OJson node = {{"id", id},
                {"title", {{"romaji", std::move(romaji)}, {"english", nullptr}, {"native", nullptr}}},
                {"format", std::move(format)},
                {"episodes", nullptr},
                {"isAdult", false},
                {"coverImage",
                 {{"large", "https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx" + std::to_string(id) +
                                "-a1B2c3.jpg"}}}};
  if (english) node["title"]["english"] = *english;
  if (episodes) node["episodes"] = *episodes;
  return node;
}

inline yarno::testing::FakeResponse search_answer(const std::vector<OJson>& media) {
  OJson list = OJson::array();
  for (const auto& m : media) list.push_back(m);
  return yarno::testing::graphql_answer({{"data", {{"Page", {{"media", list}}}}}});
}

// A characters page of `count` characters with ids from `first_id`, named "Character <id>".
inline yarno::testing::FakeResponse characters_page(std::uint64_t media_id, int page, int first_id, int count,
                                                    bool has_next) {
  OJson edges = OJson::array();
  for (int i = 0; i < count; ++i) {
    const int id = first_id + i;
    edges.push_back({{"role", i == 0 ? "MAIN" : "SUPPORTING"},
                     {"node", {{"id", id}, {"name", {{"full", "Character " + std::to_string(id)},
                                                     {"native", nullptr}, {"alternative", OJson::array()}}}}}});
  }
  return yarno::testing::graphql_answer(
      {{"data", {{"Media", {{"id", media_id}, {"isAdult", false},
                            {"characters", {{"pageInfo", {{"currentPage", page}, {"hasNextPage", has_next}}},
                                            {"edges", edges}}}}}}}});
}

class AnimeImportCommandsTest : public EpisodeCommandsTest {
 protected:
  AnimeImportCommandsTest() {
    import_.database = services_.database;
    import_.anilist = std::make_shared<integrations::anilist::AniListClient>(server_.client());
    import_.drafts = drafts_;
    import_.file_chooser = chooser_;
    import_.clock = clock_;
    add_anime_import_commands(*dispatcher_, import_);
  }

  // A folder holding `names` as small files standing in for videos.
  std::filesystem::path release_folder(const std::string& name, const std::vector<std::string>& names) {
    auto where = folder(name);
    for (const auto& file_name : names) file(file_name, where);
    return where;
  }

  // Previews `where` as a folder and answers the draft.
  Json preview_folder(const std::filesystem::path& where) {
    answer(where);
    return resolved(call("preview_anime_folder_import"));
  }

  std::size_t draft_count() {
    auto drafts = drafts_->lock();
    return drafts.ok() ? (*drafts)->size() : 0;
  }

  // Runs the runtime until `done` holds (background tasks included) or 30 s pass.
  bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    io_.restart();
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      io_.run_one_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  FakeAniListServer server_;
  std::shared_ptr<AnimeImportDraftStore> drafts_ = std::make_shared<AnimeImportDraftStore>();
  AnimeImportServices import_;
};

}  // namespace yarno::app::testing
