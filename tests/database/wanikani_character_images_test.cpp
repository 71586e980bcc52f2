// The images of radicals WaniKani draws only as images: the sync keeps each due radical's SVG
// address, the download list and the stored bytes follow it, and a prompt and its help show
// the image. Such a radical stores no characters, which never match a word.

#include <fstream>
#include <iterator>

#include "database/official_review_support.hpp"
#include "database/wanikani_character_images.hpp"
#include "database/word_states.hpp"

namespace yarno::database::testing {
namespace {

// The assignment id given to the due item built from the image-only radical fixture.
constexpr std::uint64_t kViking = 90001;
// The image address set on the due item; the download list and keep() are checked against it.
const std::string kInlineUrl = "https://files.wanikani.com/szfb3v5b2jt8ynnzfq3cbb5qvrt4";

std::string radical_svg() {
  // Reads the fixture as raw bytes. A missing file would give an empty string, which the store
  // refuses, as the "no bytes" case shows.
  std::ifstream in(::yarno::testing::test_data_dir() / "wanikani" / "radical_image.svg", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Given a url, replaces the fixture's image address with it. Given nullopt, drops the image and
// sets characters instead. Both branches assume the fixture item has a character_image.
wk::OfficialSync viking_sync(std::optional<std::string> url = kInlineUrl) {
  wk::OfficialSync sync;
  sync.due.push_back(due_item("radical_image_only.json", kViking, "2026-03-01T09:00:00+00:00"));
  if (url) {
    sync.due.back().character_image->url = *url;
  } else {
    // The radical gained characters.
    sync.due.back().character_image.reset();
    sync.due.back().characters = "亠";
  }
  return sync;
}

class CharacterImageStore : public OfficialReviewTest {
 protected:
  std::vector<CharacterImageDownload> missing() {
    auto listed = character_images_to_download(db());
    EXPECT_TRUE(listed.ok());
    return listed.ok() ? *listed : std::vector<CharacterImageDownload>{};
  }
  Result<bool> keep(const std::string& url, const std::string& type, const std::string& bytes) {
    // Always stores under 8762, the id the download list reports for this radical. fetched_at is
    // sync_time(-200), that is 10:00:00 minus 200 s = 09:56:40, which the first test reads back.
    return store_character_image(db(), 8762, url, type, bytes, sync_time(-200));
  }
};

TEST_F(CharacterImageStore, TheSyncKeepsTheAddressAndADownloadIsKeptUntilTheAddressChanges) {
  sync_ok(viking_sync(), sync_time(-300));
  // The radical stores an empty characters column, so its row prints as "|radical".
  EXPECT_EQ(rows("SELECT characters,subject_type FROM wanikani_assignments"), std::vector<std::string>{"|radical"});
  EXPECT_EQ(missing(), (std::vector<CharacterImageDownload>{{8762, kInlineUrl}}));

  const std::string svg = radical_svg();
  ASSERT_TRUE(*keep(kInlineUrl, "image/svg+xml", svg));
  EXPECT_TRUE(missing().empty());
  EXPECT_EQ(rows("SELECT content_type,length(bytes),fetched_at FROM wanikani_character_images"),
            std::vector<std::string>{"image/svg+xml|" + std::to_string(svg.size()) + "|2026-03-01T09:56:40+00:00"});

  // The same address on the next sync keeps the bytes.
  sync_ok(viking_sync(), sync_time(-100));
  EXPECT_TRUE(missing().empty());

  // A new address drops them until it is downloaded; bytes for the old one are not kept.
  const std::string moved = "https://files.wanikani.com/new4v5b2jt8ynnzfq3cbb5qvrt4";
  sync_ok(viking_sync(moved), sync_time(-50));
  EXPECT_EQ(missing(), (std::vector<CharacterImageDownload>{{8762, moved}}));
  // Storing under an address that is no longer current answers false rather than an error, and no
  // bytes are kept.
  EXPECT_FALSE(*keep(kInlineUrl, "image/svg+xml", svg));
  EXPECT_EQ(count("SELECT count(*) FROM wanikani_character_images WHERE bytes IS NOT NULL"), 0);

  // A radical that gained characters forgets its image.
  sync_ok(viking_sync(std::nullopt), sync_time(-40));
  EXPECT_EQ(count("SELECT count(*) FROM wanikani_character_images"), 0);
}

TEST_F(CharacterImageStore, OnlyOpenAssignmentsWaitForTheirImage) {
  sync_ok(viking_sync(), sync_time(-300));
  // Once the only assignment is completed locally, nothing is left waiting for an image.
  exec("UPDATE wanikani_assignments SET completed_locally_at='2026-03-01T09:59:00+00:00'");
  EXPECT_TRUE(missing().empty());
}

TEST_F(CharacterImageStore, RefusesAnythingButABoundedSvg) {
  sync_ok(viking_sync(), sync_time(-300));
  struct Case {
    const char* name;
    std::string type;
    std::string bytes;
  };
  // Each case is refused with ProviderUnavailable. 262'145 is 256 KiB (262'144) plus one byte.
  // Afterwards the image is still listed as missing, and exactly 262'144 bytes is accepted, so the
  // limit is inclusive.
  const Case cases[] = {
      {"a PNG", "image/png", "\x89PNG"},
      {"no bytes", "image/svg+xml", ""},
      {"one byte over 256 KiB", "image/svg+xml", std::string(262'145, ' ')},
  };
  for (const Case& c : cases) {
    auto kept = keep(kInlineUrl, c.type, c.bytes);
    ASSERT_FALSE(kept.ok()) << c.name;
    EXPECT_EQ(kept.error(), AppError::ProviderUnavailable) << c.name;
  }
  EXPECT_EQ(missing().size(), 1u);
  EXPECT_TRUE(*keep(kInlineUrl, "image/svg+xml", std::string(262'144, ' ')));
}

TEST_F(CharacterImageStore, ThePromptAndTheHelpShowTheImageNeverTheSlug) {
  sync_ok(viking_sync(), sync_time(-300));
  ReviewPrompt before = start();
  EXPECT_EQ(before.characters, "");
  // Before any download the prompt has neither characters nor an image.
  EXPECT_FALSE(before.character_image);  // not downloaded yet: the screen shows a placeholder

  const std::string svg = radical_svg();
  ASSERT_TRUE(*keep(kInlineUrl, "image/svg+xml", svg));
  auto again = prompt(std::nullopt);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->character_image);
  EXPECT_EQ(again->character_image->content_type, "image/svg+xml");
  EXPECT_EQ(again->character_image->bytes, svg);

  // A wrong answer returns help that carries the image, and a next prompt that still has no
  // characters. The right meaning then gives a submit step.
  OfficialAnswerNext miss = next(again->attempt_id, "helmet");
  ASSERT_TRUE(miss.incorrect_help);
  ASSERT_TRUE(miss.incorrect_help->character_image);
  EXPECT_EQ(miss.incorrect_help->character_image->bytes, svg);
  EXPECT_EQ(miss.next_prompt.characters, "");
  ASSERT_TRUE(miss.next_prompt.character_image);

  OfficialAnswerStep right = answer(miss.next_prompt.attempt_id, "viking");
  EXPECT_TRUE(std::holds_alternative<OfficialAnswerSubmit>(right));
}

TEST_F(CharacterImageStore, AnImageOnlyRadicalIsNoWord) {
  sync_ok(viking_sync(), sync_time(-300));
  (void)db().with_connection([&](Connection& connection) -> Status {
    // The empty string is checked too, so that the radical's empty characters column never counts
    // as a match for an empty word.
    for (const char* word : {"", "viking"}) {
      auto state = word_state(connection, word, sync_time());
      EXPECT_TRUE(state.ok()) << word;
      if (state.ok()) EXPECT_FALSE(state->source) << word;
    }
    // A session uid that does not exist still loads an index, and neither word has a WaniKani
    // entry in it.
    auto index = EpisodeWordStateIndex::load(connection, "no-session", {"", "viking"});
    EXPECT_TRUE(index.ok());
    if (index.ok()) {
      EXPECT_FALSE(index->has_wanikani(""));
      EXPECT_FALSE(index->has_wanikani("viking"));
    }
    return {};
  });
}

}  // namespace
}  // namespace yarno::database::testing
