/*
 * Tests the embedded front-end asset table and its URI and MIME helpers. The page and every
 * "./assets/" file it names must unpack at their recorded size, and its scripts must carry the
 * dictionary attribution and licence text. A hand-built table checks that damaged or out-of-range
 * records give nothing. URI cases show that only paths under the app host map to files.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/assets.hpp"
#include "japanese/jmdict_attribution.hpp"

namespace yarno::app {
namespace {

TEST(EmbeddedAssetsTest, HoldTheFrontEndPageWithEveryFileItNames) {
  AssetTable table = embedded_asset_table();
  const AssetRecord* page = table.find("index.html");
  ASSERT_NE(page, nullptr);
  auto html = table.contents(*page);
  ASSERT_TRUE(html.has_value());
  EXPECT_NE(html->find("<div id=\"app\">"), std::string::npos);
  // Every "./assets/..." reference of the page is in the table and unpacks.
  for (std::size_t at = html->find("./assets/"); at != std::string::npos; at = html->find("./assets/", at + 1)) {
    // Starting at at + 2 skips the "./" and the name runs up to the next double quote, so
    // "./assets/index-1.js"" yields "assets/index-1.js", the form the table is searched by.
    std::string name = html->substr(at + 2, html->find('"', at) - at - 2);
    const AssetRecord* record = table.find(name);
    ASSERT_NE(record, nullptr) << name;
    auto bytes = table.contents(*record);
    ASSERT_TRUE(bytes.has_value()) << name;
    // The unpacked bytes must match the size stored in the record, not just be present.
    EXPECT_EQ(bytes->size(), record->size) << name;
  }
}

TEST(EmbeddedAssetsTest, ThePageCarriesTheDictionaryCreditWordForWord) {
  AssetTable table = embedded_asset_table();
  auto html = table.contents(*table.find("index.html"));
  ASSERT_TRUE(html.has_value());
  // All referenced scripts are joined before searching, so the credit passes whichever script
  // holds it.
  std::string scripts;
  for (std::size_t at = html->find("./assets/"); at != std::string::npos; at = html->find("./assets/", at + 1)) {
    std::string name = html->substr(at + 2, html->find('"', at) - at - 2);
    if (!name.ends_with(".js")) continue;
    if (const AssetRecord* record = table.find(name)) scripts += table.contents(*record).value_or("");
  }
  // Both the attribution and the licence constants must appear verbatim in the shipped scripts.
  EXPECT_NE(scripts.find(japanese::kJmdictAttribution), std::string::npos);
  EXPECT_NE(scripts.find(japanese::kJmdictLicence), std::string::npos);
}

TEST(AssetTableTest, DamagedOrOutOfRangeMembersGiveNothing) {
  // After sizeof - 1 drops the terminating NUL the blob is 15 bytes: "plain" at offsets 0 to 4,
  // then the rest. outside.css reaches far past that end, and broken.js is flagged and holds bytes
  // that do not unpack.
  static const char kBlob[] = "plain\x1f\x8b garbage";
  const AssetRecord records[] = {
      {"plain.txt", 0, 5, 5, false},
      {"broken.js", 5, 10, 40, true},
      {"outside.css", 4, 100, 100, false},
  };
  AssetTable table(std::string_view(kBlob, sizeof(kBlob) - 1), records);
  EXPECT_EQ(table.contents(*table.find("plain.txt")), "plain");
  // A flagged member whose bytes cannot be unpacked answers nullopt rather than partial or raw
  // bytes.
  EXPECT_EQ(table.contents(*table.find("broken.js")), std::nullopt);
  EXPECT_EQ(table.contents(*table.find("outside.css")), std::nullopt);
  EXPECT_EQ(table.find("missing"), nullptr);
}

// The cases reject a different scheme and a host that only starts with "app". They also reject any
// ".." segment, even one like assets/../index.html that would land inside the app or one written
// percent-encoded. Queries and fragments are dropped, and an empty path serves index.html.
TEST(AssetTableTest, UriPathsStayInsideTheApp) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"yarno://app", "index.html"},
      {"yarno://app/", "index.html"},
      {"yarno://app/index.html?window=study-companion&autoPause=true", "index.html"},
      {"yarno://app/assets/index-1.js", "assets/index-1.js"},
      {"yarno://app/assets/a.css#x", "assets/a.css"},
      {"yarno://app/../etc/passwd", std::nullopt},
      {"yarno://app/assets/../index.html", std::nullopt},
      {"yarno://app/assets/%2e%2e/x", std::nullopt},
      {"yarno://apple/index.html", std::nullopt},
      {"yarno://other/index.html", std::nullopt},
      {"https://app/index.html", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(asset_path_from_uri(c.uri, "yarno", "app"), c.path) << c.uri;
}

TEST(AssetTableTest, MimeTypesByExtension) {
  EXPECT_EQ(asset_mime_type("index.html"), "text/html");
  EXPECT_EQ(asset_mime_type("assets/a.js"), "text/javascript");
  EXPECT_EQ(asset_mime_type("assets/f.woff2"), "font/woff2");
  // An unknown extension falls back to the generic binary type.
  EXPECT_EQ(asset_mime_type("assets/x.bin"), "application/octet-stream");
}

}  // namespace
}  // namespace yarno::app
