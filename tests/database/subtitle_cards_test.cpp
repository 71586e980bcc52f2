// Subtitle cards in the store: the reservation's checks, the clashes that keep a word from
// being reserved twice, finalisation with and without audio, and the one-step form; then
// episode-word cards made from a marked word, including a repeated request.

#include <gtest/gtest.h>

#include <cctype>

#include "database/episode_word_cards.hpp"
#include "database/episode_words.hpp"
#include "database/subtitle_cards.hpp"
#include "subtitle_store_support.hpp"

namespace yarno::database {
namespace {

using namespace std::chrono_literals;
using testing::kNow;
using testing::rfc;

// Upper-cases byte by byte. Each char is cast to unsigned char because passing a negative value to
// std::toupper is undefined. Bytes outside ASCII are left unchanged in the default locale.
std::string text_upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

const std::vector<std::string> kLines = {"図書館に行く", "もう食べた？"};

class SubtitleCardsTest : public testing::SubtitleStoreTest {
 protected:
  // Every test starts with an episode, whose uid is written into episode_, paired to a session
  // built from kLines.
  void SetUp() override {
    SubtitleStoreTest::SetUp();
    session_ = paired_session(kLines, &episode_);
  }
  // Builds a source that matches the stored cue exactly in text and span, since the store checks
  // both against its record.
  SubtitleCardSource source(std::size_t line = 0) const {
    return {episode_, session_, {kLines[line], line * 2000 + 1000, line * 2000 + 2000}};
  }
  static SubtitleCardInput input(std::string expression = "図書館", std::string reading = "としょかん",
                                 std::string meaning = "library", bool audio = true) {
    return {"token", "t0", std::move(expression), std::move(reading), std::move(meaning), audio, std::nullopt};
  }
  // Describes a WAV clip with a fresh uid over the source's exact cue span. Finalisation compares
  // these fields with the reservation's source.
  NativeCardAttachmentInput attachment(const SubtitleCardSource& from) const {
    return {new_uid_v7(), "/data/card-media/clip.wav", "audio/wav", from.episode_uid, from.session_uid,
            static_cast<std::int64_t>(from.cue.start_ms), static_cast<std::int64_t>(from.cue.end_ms)};
  }
  std::string episode_;
  std::string session_;
};

TEST_F(SubtitleCardsTest, ReservationRefusesBadTextsAndCuesNotOnRecord) {
  const std::string long_text(256, 'a');
  struct Case {
    const char* name;
    SubtitleCardInput input;
    SubtitleCardSource source;
  };
  SubtitleCardSource other_text = source();
  // Even a trailing space makes the cue text differ from the stored one.
  other_text.cue.text = "図書館に行く ";  // untrimmed text must match exactly
  SubtitleCardSource shifted = source();
  // A cue end that is off by 1 ms no longer matches the stored cue.
  shifted.cue.end_ms += 1;
  SubtitleCardSource empty_span = source();
  // A cue whose start equals its end has an empty span.
  empty_span.cue.end_ms = empty_span.cue.start_ms;
  SubtitleCardSource bad_episode = source();
  bad_episode.episode_uid = "not-a-uuid";
  SubtitleCardSource unknown_session = source();
  // A well-formed uid that names no session of this episode.
  unknown_session.session_uid = new_uid_v7();
  // The length limit counts surrounding spaces: 256 characters plus two spaces are refused, while
  // 256 alone pass below. A leading tab is refused, although leading spaces are accepted
  // elsewhere.
  const Case cases[] = {
      {"leading tab", input("\t図書館"), source()},
      {"256 characters plus spaces", input(" " + long_text + " "), source()},
      {"blank expression", input("   "), source()},
      {"control in reading", input("図書館", "とし\x7fょかん"), source()},
      {"reading over 128", input("図書館", std::string(129, 'a')), source()},
      {"blank meaning", input("図書館", "", " "), source()},
      {"cue text differs", input(), other_text},
      {"cue end differs", input(), shifted},
      {"empty span", input(), empty_span},
      {"malformed episode", input(), bad_episode},
      {"session not of the episode", input(), unknown_session},
  };
  for (const Case& c : cases) {
    auto reserved = reserve_subtitle_card(db(), c.input, c.source, kNow);
    ASSERT_FALSE(reserved.ok()) << c.name;
    EXPECT_EQ(reserved.error(), AppError::InvalidImport) << c.name;
  }
  // None of the refusals leaves a reservation row behind.
  EXPECT_EQ(count("SELECT count(*) FROM subtitle_card_reservations"), 0);
  // At the limits: 256 characters, an empty reading.
  EXPECT_TRUE(reserve_subtitle_card(db(), input(long_text, ""), source(), kNow).ok());
}

TEST_F(SubtitleCardsTest, ClashesWithCardsAndReservationsAreRefusedUntilTheyGo) {
  ASSERT_TRUE(reserve_subtitle_card(db(), input(), source(), kNow).ok());
  // The same expression, or a reading that equals a reserved one.
  EXPECT_FALSE(reserve_subtitle_card(db(), input(), source(), kNow).ok());
  // The expression differs, but its reading equals the reserved one, and that clash is refused
  // too.
  EXPECT_FALSE(reserve_subtitle_card(db(), input("行く", "としょかん"), source(), kNow).ok());
  // Reopening drops every reservation.
  ASSERT_TRUE(database_->with_connection([](Connection& c) { return prune_stale_subtitle_card_reservations(c); }).ok());
  EXPECT_TRUE(reserve_subtitle_card(db(), input(), source(), kNow).ok());

  add_card("食べる", "たべる", rfc(kNow + 24h));  // known: its own card
  auto known = reserve_subtitle_card(db(), input("食べる", "", "to eat"), source(1), kNow);
  ASSERT_FALSE(known.ok());
  add_card("もう", "もう", rfc(kNow + 24h), /*archived=*/true);  // archived cards mark nothing
  EXPECT_TRUE(reserve_subtitle_card(db(), input("もう", "", "already"), source(1), kNow).ok());
}

TEST_F(SubtitleCardsTest, FinalisationWritesCardSourceAttachmentAndEventByteForByte) {
  const SubtitleCardSource from = source();
  // Surrounding spaces are accepted at reservation. The returned reservation uid later becomes the
  // card's uid.
  auto reservation = reserve_subtitle_card(db(), input(" 図書館 ", " としょかん", "library "), from, kNow);
  ASSERT_TRUE(reservation.ok()) << reservation.error().text();
  const auto clip = attachment(from);

  // Off by 1 ms, another content type, or a meaning that differs inside: refused, nothing written.
  auto late = clip;
  // One millisecond past the cue end is enough to refuse the attachment.
  late.cue_end_ms += 1;
  auto mp3 = clip;
  mp3.content_type = "audio/mpeg";
  EXPECT_FALSE(finalize_subtitle_card(db(), *reservation, input(), from, late, kNow).ok());
  EXPECT_FALSE(finalize_subtitle_card(db(), *reservation, input(), from, mp3, kNow).ok());
  // Only surrounding spaces are trimmed, so a space inside the meaning makes it differ from the
  // reserved one.
  EXPECT_FALSE(finalize_subtitle_card(db(), *reservation, input("図書館", "としょかん", "lib rary"), from, clip, kNow).ok());
  // Every refused finalisation writes no card and keeps the reservation.
  EXPECT_EQ(count("SELECT count(*) FROM native_cards"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM subtitle_card_reservations"), 1);

  // Surrounding spaces are trimmed on both sides.
  auto receipt = finalize_subtitle_card(db(), *reservation, input("図書館 ", "としょかん", " library"), from, clip, kNow);
  ASSERT_TRUE(receipt.ok()) << receipt.error().text();
  EXPECT_EQ(receipt->imported, 1u);
  // The card uid is the reservation uid. It has no FSRS state yet, is due at its creation time,
  // and takes the cue text as its context sentence.
  EXPECT_EQ(rows("SELECT uid,prompt,reading,answer,context_sentence,fsrs_state_json IS NULL,due_at=created_at,"
                 "language_code FROM native_cards"),
            std::vector<std::string>{*reservation + "|図書館|としょかん|library|図書館に行く|1|1|ja"});
  // The source row copies the episode title and the cue span in milliseconds.
  EXPECT_EQ(rows("SELECT source_type,episode_uid,episode_title,cue_start_ms,cue_end_ms FROM native_card_sources"),
            std::vector<std::string>{"episode|" + episode_ + "|Frieren 01|1000|2000"});
  // The attachment is stored under the clip's own uid, linked to the card, with kind
  // episode_audio.
  EXPECT_EQ(rows("SELECT uid,card_uid,kind,file_path,content_type,cue_start_ms,cue_end_ms "
                 "FROM native_card_media_attachments"),
            std::vector<std::string>{clip.uid + "|" + *reservation + "|episode_audio|/data/card-media/clip.wav|"
                                     "audio/wav|1000|2000"});
  // The event's properties are JSON with keys in alphabetical order and the trimmed expression.
  EXPECT_EQ(rows("SELECT uid,event_type,scheduling_owner,properties_json FROM activity_events "
                 "WHERE event_type='immersion_card_created'"),
            std::vector<std::string>{receipt->activity_id + "|immersion_card_created|native_fsrs|"
                                     "{\"audio\":true,\"cueEndMs\":2000,\"cueStartMs\":1000,\"episodeId\":\"" +
                                     episode_ + "\",\"expression\":\"図書館\",\"sessionId\":\"" + session_ + "\"}"});
  // Finalisation consumes the reservation.
  EXPECT_EQ(count("SELECT count(*) FROM subtitle_card_reservations"), 0);
  // Now a card marks the word.
  EXPECT_FALSE(reserve_subtitle_card(db(), input(), from, kNow).ok());
}

TEST_F(SubtitleCardsTest, OneStepCardHasNoAttachmentAndKeepsTheAudioFlag) {
  // Reserves and finalises in one call. No attachment is written, yet the event keeps audio true
  // from the input.
  auto receipt = create_subtitle_card(db(), input("図書館", "", "library", true), source(), kNow);
  ASSERT_TRUE(receipt.ok()) << receipt.error().text();
  EXPECT_EQ(count("SELECT count(*) FROM native_card_media_attachments"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM activity_events WHERE json_extract(properties_json,'$.audio')=1"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM subtitle_card_reservations"), 0);
  // An unknown deck is refused and leaves no reservation behind.
  auto input_with_deck = input("行く", "いく", "to go", false);
  // A random deck uid names no deck, so creation fails.
  input_with_deck.deck_uid = new_uid_v7();
  EXPECT_FALSE(create_subtitle_card(db(), input_with_deck, source(), kNow).ok());
  // The failed one-step call left no reservation behind.
  EXPECT_EQ(count("SELECT count(*) FROM subtitle_card_reservations"), 0);
  // Deleting a reservation that does not exist succeeds, while a malformed uid is refused.
  EXPECT_TRUE(delete_subtitle_card_reservation(db(), new_uid_v7()).ok());
  EXPECT_FALSE(delete_subtitle_card_reservation(db(), "nope").ok());
}

TEST_F(SubtitleCardsTest, EpisodeWordCardIsMadeOnceAndRepeatsAnswerTheFirstEvent) {
  // Queuing the word creates one card intent, whose uid is read back for the calls below.
  ASSERT_TRUE(queue_episode_word(db(), episode_, "図書館", kNow).ok());
  const std::string intent = rows("SELECT uid FROM immersion_card_intents").front();

  struct Bad {
    const char* name;
    std::string episode, intent, reading, meaning;
  };
  // Each case is refused with InvalidImport. The intent uid must appear in its stored lower-case
  // form.
  const Bad bad[] = {
      {"malformed episode", "x", intent, "", "library"},
      {"unknown intent", episode_, new_uid_v7(), "", "library"},
      {"upper-case intent", episode_, text_upper(intent), "", "library"},
      {"blank meaning", episode_, intent, "", "  "},
      {"control in reading", episode_, intent, "\tとしょかん", "library"},
  };
  for (const Bad& b : bad) {
    auto result = create_episode_word_card(db(), b.episode, b.intent, b.reading, b.meaning, std::nullopt, kNow);
    ASSERT_FALSE(result.ok()) << b.name;
    EXPECT_EQ(result.error(), AppError::InvalidImport) << b.name;
  }

  auto first = create_episode_word_card(db(), episode_, intent, " としょかん ", " library ", std::nullopt, kNow);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(first->imported, 1u);
  EXPECT_EQ(rows("SELECT prompt,reading,answer,context_sentence FROM native_cards"),
            std::vector<std::string>{"図書館|としょかん|library|図書館に行く"});
  // Making the card moves the intent's status to created.
  EXPECT_EQ(rows("SELECT status FROM immersion_card_intents"), std::vector<std::string>{"created"});
  // The event names the intent and the cue span and carries no audio key.
  EXPECT_EQ(rows("SELECT properties_json FROM activity_events WHERE uid='" + first->activity_id + "'"),
            std::vector<std::string>{"{\"cueEndMs\":2000,\"cueStartMs\":1000,\"episodeId\":\"" + episode_ +
                                     "\",\"intentId\":\"" + intent + "\"}"});

  // A repeat with other texts a minute later imports nothing and answers with the first call's
  // activity id.
  auto again = create_episode_word_card(db(), episode_, intent, "x", "y", std::nullopt, kNow + 1min);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->imported, 0u);
  EXPECT_EQ(again->activity_id, first->activity_id);
  EXPECT_EQ(count("SELECT count(*) FROM native_cards"), 1);

  // Once the card is archived, a repeat is refused with UnsupportedDatabaseVersion instead of
  // answering with the first event.
  run("UPDATE native_cards SET archived_at=?1", rfc(kNow));
  auto archived = create_episode_word_card(db(), episode_, intent, "x", "y", std::nullopt, kNow + 2min);
  ASSERT_FALSE(archived.ok());
  EXPECT_EQ(archived.error(), AppError::UnsupportedDatabaseVersion);
}

}  // namespace
}  // namespace yarno::database
