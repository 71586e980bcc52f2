/*
 * Gives each anime store test a fresh in-memory Database, opened in SetUp and shared by every
 * helper through db(). exec and rows run raw SQL on one connection to seed or inspect tables.
 * count and import are built on them, with import going through import_anime_draft. at,
 * import_episode and import_of build fixed timestamps and import inputs, so tests can set up a
 * series in one call and compare stored text against format_rfc3339 of the same at value.
 */
#pragma once
// A fresh in-memory library with shortcuts for importing series and reading rows back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/uuid.hpp"
#include "database/anime_catalogue.hpp"
#include "database_test_support.hpp"

namespace yarno::database::testing {

// Every time is a fixed base plus an offset, so at(n) is deterministic and tests can compare
// stored timestamps with format_rfc3339(at(n)).
inline UtcTime at(int seconds, int millis = 0) {
  return UtcTime{std::chrono::seconds(1'780'000'000 + seconds) + std::chrono::milliseconds(millis)};
}

inline AnimeImportEpisodeInput import_episode(const std::string& number, std::uint32_t season = 1,
                                              const std::string& kind = "regular") {
  // The file path carries both season and number, so no two episodes of one import share a path.
  return {"Episode " + number, "/videos/show-" + std::to_string(season) + "-" + number + ".mkv", season, number, kind};
}

// An import of `count` regular episodes numbered 1..count, matched to `media_id` when given.
inline AnimeImportInput import_of(int count, std::optional<std::string> media_id = std::nullopt,
                                  const std::string& title = "Show") {
  AnimeImportInput input;
  input.display_title = title;
  // Without a media id the input carries no provider fields, so the imported series has no
  // provider link.
  if (media_id) {
    input.provider_key = "anilist";
    input.provider_media_id = media_id;
    input.confidence = 0.9;
  }
  for (int i = 1; i <= count; ++i) input.episodes.push_back(import_episode(std::to_string(i)));
  return input;
}

class AnimeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open_in_memory();
    ASSERT_TRUE(opened.ok()) << opened.error().detail();
    database_ = std::move(opened).value();
  }

  Database& db() { return *database_; }

  void exec(const std::string& sql) {
    // The ASSERT returns only from this void helper, not from the calling test, though the failure
    // is still recorded.
    ASSERT_TRUE(database_->with_connection([&](Connection& connection) -> Status {
      exec_ok(connection, sql);
      return {};
    }).ok());
  }

  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_TRUE(database_->with_connection([&](Connection& connection) -> Status {
      out = query_rows(connection, sql);
      return {};
    }).ok());
    return out;
  }

  std::int64_t count(const std::string& table) {
    auto lines = rows("SELECT count(*) FROM " + table);
    // The value -1 marks a query that returned no row, so it can never be mistaken for an empty
    // table.
    return lines.empty() ? -1 : std::stoll(lines.front());
  }

  AnimeImportReceipt import(const AnimeImportInput& input, UtcTime now = at(0)) {
    auto receipt = import_anime_draft(*database_, input, now);
    // A failed import is reported without stopping the test. A default receipt is returned, so
    // later checks fail on empty uids instead of crashing.
    EXPECT_TRUE(receipt.ok()) << (receipt.ok() ? "" : std::string(receipt.error().text()) + " " + receipt.error().detail());
    return receipt.ok() ? *receipt : AnimeImportReceipt{};
  }

  std::shared_ptr<Database> database_;
};

}  // namespace yarno::database::testing
