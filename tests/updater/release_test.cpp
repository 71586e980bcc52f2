// The pure rules of the update check: version order, the release description's bounds and
// shapes, the shown lengths and the trusted download address.

#include <gtest/gtest.h>

#include "updater/release.hpp"

namespace yarno::updater {
namespace {

// Records a test failure for unparsable text and returns a default Version so the calling test can
// still run.
Version v(std::string_view text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(Version{});
}

TEST(UpdaterVersion, OrdersBySemanticVersionPrecedence) {
  // Adjacent pairs follow SemVer precedence: numeric identifiers compare as numbers (beta.2 before
  // beta.11, 1.2.0 before 1.10.0), and a numeric identifier ranks below an alphanumeric one
  // (alpha.1 before alpha.beta). A longer prerelease with an equal prefix ranks higher (alpha
  // before alpha.1), and any prerelease ranks below its release (rc.1 before 1.0.0).
  const char* ascending[] = {"0.9.9", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.2.0", "1.10.0", "2.0.0"};
  // Both orders are checked, so the sign must flip when the arguments swap.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(compare_versions(v(ascending[i]), v(ascending[i + 1])), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_versions(v(ascending[i + 1]), v(ascending[i])), 0) << ascending[i + 1];
  }
  // Build metadata after "+" takes no part in precedence.
  EXPECT_EQ(compare_versions(v("1.2.3+build.7"), v("1.2.3")), 0);
}

TEST(UpdaterVersion, RefusesTextThatIsNotASemanticVersion) {
  // Each must be refused: too few or too many parts, a "v" prefix, and a leading zero in a number
  // or in a numeric prerelease identifier. So must an empty prerelease or part, a letter, a
  // leading space, and a 20-digit number larger than any unsigned 64-bit value.
  for (const char* bad : {"", "1", "1.2", "v1.2.3", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1..3", "1.2.x",
                          "99999999999999999999.0.0", " 1.2.3"})
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
}

TEST(UpdaterManifest, ReadsTopLevelAndPlatformDownloads) {
  Version running = v("0.1.0");
  // The top-level form carries url and signature directly, with no platforms object.
  auto top = read_manifest(
      R"({"version":"0.2.0","notes":"Faster subtitles","pub_date":"2026-12-01T10:00:00Z",)"
      R"("url":"https://releases.yarno.app/yarno-0.2.0-linux-x86_64.tar.gz","signature":"c2ln"})",
      "linux-x86_64", running);
  ASSERT_TRUE(top.ok()) << top.error();
  const auto& release = std::get<Release>(*top);
  EXPECT_EQ(release.version, "0.2.0");
  EXPECT_EQ(release.notes, "Faster subtitles");
  EXPECT_EQ(release.url, "https://releases.yarno.app/yarno-0.2.0-linux-x86_64.tar.gz");

  // The nested form keeps one download per platform key, and the entry named by the "linux-x86_64"
  // argument is chosen. A null notes field becomes nullopt.
  auto nested = read_manifest(
      R"({"version":"0.2.0","notes":null,"pub_date":"2026-12-01T10:00:00Z","platforms":{)"
      R"("linux-aarch64":{"url":"https://releases.yarno.app/a.tar.gz","signature":"YQ=="},)"
      R"("linux-x86_64":{"url":"https://releases.yarno.app/x.tar.gz","signature":"eA=="}}})",
      "linux-x86_64", running);
  ASSERT_TRUE(nested.ok()) << nested.error();
  EXPECT_EQ(std::get<Release>(*nested).url, "https://releases.yarno.app/x.tar.gz");
  EXPECT_EQ(std::get<Release>(*nested).notes, std::nullopt);
}

TEST(UpdaterManifest, EqualOrOlderVersionsAreNoNewerRelease) {
  // Equal, older, and a prerelease of the running 0.1.0 all rank at or below it, giving an ok
  // NoNewerRelease answer rather than an error.
  for (const char* version : {"0.1.0", "0.0.9", "0.1.0-rc.1"}) {
    std::string body = std::string(R"({"version":")") + version +
                       R"(","url":"https://releases.yarno.app/x","signature":"eA=="})";
    auto answer = read_manifest(body, "linux-x86_64", v("0.1.0"));
    ASSERT_TRUE(answer.ok()) << version;
    EXPECT_TRUE(std::holds_alternative<NoNewerRelease>(*answer)) << version;
  }
}

TEST(UpdaterManifest, RefusesUnreadableDescriptions) {
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"not JSON", "<html>"},
      {"an array", "[]"},
      {"a repeated key", R"({"version":"0.2.0","version":"0.3.0","url":"https://r/x","signature":"e"})"},
      {"no version", R"({"url":"https://releases.yarno.app/x","signature":"e"})"},
      {"a version that is not semver", R"({"version":"latest","url":"https://r/x","signature":"e"})"},
      {"a numeric version", R"({"version":2,"url":"https://r/x","signature":"e"})"},
      {"no download for this platform",
       R"({"version":"0.2.0","platforms":{"darwin-aarch64":{"url":"https://r/x","signature":"e"}}})"},
      {"no signature", R"({"version":"0.2.0","url":"https://r/x"})"},
      {"notes that are not text", R"({"version":"0.2.0","notes":[1],"url":"https://r/x","signature":"e"})"},
      {"over 64 KiB", R"({"version":"0.2.0","url":"https://r/x","signature":"e","notes":")" +
                          std::string(70'000, 'a') + "\"}"},
  };
  // Each description is refused: a repeated key is not resolved to either value, and a numeric
  // version is not taken as text. A body with 70,000 note characters passes the 64 KiB limit
  // although its shape is valid.
  for (const auto& c : cases) EXPECT_FALSE(read_manifest(c.body, "linux-x86_64", v("0.1.0")).ok()) << c.name;
}

TEST(UpdaterBounded, KeepsCharactersNotBytesAndDropsBlankText) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::size_t max;
    std::optional<std::string> expected;
  } cases[] = {
      {"absent", std::nullopt, 32, std::nullopt},
      {"40 characters", std::string(40, '7'), 32, std::string(32, '7')},
      {"5000 characters", std::string(5000, 'n'), 2000, std::string(2000, 'n')},
      {"Japanese counts characters", "字幕の改善。" + std::string(""), 3, "字幕の"},
      {"empty", "", 2000, std::nullopt},
      {"spaces only", "    \n\t", 2000, std::nullopt},
      {"leading spaces stay", "  Faster start", 2000, "  Faster start"},
  };
  // bounded keeps at most max characters rather than bytes: "字幕の改善。" cut to 3 keeps 3 characters,
  // 9 bytes in UTF-8. Empty or whitespace-only text becomes nullopt while leading spaces stay, so
  // blank text is dropped but nothing is trimmed.
  for (const auto& c : cases) EXPECT_EQ(bounded(c.text, c.max), c.expected) << c.name;
}

TEST(UpdaterTrust, AcceptsOnlyHttpsOnTheTrustedHostWithoutPortOrUser) {
  struct Case {
    const char* url;
    bool trusted;
  } cases[] = {
      {"https://releases.yarno.app/yarno-0.2.0.tar.gz", true},
      {"https://releases.yarno.app:443/yarno-0.2.0.tar.gz", true},
      {"https://RELEASES.Yarno.App/yarno-0.2.0.tar.gz?x=1#y", true},
      {"https://releases.yarno.app:8443/yarno-0.2.0.tar.gz", false},
      {"http://releases.yarno.app/yarno-0.2.0.tar.gz", false},
      {"https://user@releases.yarno.app/yarno-0.2.0.tar.gz", false},
      {"https://user:pw@releases.yarno.app/yarno-0.2.0.tar.gz", false},
      {"https://releases.yarno.app.evil.test/yarno.tar.gz", false},
      {"https://evil.test/yarno-0.2.0.tar.gz", false},
      {"releases.yarno.app/yarno.tar.gz", false},
      {"", false},
  };
  // Trust requires https, the given host compared without regard to case, and no port other than
  // 443, while query and fragment do not matter. User info, a host that only begins with the
  // trusted name, another host, a missing scheme and empty text are refused.
  for (const auto& c : cases) EXPECT_EQ(artifact_url_is_trusted(c.url, "releases.yarno.app"), c.trusted) << c.url;
}

}  // namespace
}  // namespace yarno::updater
