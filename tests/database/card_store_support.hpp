/*
 * Supplies a gtest fixture that owns a migrated in-memory database, a builder for card inputs, and
 * a fixed clock. Each SQL helper runs one statement through Database::with_connection: exec
 * asserts success, rows and count read results back, and the add_* helpers create cards, decks and
 * image attachments and return their uids. Every test gets its own database, so rows never leak
 * between tests.
 */
#pragma once
// A migrated in-memory database with own cards, media rows and WaniKani subjects made to
// order, for the card, deck, review and catalogue store tests.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/uuid.hpp"
#include "database/native_cards.hpp"
#include "database_test_support.hpp"

namespace yarno::database::testing {

// This is the uid of the Default deck seeded by the migrations.
inline constexpr const char* kDefaultDeck = "00000000-0000-4000-8000-000000000001";

// An instant `seconds` after a fixed start.
inline UtcTime at(std::int64_t seconds) { return UtcTime(std::chrono::seconds(1'760'000'000 + seconds)); }

// deck is the fourth argument but is placed after context in NativeCardInput, so callers name the
// deck before the context.
inline NativeCardInput card(std::string prompt, std::string reading = "", std::string answer = "meaning",
                            std::optional<std::string> deck = std::nullopt,
                            std::optional<std::string> context = std::nullopt) {
  return {std::move(prompt), std::move(reading), std::move(answer), std::move(context), std::move(deck)};
}

class CardStoreTest : public ::testing::Test {
 protected:
  Database& db() { return *database_; }

  // A failing ASSERT here only leaves this helper; the calling test carries on, with the failure
  // already recorded.
  void exec(const std::string& sql) {
    auto status = database_->with_connection([&](Connection& c) { return c.exec(sql); });
    ASSERT_TRUE(status.ok()) << status.error().detail() << "\n" << sql;
  }
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    (void)database_->with_connection([&](Connection& c) -> Status {
      out = query_rows(c, sql);
      return {};
    });
    return out;
  }
  // The -1 start value is returned unchanged if the callback never runs.
  std::int64_t count(const std::string& sql) {
    std::int64_t value = -1;
    (void)database_->with_connection([&](Connection& c) -> Status {
      value = query_int(c, sql);
      return {};
    });
    return value;
  }

  // Creates the cards at `when` and answers their uids in creation order.
  std::vector<std::string> add_cards(const std::vector<NativeCardInput>& cards, UtcTime when = at(0)) {
    auto receipt = create_native_cards(db(), cards, when);
    EXPECT_TRUE(receipt.ok()) << (receipt.ok() ? "" : std::string(receipt.error().text()));
    // Picks the newest cards.size() rows by id and reorders them ascending, which assumes nothing
    // else was inserted in between. For example, three new cards with ids 4 to 6 give their uids
    // in the order 4, 5, 6.
    return rows("SELECT uid FROM (SELECT uid, id FROM native_cards ORDER BY id DESC LIMIT " +
                std::to_string(cards.size()) + ") ORDER BY id");
  }
  std::string add_card(const std::string& prompt, std::optional<std::string> deck = std::nullopt) {
    return add_cards({card(prompt, "", "meaning", std::move(deck))}).front();
  }
  std::string add_deck(const std::string& name, UtcTime when = at(0)) {
    auto decks = create_native_deck(db(), name, when);
    EXPECT_TRUE(decks.ok()) << name;
    // Finds the active deck with that name, and returns an empty string when none exists.
    auto uid = rows("SELECT uid FROM native_decks WHERE name='" + name + "' AND archived_at IS NULL");
    return uid.empty() ? std::string() : uid.front();
  }

  // An image attachment row of the card, its file at `path`.
  std::string add_image(const std::string& card_uid, const std::string& path, const std::string& created_at,
                        const std::string& alt = "") {
    std::string uid = new_uid_v7();
    // An empty alt is stored as NULL. Every image is a PNG shown on the prompt side.
    exec("INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,alt_text,image_side,"
         "created_at) VALUES('" + uid + "','" + card_uid + "','card_image','" + path + "','image/png'," +
         (alt.empty() ? "NULL" : "'" + alt + "'") + ",'prompt','" + created_at + "')");
    return uid;
  }

  std::shared_ptr<Database> database_ = memory_database();
};

}  // namespace yarno::database::testing
