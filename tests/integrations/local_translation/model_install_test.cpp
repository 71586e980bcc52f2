// The one-click model installation against a fake model hub on 127.0.0.1 (test CA, host routes
// that keep port 443 in the URLs): archives built here around a stand-in model, hostile
// archives and redirects, the size limit at its edge, a stalled line, the swap that keeps the
// old model when the new one cannot take its place, and the clean-up on every path.

#include "integrations/local_translation/model_install.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "core/sha256.hpp"
#include "core/text.hpp"
#include "integrations/local_translation/local_translation_service.hpp"
#include "support/ct2_synthetic.hpp"
#include "support/fake_https_server.hpp"
#include "support/raw_https_server.hpp"
#include "support/release_fixture.hpp"

namespace yarno::integrations::local_translation {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::FakeHttpsServer;
using testing::FakeRequest;
using testing::FakeResponse;

// The fake server answers for the hub, the CDN host and one subdomain of the CDN domain; the bare
// CDN domain is never served and is only passed to the source as the suffix its subdomains must
// end in.
constexpr const char* kHub = "hub.example.test";
constexpr const char* kCdn = "cdn-lfs.example.test";
constexpr const char* kCdnDomain = "xethub.example.test";
constexpr const char* kCdnSubdomain = "eu.xethub.example.test";
// The model folder must hold exactly these five names: the refusal cases expect a failure both
// when one is missing and when a sixth member is added.
const std::vector<std::string> kModelFiles = {"config.json", "model.bin", "shared_vocabulary.json", "source.spm",
                                              "target.spm"};

std::string read_file(const fs::path& path) {
  // Binary mode keeps the random weights of the engine test byte for byte when they are packed
  // into the archive.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The five members inside one folder, as the published archive holds them.
std::vector<ArchiveEntry> model_members(const std::string& tag = "new") {
  // The folder entry comes first, with mode 0755. Each file holds its tag and name, e.g. "new
  // model.bin", so assertions can tell an installed file from the "old model.bin" that SetUp
  // writes.
  std::vector<ArchiveEntry> entries{{"opus-mt-ja-en-ct2/", ArchiveEntry::Folder, "", 0755}};
  for (const auto& name : kModelFiles) entries.push_back({"opus-mt-ja-en-ct2/" + name, ArchiveEntry::File, tag + " " + name});
  return entries;
}

ModelSource test_source() {
  // The path matches the route that serve_archive registers, and the hub, CDN and CDN domain given
  // here make up the trusted set that the redirect tests probe.
  return ModelSource{"https://" + std::string(kHub) + "/org/model/resolve/0123abc/opus-mt-ja-en-ct2.tar.gz", "",
                     kHub, kCdn, kCdnDomain};
}

class ModelInstallTest : public ::testing::Test {
 protected:
  // One server stands for all three hosts, so redirects between them reach the same handlers.
  ModelInstallTest() : server_({kHub, kCdn, kCdnSubdomain}) {}

  // Every test starts from a complete "old" model in models/ja-en, so each failure path can prove
  // that this model survived untouched.
  void SetUp() override {
    root_ = testing::make_temporary_folder("yarno-install");
    ASSERT_FALSE(root_.empty());
    models_ = root_ / "translation-models";
    model_ = models_ / "ja-en";
    fs::create_directories(model_);
    for (const auto& name : kModelFiles) std::ofstream(model_ / name) << "old " << name;
    options_.source = test_source();
    options_.extra_ca_file = server_.ca_file();
    options_.local_routes = server_.client_options().local_routes;
    options_.connect_timeout = std::chrono::seconds(5);
    // Five seconds keeps a hung case short; the stall test lowers this to one second on its own
    // copy of the options.
    options_.stall_timeout = std::chrono::seconds(5);
  }
  // Removing the whole temporary root also drops any leftover that a failed expectation did not
  // catch.
  void TearDown() override { fs::remove_all(root_); }

  // Serves `bytes` at the archive's place and pins their digest.
  void serve_archive(const std::string& bytes, std::size_t chunk_size = 0) {
    // The handler owns the bytes through the shared pointer, so it can outlive this call and
    // answer later requests.
    auto shared = std::make_shared<std::string>(bytes);
    server_.on("GET", "/org/model/resolve/0123abc/opus-mt-ja-en-ct2.tar.gz", [shared, chunk_size](const FakeRequest&) {
      FakeResponse res;
      res.content_type = "application/gzip";
      res.body = *shared;
      // A chunk size of 0 sends the body with a declared length; a nonzero size sends it chunked,
      // as the size-limit test labels the two modes.
      res.chunk_size = chunk_size;
      return res;
    });
    // Pinning the digest of exactly these bytes means that only the content can fail an install,
    // except where a case alters the digest on purpose.
    options_.source.archive_sha256 = sha256_hex(bytes);
  }

  void redirect(const std::string& path, const std::string& location) {
    server_.on("GET", path, [location](const FakeRequest&) {
      FakeResponse res;
      res.status = 302;
      res.headers = {{"Location", location}};
      res.body = "moved";
      res.content_type = "text/plain";
      return res;
    });
  }

  // Reads the file from the live model folder, not from any sibling, so it shows what a user would
  // load.
  std::string model_file(const std::string& name) const { return read_file(model_ / name); }

  // The old model is as it was and nothing of the installation is left beside it.
  void expect_old_model_and_no_leftovers(const std::string& what) {
    for (const auto& name : kModelFiles) EXPECT_EQ(model_file(name), "old " + name) << what;
    expect_no_leftovers(what);
  }
  void expect_no_leftovers(const std::string& what) {
    // The download file, the staging folder and the folder that holds the old model aside during
    // the swap all sit beside the model, so none may remain after success or failure.
    for (const char* leftover : {"ja-en.download", "ja-en.installing", "ja-en.previous"})
      EXPECT_FALSE(fs::exists(models_ / leftover)) << what << ": " << leftover;
  }

  FakeHttpsServer server_;
  fs::path root_, models_, model_;
  ModelInstallOptions options_;
};

TEST_F(ModelInstallTest, InstallsTheFiveFilesFromTheFolderInTheArchiveAndLeavesNothingBeside) {
  // A request count of one further down shows that these crash leftovers trigger no retry.
  serve_archive(testing::make_tar_gz(model_members()));
  // Leftovers of an install that crashed: both are replaced.
  std::ofstream(models_ / "ja-en.download") << "half an archive";
  fs::create_directories(models_ / "ja-en.installing" / "stale");
  std::ofstream(models_ / "ja-en.installing" / "model.bin") << "stale";

  auto installed = install_model(model_, options_);
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  for (const auto& name : kModelFiles) EXPECT_EQ(model_file(name), "new " + name);
  // The members come out of the archive's single top folder and sit directly in the model folder.
  EXPECT_FALSE(fs::exists(model_ / "opus-mt-ja-en-ct2"));
  EXPECT_TRUE(model_available(model_));
  expect_no_leftovers("installed");
  ASSERT_EQ(server_.requests().size(), 1u);
  // The installed folder grants no rights to group or others, whatever the process umask allowed.
  EXPECT_EQ((fs::status(model_).permissions() & (fs::perms::group_all | fs::perms::others_all)), fs::perms::none);
}

TEST_F(ModelInstallTest, InstallsWhereNoModelFolderExistsYet) {
  // Without even the parent folder, the install must create every level above the model folder
  // itself.
  fs::remove_all(models_);
  serve_archive(testing::make_tar_gz(model_members()));
  ASSERT_TRUE(install_model(model_, options_).ok());
  EXPECT_TRUE(model_available(model_));
  expect_no_leftovers("fresh");
}

TEST_F(ModelInstallTest, RefusedArchivesKeepTheOldModel) {
  // Each helper builds a variant of the good member list, so every case differs from a valid
  // archive in one way only.
  auto with = [](std::vector<ArchiveEntry> extra) {
    auto entries = model_members();
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  auto without = [](const std::string& name) {
    auto entries = model_members();
    // Matching on "/" plus the name removes only the member inside the folder, not a folder that
    // merely ends in that text.
    std::erase_if(entries, [&](const ArchiveEntry& e) { return e.path.ends_with("/" + name); });
    return entries;
  };
  auto replaced = [](const std::string& name, ArchiveEntry replacement) {
    auto entries = model_members();
    for (auto& e : entries)
      if (e.path.ends_with("/" + name)) e = replacement;
    return entries;
  };
  // This archive stays valid, so the digest case can fail on the digest alone.
  const std::string good = testing::make_tar_gz(model_members());
  // Cut inside model.bin's bytes, which are random and so fill most of the stream.
  std::string weights(256 * 1024, '\0');
  // A fixed seed keeps the archive identical on every run, and random bytes do not compress, so
  // half of the gzip stream ends inside model.bin.
  std::mt19937 random(7);
  for (auto& byte : weights) byte = static_cast<char>(random());
  const std::string large = testing::make_tar_gz(replaced("model.bin", {"model.bin", ArchiveEntry::File, weights}));
  // Two members of 70 MiB each: each under the limit, 140 MiB together.
  auto oversized = replaced("model.bin", {"model.bin", ArchiveEntry::File, "", 0644, 70 << 20});
  for (auto& e : oversized)
    if (e.path.ends_with("/source.spm")) e = {"source.spm", ArchiveEntry::File, "", 0644, 70 << 20};
  struct Case {
    const char* name;
    std::string archive;
    // Refusals of the archive's content are install failures; only the digest case expects a
    // download failure.
    AppError::Variant expected = AppError::TranslationInstallFailed;
    bool pin_other_digest = false;
  };
  const Case cases[] = {
      {"an extra read-me member", testing::make_tar_gz(with({{"opus-mt-ja-en-ct2/README.md", ArchiveEntry::File, "# read me"}}))},
      {"a member climbing out with ..",
       testing::make_tar_gz(replaced("model.bin", {"opus-mt-ja-en-ct2/../model.bin", ArchiveEntry::File, "x"}))},
      {"a member at the root", testing::make_tar_gz(replaced("model.bin", {"/model.bin", ArchiveEntry::File, "x"}))},
      {"a symbolic link named model.bin",
       testing::make_tar_gz(replaced("model.bin", {"opus-mt-ja-en-ct2/model.bin", ArchiveEntry::Symlink, "config.json"}))},
      {"a hard link named model.bin", testing::make_tar_gz(replaced("model.bin", {"opus-mt-ja-en-ct2/model.bin",
                                                                                  ArchiveEntry::Hardlink,
                                                                                  "opus-mt-ja-en-ct2/config.json"}))},
      {"a pipe named model.bin",
       testing::make_tar_gz(replaced("model.bin", {"opus-mt-ja-en-ct2/model.bin", ArchiveEntry::Fifo, ""}))},
      {"a name in another case", testing::make_tar_gz(replaced("model.bin", {"Model.bin", ArchiveEntry::File, "x"}))},
      {"a missing member", testing::make_tar_gz(without("target.spm"))},
      {"declared sizes each under 128 MiB but past it in sum", testing::make_tar_gz(oversized)},
      {"a plain tar without gzip", testing::make_tar_gz(model_members(), /*gzip=*/false)},
      {"a truncated gzip stream", large.substr(0, large.size() / 2)},
      {"not an archive at all", "<html>model card</html>"},
      {"the digest off by one character", good, AppError::TranslationDownloadFailed, true},
  };
  for (const auto& c : cases) {
    // Each case reuses the same fixture, which works because every failure must restore the old
    // model for the next case.
    serve_archive(c.archive);
    if (c.pin_other_digest) {
      std::string& digest = options_.source.archive_sha256;
      // Flipping only the last hex digit between '0' and '1' changes exactly one character; e.g. a
      // digest ending in 'f' ends in '0'.
      digest.back() = digest.back() == '0' ? '1' : '0';
    }
    auto result = install_model(model_, options_);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
    expect_old_model_and_no_leftovers(c.name);
  }
}

TEST_F(ModelInstallTest, RedirectsAreFollowedOnlyToTheHubAndItsCdnAndAtMostFiveTimes) {
  const std::string archive = testing::make_tar_gz(model_members());
  serve_archive(archive);
  const std::string final_path = "/org/model/resolve/0123abc/opus-mt-ja-en-ct2.tar.gz";
  // /start only redirects, so every case's outcome depends on the Location header it returns.
  options_.source.archive_url = "https://" + std::string(kHub) + "/start";
  struct Case {
    const char* name;
    std::string location;
    bool installs;
  };
  // Accepted targets are https on port 443 without credentials, on the hub, the CDN host, or a
  // host that ends in a dot plus the CDN domain.
  const Case cases[] = {
      {"the CDN host", "https://" + std::string(kCdn) + final_path, true},
      {"a subdomain of the CDN domain, port 443 written", "https://" + std::string(kCdnSubdomain) + ":443" + final_path, true},
      {"a path on the same host", final_path, true},
      {"plain http", "http://" + std::string(kCdn) + final_path, false},
      {"a user name", "https://someone@" + std::string(kCdn) + final_path, false},
      {"a user name and password", "https://a:b@" + std::string(kCdn) + final_path, false},
      {"port 8443", "https://" + std::string(kCdn) + ":8443" + final_path, false},
      {"the CDN domain itself", "https://" + std::string(kCdnDomain) + final_path, false},
      {"a host ending in the CDN domain without a dot", "https://evil" + std::string(kCdnDomain) + final_path, false},
      {"another host", "https://example.org" + final_path, false},
  };
  for (const auto& c : cases) {
    // The route is registered again with each case's Location before the install runs.
    redirect("/start", c.location);
    auto result = install_model(model_, options_);
    EXPECT_EQ(result.ok(), c.installs) << c.name;
    if (c.installs) {
      EXPECT_EQ(model_file("model.bin"), "new model.bin") << c.name;
      // Writing the old contents back lets the next accepted case prove that it replaced them
      // again.
      for (const auto& name : kModelFiles) std::ofstream(model_ / name) << "old " << name;
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), AppError::TranslationDownloadFailed) << c.name;
      expect_old_model_and_no_leftovers(c.name);
    }
  }

  // A chain through trusted hosts: five redirects are followed, the sixth is refused.
  auto chain = [&](int redirects) {
    for (int i = 1; i <= redirects; ++i) {
      // Hops alternate between the CDN host and the subdomain; e.g. chain(5) goes hub/hop1,
      // CDN/hop2, sub/hop3, CDN/hop4, sub/hop5, then CDN and the archive: five redirects in six
      // requests.
      std::string host = i % 2 ? kCdn : kCdnSubdomain;
      std::string next = i == redirects ? final_path : "/hop" + std::to_string(i + 1);
      redirect("/hop" + std::to_string(i), "https://" + host + next);
    }
    options_.source.archive_url = "https://" + std::string(kHub) + "/hop1";
  };
  chain(5);
  EXPECT_TRUE(install_model(model_, options_).ok());
  for (const auto& name : kModelFiles) std::ofstream(model_ / name) << "old " << name;
  // chain(6) re-registers /hop5 to point to /hop6, so the sixth redirect is the one refused.
  chain(6);
  auto sixth = install_model(model_, options_);
  ASSERT_FALSE(sixth.ok());
  EXPECT_EQ(sixth.error(), AppError::TranslationDownloadFailed);
  expect_old_model_and_no_leftovers("six redirects");
}

TEST(ModelRedirectPolicy, CountsTheUrlsAlreadyVisited) {
  const ModelSource source = test_source();
  const std::string target = "https://" + std::string(kCdn) + "/file";
  // The starting URL counts as visited; a check passes while the list holds one to five URLs and
  // fails once it holds six, i.e. after five redirects have been followed.
  std::vector<std::string> visited{"https://hub.example.test/a"};
  for (int followed = 0; followed < 5; ++followed) {
    EXPECT_TRUE(check_model_redirect(source, target, visited).ok()) << followed;
    visited.push_back(target);
  }
  auto sixth = check_model_redirect(source, target, visited);
  ASSERT_FALSE(sixth.ok());
  // The two messages separate a refusal for count from a refusal for host.
  EXPECT_EQ(sixth.error(), "too many model download redirects");
  // A foreign host is refused on the first redirect, before any count could matter.
  auto foreign = check_model_redirect(source, "https://example.org/", {"https://hub.example.test/a"});
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), "untrusted model download redirect");
}

TEST_F(ModelInstallTest, AcceptsNinetySixMebibytesAndRefusesOneByteMore) {
  const fs::path destination = models_ / "ja-en.download";
  // Both transfer modes are tried, so the limit must hold whether the length is declared up front
  // or only counted while the body arrives.
  for (bool declared : {true, false}) {
    for (std::uint64_t size : {kMaxModelArchiveBytes, kMaxModelArchiveBytes + 1}) {
      const std::string what = std::to_string(size) + (declared ? " bytes with a length" : " bytes chunked");
      // The body is not an archive; download_model_archive alone is called, so only its size
      // decides the outcome.
      serve_archive(std::string(size, 'm'), declared ? 0 : kModelDownloadChunkBytes);
      auto result = download_model_archive(options_, destination);
      if (size == kMaxModelArchiveBytes) {
        ASSERT_TRUE(result.ok()) << what;
        EXPECT_EQ(fs::file_size(destination), size) << what;
        // Removing the file makes the refused run prove that it left nothing behind, not that it
        // overwrote an earlier file.
        fs::remove(destination);
      } else {
        ASSERT_FALSE(result.ok()) << what;
        EXPECT_EQ(result.error(), AppError::TranslationDownloadFailed) << what;
        // A body refused for its size leaves no partial download file.
        EXPECT_FALSE(fs::exists(destination)) << what;
      }
    }
  }
}

TEST_F(ModelInstallTest, DownloadFailuresKeepTheOldModel) {
  // No archive pinned in this build: nothing is requested.
  ModelInstallOptions unpinned = options_;
  // With no archive URL the install must fail before any network request.
  unpinned.source.archive_url.clear();
  auto none = install_model(model_, unpinned);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), AppError::TranslationDownloadFailed);
  EXPECT_TRUE(server_.requests().empty());

  // The hub answers 404.
  options_.source.archive_sha256 = std::string(64, 'a');
  auto missing = install_model(model_, options_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), AppError::TranslationDownloadFailed);
  expect_old_model_and_no_leftovers("404");

  // The line stalls after the headers and a few bytes.
  testing::RawHttpsServer stalled(
      "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: 100000\r\n\r\n0123456789",
      /*hold_open=*/true, {kHub});
  ModelInstallOptions slow = options_;
  slow.local_routes = stalled.client_options().local_routes;
  // The raw server has its own CA and routes, which replace the fake server's in this copy of the
  // options.
  slow.extra_ca_file = stalled.client_options().extra_ca_file;
  slow.stall_timeout = std::chrono::seconds(1);
  auto start = std::chrono::steady_clock::now();
  auto stall = install_model(model_, slow);
  ASSERT_FALSE(stall.ok());
  EXPECT_EQ(stall.error(), AppError::TranslationDownloadFailed);
  // The 10-second bound is well above the one-second stall timeout but far below waiting
  // indefinitely.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  expect_old_model_and_no_leftovers("stalled");
}

TEST_F(ModelInstallTest, FailedRenameKeepsTheOldModel) {
  serve_archive(testing::make_tar_gz(model_members()));
  int renames = 0;
  // The injected rename fails only the move of the staging folder and does real renames otherwise,
  // so the rollback runs on real folders.
  options_.rename = [&](const fs::path& from, const fs::path& to) -> std::error_code {
    ++renames;
    if (from.filename() == "ja-en.installing") return std::make_error_code(std::errc::io_error);
    std::error_code error;
    fs::rename(from, to, error);
    return error;
  };
  auto result = install_model(model_, options_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), AppError::TranslationInstallFailed);
  EXPECT_EQ(renames, 3);  // aside, the failed swap, and back
  expect_old_model_and_no_leftovers("failed rename");
}

TEST_F(ModelInstallTest, ServiceInstallsOnlyWhenNoWorkingModelIsThere) {
  struct Translator final : LoadedTranslator {};
  // The factory's load fails on demand, so the service can see a model that is present but
  // damaged; translate returns fixed text.
  struct Factory final : TranslationFactory {
    bool fail = false;
    Result<std::unique_ptr<LoadedTranslator>, std::string> load(const fs::path&) const override {
      if (fail) return std::string("damaged");
      return std::unique_ptr<LoadedTranslator>(std::make_unique<Translator>());
    }
    Result<std::string, std::string> translate(LoadedTranslator&, std::string_view) const override {
      return std::string("Good morning.");
    }
  };
  auto factory = std::make_shared<Factory>();
  serve_archive(testing::make_tar_gz(model_members()));
  // The service receives the same options, so its installs reach the fake server.
  LocalTranslationService service(model_, factory, options_);

  // A complete model is left alone: no request at all.
  ASSERT_TRUE(service.install_default_model().ok());
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(model_file("model.bin"), "old model.bin");

  // A model whose last load failed is replaced.
  factory->fail = true;
  // The failed translation records that the current model failed to load, which makes the next
  // install replace it.
  ASSERT_FALSE(service.translate_ja_en_sentence("おはようございます").ok());
  ASSERT_TRUE(service.install_default_model().ok());
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(model_file("model.bin"), "new model.bin");
  // The new folder has not failed to load yet: a second install leaves it alone.
  ASSERT_TRUE(service.install_default_model().ok());
  EXPECT_EQ(server_.requests().size(), 1u);
}

// The real engine on what the installer put in place: a random model in the CTranslate2 format
// with SentencePiece models trained here, packed, downloaded, unpacked and then used by the
// service, whose answer is the numpy reference's text.
TEST_F(ModelInstallTest, InstalledModelTranslatesThroughTheRealEngine) {
  // The engine test needs the external tools that write the synthetic model and its reference.
  if (!testing::ct2_synthetic_available()) GTEST_SKIP() << "python3-numpy or the sentencepiece tools are missing";
  const fs::path work = root_ / "work";
  fs::create_directories(work);
  const fs::path built = work / "model";
  ASSERT_TRUE(testing::write_synthetic_text_model(work, built));
  std::vector<ArchiveEntry> entries;
  // The members sit under "model/", another top folder name than the published one, and the
  // install is still expected to succeed.
  for (const auto& name : kModelFiles) entries.push_back({"model/" + name, ArchiveEntry::File, read_file(built / name)});
  serve_archive(testing::make_tar_gz(entries));
  // Without a model folder the service must download and unpack before it can translate.
  fs::remove_all(model_);

  LocalTranslationService service(model_, std::make_shared<CTranslate2Factory>(), options_);
  ASSERT_TRUE(service.install_default_model().ok());
  const std::string line = "真実はいつもひとつ！";
  // The reference reads the weights it wrote beside the packed model.
  auto reference = testing::synthetic_reference_text(work, built, model_, line);
  ASSERT_TRUE(reference.has_value());
  auto translated = service.translate_ja_en_sentence(line);
  const std::string expected = text::trimmed(*reference);
  // An empty reference text means the engine produces no words, and then the service is expected
  // to report a failure.
  if (expected.empty()) {
    ASSERT_FALSE(translated.ok());
  } else {
    ASSERT_TRUE(translated.ok()) << translated.error().text();
    EXPECT_EQ(*translated, expected);
  }
}

}  // namespace
}  // namespace yarno::integrations::local_translation
