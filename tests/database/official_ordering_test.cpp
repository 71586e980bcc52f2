// The order of an official session: both fixed orders, the shuffled order and its swap of the
// earliest item, the prompt orders, the adjacency repair and the small helpers, each example
// a row of a table.

#include "database/official_ordering.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/sha256.hpp"

namespace yarno::database {
namespace {

using Ordering = OfficialReviewOrdering;

// Builds a candidate whose time is a clock reading on one fixed day in UTC. "09:00" becomes a
// timestamp ending "T09:00:00+00:00", so candidates compare by time of day.
OfficialCandidate candidate(std::string uid, std::string type, std::string time, std::int64_t id) {
  return {std::move(uid), std::move(type), "2026-03-01T" + time + ":00+00:00", id};
}

// Keeps only the uids, so an expectation checks the order and nothing else.
std::vector<std::string> uids(const std::vector<OfficialCandidate>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.uid);
  return out;
}

// Renders each prompt as "uid question", for example "X meaning", to match the tables' expected
// rows.
std::vector<std::string> names(const std::vector<OfficialPromptEntry>& prompts) {
  std::vector<std::string> out;
  for (const auto& p : prompts) out.push_back(p.subject_uid + " " + p.question);
  return out;
}

// A session uid under which the candidates' keys sort in `order` (found by trying uids).
std::string session_with_key_order(const std::vector<std::string>& order) {
  // Tries fixed session strings in turn, so the same session is chosen on every run. With an even
  // hash, about one session in n! fits n items, which is about one in six for three items.
  for (int i = 0; i < 100'000; ++i) {
    std::string session = "0195a3c2-7b4e-7cc1-8d2f-" + std::to_string(100'000'000'000 + i);
    std::vector<std::string> sorted = order;
    // Sorting the wanted order by each uid's key under this session leaves it unchanged only when
    // the keys already rank the uids that way.
    std::sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
      return stable_session_key(session, a) < stable_session_key(session, b);
    });
    if (sorted == order) return session;
  }
  // A non-fatal failure. The empty session returned lets the caller go on and report its own
  // mismatch.
  ADD_FAILURE() << "no session uid found";
  return {};
}

// Available sorts by time and breaks ties by id: B and C share 09:00, C's id 3 beats 9, and A at
// 10:00 comes last. SubjectType ranks radical, kanji, vocabulary, then kana_vocabulary, so D is
// last although it is the earliest, and kanji E at 08:30 comes before C at 09:00. A type that
// differs only in case is unknown and goes after every known type.
TEST(OfficialOrdering, FixedItemOrders) {
  struct Case {
    const char* name;
    Ordering ordering;
    std::vector<OfficialCandidate> candidates;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"available: time, then id", Ordering::Available,
       {candidate("A", "kanji", "10:00", 7), candidate("B", "kanji", "09:00", 9), candidate("C", "kanji", "09:00", 3)},
       {"C", "B", "A"}},
      {"subjectType: rank, time, id", Ordering::SubjectType,
       {candidate("A", "vocabulary", "08:00", 1), candidate("B", "radical", "10:00", 2),
        candidate("C", "kanji", "09:00", 3), candidate("D", "kana_vocabulary", "07:00", 4),
        candidate("E", "kanji", "08:30", 5)},
       {"B", "E", "C", "A", "D"}},
      {"subjectType: an unknown type comes last", Ordering::SubjectType,
       {candidate("X", "Kanji", "01:00", 1), candidate("Y", "kana_vocabulary", "09:00", 2)},
       {"Y", "X"}},
  };
  // Fixed orders are checked under one arbitrary session string.
  for (const Case& c : cases)
    EXPECT_EQ(uids(order_official_items(c.candidates, c.ordering, "any-session")), c.expected) << c.name;
}

// Each case fixes the key order through the session. When A, the earliest, would lead, it swaps
// with the second item, so A C B gives C A B. Otherwise the key order stands.
TEST(OfficialOrdering, ShuffledMovesTheEarliestItemOutOfFirstPlace) {
  // A is the earliest in every case.
  const std::vector<OfficialCandidate> three = {candidate("A", "kanji", "08:00", 1),
                                                candidate("B", "kanji", "09:00", 2),
                                                candidate("C", "kanji", "10:00", 3)};
  // key_order is how the session's keys rank the uids; expected is the result.
  struct Case {
    std::vector<std::string> key_order;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"A", "C", "B"}, {"C", "A", "B"}},
      {{"C", "A", "B"}, {"C", "A", "B"}},
      {{"B", "A", "C"}, {"B", "A", "C"}},
  };
  for (const Case& c : cases) {
    const std::string session = session_with_key_order(c.key_order);
    EXPECT_EQ(uids(order_official_items(three, Ordering::Shuffled, session)), c.expected) << c.key_order[0];
    // The same session always gives the same order, whatever order the candidates come in.
    std::vector<OfficialCandidate> reversed(three.rbegin(), three.rend());
    EXPECT_EQ(uids(order_official_items(reversed, Ordering::Shuffled, session)), c.expected);
  }
  // Two items: whichever way the keys rank them, A, the earliest, ends second, so both sessions
  // give B A.
  const std::vector<OfficialCandidate> two = {candidate("B", "kanji", "09:00", 2), candidate("A", "kanji", "08:00", 1)};
  for (const auto& order : {std::vector<std::string>{"A", "B"}, std::vector<std::string>{"B", "A"}})
    EXPECT_EQ(uids(order_official_items(two, Ordering::Shuffled, session_with_key_order(order))),
              (std::vector<std::string>{"B", "A"}));
  // One item has nothing to swap with, and an empty list stays empty.
  EXPECT_EQ(uids(order_official_items({candidate("A", "kanji", "08:00", 1)}, Ordering::Shuffled, "s")),
            std::vector<std::string>{"A"});
  EXPECT_TRUE(order_official_items({}, Ordering::Shuffled, "s").empty());

  // Batch size 1 never takes the earliest: over many sessions it is never first.
  std::vector<OfficialCandidate> many;
  // Ten items, official-0 to official-9, are due at 00:00 to 09:00, so official-0 is the earliest.
  // The "0" prefix gives two-digit hours only while i stays below 10.
  for (int i = 0; i < 10; ++i) many.push_back(candidate("official-" + std::to_string(i), "kanji", "0" + std::to_string(i) + ":00", i));
  int differing = 0;
  const auto first_order = uids(order_official_items(many, Ordering::Shuffled, "session-0"));
  // session-0 repeats first_order, so at most 49 of the 50 sessions can differ. More than 40 must
  // differ, which shows the session really drives the shuffle.
  for (int s = 0; s < 50; ++s) {
    auto ordered = uids(order_official_items(many, Ordering::Shuffled, "session-" + std::to_string(s)));
    EXPECT_NE(ordered.front(), "official-0");
    if (ordered != first_order) ++differing;
  }
  EXPECT_GT(differing, 40);
}

// Available asks every meaning in item order, then the readings of items flagged for one; Y is a
// radical here and has none. SubjectType goes rank by rank, with each rank's meanings before its
// readings. In fixed orders an item's two questions may stand side by side, as the one-item case
// shows.
TEST(OfficialOrdering, PromptOrders) {
  struct Case {
    const char* name;
    Ordering ordering;
    // reading and types run parallel to items: entry i describes items[i].
    std::vector<std::string> items;
    std::vector<bool> reading;
    std::vector<std::string> types;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"available: meanings, then readings", Ordering::Available, {"X", "Y", "Z"}, {true, false, true},
       {"kanji", "radical", "vocabulary"},
       {"X meaning", "Y meaning", "Z meaning", "X reading", "Z reading"}},
      {"subjectType: by rank, meanings before readings", Ordering::SubjectType, {"R", "K1", "K2", "V"},
       {false, true, true, true}, {"radical", "kanji", "kanji", "vocabulary"},
       {"R meaning", "K1 meaning", "K2 meaning", "K1 reading", "K2 reading", "V meaning", "V reading"}},
      {"available: one item asks both at once", Ordering::Available, {"X"}, {true}, {"kanji"},
       {"X meaning", "X reading"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(names(order_official_prompts(c.items, c.ordering, "s", c.reading, c.types)), c.expected) << c.name;

  // Shuffled: the key order, then repaired; the same session gives the same order.
  const std::vector<std::string> items = {"official-1", "official-2", "official-3"};
  const std::vector<bool> reading = {true, false, true};
  const std::vector<std::string> types = {"kanji", "radical", "vocabulary"};
  // Three meanings plus two readings make 5 prompts. A second call with the same session must
  // match, and no two neighbours may share an item.
  auto shuffled = order_official_prompts(items, Ordering::Shuffled, "session-a", reading, types);
  EXPECT_EQ(shuffled.size(), 5u);
  EXPECT_EQ(shuffled, order_official_prompts(items, Ordering::Shuffled, "session-a", reading, types));
  for (std::size_t i = 1; i < shuffled.size(); ++i) EXPECT_NE(shuffled[i].subject_uid, shuffled[i - 1].subject_uid);
}

// Where the input has no same-item neighbours, and where they cannot be parted because there is
// only one item, the expected row is the input reversed. In the six-entry case a plain reversal
// would keep each item's questions together, so the expected row lists all readings and then all
// meanings instead.
TEST(OfficialOrdering, RepairKeepsQuestionsOfOneItemApart) {
  auto entries = [](std::vector<std::string> texts) {
    std::vector<OfficialPromptEntry> out;
    // Splits "X meaning" into uid "X" and question "meaning", so every uid here must be one
    // character.
    for (const auto& t : texts) out.push_back({t.substr(0, 1), t.substr(2)});
    return out;
  };
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"X meaning", "X reading"}, {"X reading", "X meaning"}},
      {{"X reading", "X meaning"}, {"X meaning", "X reading"}},
      {{"X meaning", "Y meaning", "X reading", "Y reading"}, {"Y reading", "X reading", "Y meaning", "X meaning"}},
      {{"X meaning", "Y meaning", "Z reading", "X reading", "Z meaning"},
       {"Z meaning", "X reading", "Z reading", "Y meaning", "X meaning"}},
      {{"X meaning", "X reading", "Y meaning", "Y reading", "Z meaning", "Z reading"},
       {"Z reading", "Y reading", "X reading", "Z meaning", "Y meaning", "X meaning"}},
      {{"X meaning", "Y meaning", "Z meaning"}, {"Z meaning", "Y meaning", "X meaning"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    auto prompts = entries(c.keys);
    repair_prompt_adjacency(prompts);
    // The empty case has no first key to name, hence the empty message.
    EXPECT_EQ(names(prompts), c.expected) << (c.keys.empty() ? "" : c.keys[0]);
  }
}

// The session key is the SHA-256 hex of the session and the subject joined by a colon, so it is
// always 64 hex digits.
TEST(OfficialOrdering, SmallHelpers) {
  EXPECT_EQ(stable_session_key("a", "b"), sha256_hex(std::string_view("a:b")));
  EXPECT_EQ(stable_session_key("sess", "official-7:meaning"), sha256_hex(std::string_view("sess:official-7:meaning")));
  EXPECT_EQ(stable_session_key("a", "b").size(), 64u);

  struct Case {
    const char* text;
    std::optional<Ordering> expected;
  };
  // Names must match exactly. Wrong case, a trailing space, the empty string and the snake-case
  // spelling are all refused.
  const std::vector<Case> cases = {{"available", Ordering::Available}, {"shuffled", Ordering::Shuffled},
                                   {"subjectType", Ordering::SubjectType}, {"Available", std::nullopt},
                                   {"shuffled ", std::nullopt}, {"", std::nullopt}, {"subject_type", std::nullopt}};
  for (const Case& c : cases) {
    auto parsed = parse_official_ordering(c.text);
    if (c.expected) {
      // ASSERT stops the test before *parsed could read a failed result.
      ASSERT_TRUE(parsed.ok()) << c.text;
      EXPECT_EQ(*parsed, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text;
      // A refused name reports UnsupportedDatabaseVersion.
      EXPECT_EQ(parsed.error(), AppError::UnsupportedDatabaseVersion) << c.text;
    }
  }
  // Known types rank 0 to 3. Anything else, including a case variant or the empty string, gets 4.
  EXPECT_EQ(subject_type_rank("radical"), 0);
  EXPECT_EQ(subject_type_rank("kanji"), 1);
  EXPECT_EQ(subject_type_rank("vocabulary"), 2);
  EXPECT_EQ(subject_type_rank("kana_vocabulary"), 3);
  EXPECT_EQ(subject_type_rank("Kanji"), 4);
  EXPECT_EQ(subject_type_rank(""), 4);
}

}  // namespace
}  // namespace yarno::database
