#pragma once
// A fake AniList GraphQL endpoint on FakeHttpsServer. It tells the operations apart by the
// exact document text (any other document gets 400), records every request as received,
// answers from per-operation scripts, can hold an answer until the test releases it, and
// has a stateful mode that plays a small AniList: viewers by token, list entries per media
// and user, media details, and saves that update and echo the entry.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/anilist/client.hpp"
#include "support/fake_https_server.hpp"

namespace yarno::testing {

enum class AniListOperation { Viewer, Search, Details, Characters, ListState, SaveProgress };

// The operation whose document is exactly `document`, else none.
std::optional<AniListOperation> anilist_operation(std::string_view document);

// A 200 answer with that JSON body.
FakeResponse graphql_answer(const nlohmann::ordered_json& body);

struct FakeAniListViewer {
  std::uint64_t id = 0;
  std::string name;
};

class FakeAniListServer {
 public:
  inline static constexpr std::string_view kHost = "graphql.anilist.co";

  FakeAniListServer();
  ~FakeAniListServer();

  // A client for this server; `timeout` replaces the 10 s total when given.
  integrations::anilist::AniListClient client(
      std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;
  FakeHttpsServer& https() { return *https_; }

  // The next answer to the operation; scripted answers are used in order and come before
  // the stateful mode.
  void script(AniListOperation operation, FakeResponse response);
  // The next request of the operation waits, before its answer, until release().
  void hold(AniListOperation operation);
  void release();
  // Blocks until a held request is waiting (or the timeout passes); true when one is.
  bool wait_until_held(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Every request received, as the server saw it.
  std::vector<FakeRequest> requests() const;
  std::size_t count(AniListOperation operation) const;

  // Stateful mode: answers any operation without a script from this state.
  void add_viewer(std::string token, FakeAniListViewer viewer);
  // The `MediaList` node for (media, user); saves create or update it.
  void set_list_entry(std::uint64_t media_id, std::uint64_t user_id, nlohmann::ordered_json entry);
  std::optional<nlohmann::ordered_json> list_entry(std::uint64_t media_id, std::uint64_t user_id) const;
  void set_media(std::uint64_t media_id, nlohmann::ordered_json node);

 private:
  struct State;
  FakeResponse answer(const FakeRequest& request);
  FakeResponse stateful(AniListOperation operation, const FakeRequest& request, const nlohmann::ordered_json& body);

  std::unique_ptr<FakeHttpsServer> https_;
  std::shared_ptr<State> state_;
};

}  // namespace yarno::testing
