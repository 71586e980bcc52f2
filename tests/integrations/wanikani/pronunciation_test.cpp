#include <gtest/gtest.h>

#include "integrations/wanikani/provider/pronunciation.hpp"

namespace yarno::integrations::wanikani::provider {
namespace {

Json entry(const std::string& content_type, const std::string& url) {
  return Json{{"url", url}, {"content_type", content_type}, {"metadata", Json::object()}};
}

TEST(PronunciationUrlTest, OnlyHttpsOnTheTwoHostsWithoutPortOrUserInfo) {
  const std::string cdn = "https://cdn.wanikani.com/";
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"https://files.wanikani.com/abc123", true},
      {"https://cdn.wanikani.com/audios/3020-subject-2467.mp3?1547862356#x", true},
      {"https://files.wanikani.com:443/abc", true},
      {"HTTPS://FILES.WANIKANI.COM/abc", true},
      {cdn + std::string(2048 - cdn.size(), 'a'), true},
      {cdn + std::string(2049 - cdn.size(), 'a'), false},
      {"http://files.wanikani.com/abc", false},
      {"https://files.wanikani.com:8443/abc", false},
      {"https://user@files.wanikani.com/abc", false},
      {"https://user:secret@files.wanikani.com/abc", false},
      {"https://:secret@files.wanikani.com/abc", false},
      {"https://evil.example/abc", false},
      {"https://files.wanikani.com.evil.example/abc", false},
      {"https://sub.files.wanikani.com/abc", false},
      {"https://wanikani.com/abc", false},
      {"//files.wanikani.com/abc", false},
      {"files.wanikani.com/abc", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_pronunciation_url(c.url).ok(), c.ok) << c.url;
}

TEST(PronunciationChoiceTest, PrefersMpegThenOggThenWebmAndTheFirstAmongEquals) {
  struct Case {
    const char* name;
    Json audios;
    std::optional<PronunciationAudio> chosen;
  };
  const Case cases[] = {
      {"ogg then mpeg",
       Json::array({entry("audio/ogg", "https://files.wanikani.com/o"), entry("audio/mpeg", "https://files.wanikani.com/m")}),
       PronunciationAudio{"https://files.wanikani.com/m", "audio/mpeg"}},
      {"two mpeg",
       Json::array({entry("audio/mpeg", "https://files.wanikani.com/1"), entry("audio/mpeg", "https://cdn.wanikani.com/2")}),
       PronunciationAudio{"https://files.wanikani.com/1", "audio/mpeg"}},
      {"webm then ogg",
       Json::array({entry("audio/webm", "https://files.wanikani.com/w"), entry("audio/ogg", "https://files.wanikani.com/o")}),
       PronunciationAudio{"https://files.wanikani.com/o", "audio/ogg"}},
      {"only unsupported types, urls not examined",
       Json::array({entry("audio/wav", "http://evil.example/x"), {{"content_type", "audio/MPEG"}}}), std::nullopt},
      {"empty array", Json::array(), std::nullopt},
      {"null", nullptr, std::nullopt},
      {"a string", "audio", std::nullopt},
      {"an object", Json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto chosen = preferred_pronunciation_audio(&c.audios);
    ASSERT_TRUE(chosen.ok()) << c.name;
    EXPECT_EQ(*chosen, c.chosen) << c.name;
  }
  auto absent = preferred_pronunciation_audio(nullptr);
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
}

TEST(PronunciationChoiceTest, RefusesTheWholeListForOneBadSupportedEntry) {
  Json thirty_three = Json::array();
  for (int i = 0; i < 33; ++i) thirty_three.push_back(entry("audio/mpeg", "https://files.wanikani.com/x"));
  Json thirty_two = thirty_three;
  thirty_two.erase(thirty_two.size() - 1);
  EXPECT_TRUE(preferred_pronunciation_audio(&thirty_two).ok());
  struct Case {
    const char* name;
    Json audios;
  };
  const Case cases[] = {
      {"33 entries", thirty_three},
      {"entry not an object", Json::array({"audio/mpeg"})},
      {"no content type", Json::array({{{"url", "https://files.wanikani.com/x"}}})},
      {"content type not a string", Json::array({{{"url", "https://files.wanikani.com/x"}, {"content_type", 1}}})},
      {"supported entry without url", Json::array({{{"content_type", "audio/ogg"}}})},
      {"http url", Json::array({entry("audio/mpeg", "http://files.wanikani.com/x")})},
      {"other host", Json::array({entry("audio/webm", "https://example.com/x")})},
      {"port 8443", Json::array({entry("audio/mpeg", "https://files.wanikani.com:8443/x")})},
      {"user name", Json::array({entry("audio/mpeg", "https://me@files.wanikani.com/x")})},
      {"bad entry after a good one",
       Json::array({entry("audio/mpeg", "https://files.wanikani.com/x"), entry("audio/ogg", "http://files.wanikani.com/y")})},
  };
  for (const auto& c : cases) {
    auto chosen = preferred_pronunciation_audio(&c.audios);
    ASSERT_FALSE(chosen.ok()) << c.name;
    EXPECT_EQ(chosen.error(), AppError::ProviderUnavailable) << c.name;
  }
}

}  // namespace
}  // namespace yarno::integrations::wanikani::provider
