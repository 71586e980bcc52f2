// The update check and installation against a fake update host on 127.0.0.1: the phases and
// texts the notification reads, the trust rule, the download cap, signature and archive
// refusals that leave the installed tree untouched, and a good release swapped in.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/fake_https_server.hpp"
#include "support/raw_https_server.hpp"
#include "support/release_fixture.hpp"
#include "updater/service.hpp"

namespace yarno::updater {
namespace {

using testing::base64;
using testing::FakeHttpsServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::TestSigner;

// The path names platform, architecture and running version, matching the arch and current_version
// the harness configures. Checks go to kUpdateHost and archives to kDownloadHost, both answered by
// one fake server.
constexpr const char* kEndpoint = "/desktop/update/linux/x86_64/0.1.0";
constexpr const char* kUpdateHost = "account.example.test";
constexpr const char* kDownloadHost = "releases.example.test";

// A learner's install folder with a running Yarno.app in it.
struct Install {
  std::filesystem::path root;
  // Sets up root/opt/Yarno.app with an old program script and a data file. The data file shows
  // whether a swap replaces the bundle whole or merges into it. Everything under root is removed
  // on destruction.
  Install() {
    std::string pattern = (std::filesystem::temp_directory_path() / "yarno-install-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "opt" / "Yarno.app" / "bin");
    std::ofstream(root / "opt/Yarno.app/bin/yarno") << "#!/bin/sh\necho old\n";
    std::filesystem::permissions(root / "opt/Yarno.app/bin/yarno", std::filesystem::perms::owner_all);
    std::ofstream(root / "opt/Yarno.app/data") << "古い辞書";
  }
  ~Install() { std::filesystem::remove_all(root); }
  std::filesystem::path bundle() const { return root / "opt" / "Yarno.app"; }
  // Lists the names in opt. Expecting only "Yarno.app" shows that no staging or leftover folder
  // remains beside the bundle.
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root / "opt")) names.push_back(e.path().filename());
    return names;
  }
};

// Always writes the per-platform form with a single linux-x86_64 entry, the platform these tests
// configure.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature,
                     const std::string& notes = "Faster subtitle search.") {
  Json body = Json::object();
  body["version"] = version;
  body["notes"] = notes;
  body["pub_date"] = "2026-12-01T10:00:00Z";
  body["platforms"]["linux-x86_64"]["url"] = url;
  body["platforms"]["linux-x86_64"]["signature"] = signature;
  return json::write(body);
}

// Members are built in declaration order, so server exists before options copies its client
// options, and signer exists before key is read from it. location, cap and key are read only when
// service() or its lambdas run, so a test may change them first. The lambdas hold this, so the
// Harness must outlive the service.
struct Harness {
  Install install;
  TestSigner signer = TestSigner::generate();
  FakeHttpsServer server{{kUpdateHost, kDownloadHost}};
  std::string key = signer.public_key_file_base64();
  InstallLocation location = InstallLocation::Updatable;
  std::uint64_t cap = kMaxArchiveBytes;
  http::ClientOptions options = server.client_options();

  UpdateService service() {
    UpdateEnvironment env;
    env.current_version = "0.1.0";
    env.location = [this] { return location; };
    env.bundle = [this] { return std::optional<std::filesystem::path>(install.bundle()); };
    env.trusted_host = kDownloadHost;
    // Each updater gets the fake server's extra CA file and local routes, so HTTPS requests to the
    // example.test hosts reach the local fake server.
    env.make_updater = [this](const std::filesystem::path& bundle) {
      UpdaterConfig config;
      config.endpoint = server.url(kEndpoint, kUpdateHost);
      config.public_key = key;
      config.trusted_host = kDownloadHost;
      config.arch = "x86_64";
      config.current_version = "0.1.0";
      config.bundle = bundle;
      config.max_archive_bytes = cap;
      config.test_ca_file = options.extra_ca_file;
      config.test_routes = options.local_routes;
      return make_updater(config);
    };
    return UpdateService(std::move(env));
  }

  // Serves a manifest for `archive` signed by `signature_file` (default: a good signature).
  void release(const std::string& version, const std::string& archive, std::optional<std::string> signature_file = {}) {
    // The default signature covers the exact archive with the trusted comment "yarno <version>
    // linux x86_64".
    std::string sig = signature_file.value_or(signer.signature_file(archive, "yarno " + version + " linux x86_64"));
    // The manifest's signature field holds Base64 of the whole signature file.
    std::string body = manifest(version, server.url("/yarno.tar.gz", kDownloadHost), base64(sig));
    server.on("GET", kEndpoint, [body](const FakeRequest&) { return FakeResponse{200, {}, "application/json", body}; });
    server.on("GET", "/yarno.tar.gz", [archive](const FakeRequest&) {
      return FakeResponse{200, {}, "application/octet-stream", archive};
    });
  }
};

TEST(UpdaterCheck, NoContentMeansUpToDate) {
  Harness h;
  h.server.on("GET", kEndpoint, [](const FakeRequest&) { return FakeResponse{204, {}, "", ""}; });
  auto service = h.service();
  Json shown = check(service);
  // With 204 the phase is upToDate and the location is still reported, while every offer field
  // below is null.
  EXPECT_EQ(shown["phase"], "upToDate");
  EXPECT_EQ(shown["currentVersion"], "0.1.0");
  EXPECT_EQ(shown["location"], "updatable");
  for (const char* key : {"availableVersion", "notes", "downloadedPercent", "message"})
    EXPECT_TRUE(shown[key].is_null()) << key;
  // Exactly one request went out, and it carried no Authorization value.
  ASSERT_EQ(h.server.requests().size(), 1u);
  EXPECT_EQ(h.server.requests()[0].header("Authorization"), "");
}

TEST(UpdaterCheck, OfferedReleaseIsBoundedForDisplay) {
  struct Case {
    const char* name;
    std::string version;
    std::string notes;
    Json expected_version;
    Json expected_notes;
  } cases[] = {
      {"a plain release", "0.2.0", "Faster subtitle search.", "0.2.0", "Faster subtitle search."},
      {"a 40-character version", "1.0.0-" + std::string(34, 'r'), "x", "1.0.0-" + std::string(26, 'r'), "x"},
      {"5,000 characters of notes", "0.2.0", std::string(5000, 'n'), "0.2.0", std::string(2000, 'n')},
      {"blank notes", "0.2.0", "   ", "0.2.0", nullptr},
  };
  // Versions are cut to 32 characters: "1.0.0-" plus 34 r's is 40 in all, and 26 r's remain. Notes
  // are cut to 2000 characters, and blank notes show as null. The signature "c2ln" is not a real
  // signature file, yet the phase is available, so the check does not verify it.
  for (const auto& c : cases) {
    Harness h;
    std::string body = manifest(c.version, h.server.url("/yarno.tar.gz", kDownloadHost), "c2ln", c.notes);
    h.server.on("GET", kEndpoint, [body](const FakeRequest&) { return FakeResponse{200, {}, "application/json", body}; });
    auto service = h.service();
    Json shown = check(service);
    EXPECT_EQ(shown["phase"], "available") << c.name;
    EXPECT_EQ(shown["availableVersion"], c.expected_version) << c.name;
    EXPECT_EQ(shown["notes"], c.expected_notes) << c.name;
    EXPECT_TRUE(shown["message"].is_null()) << c.name;
  }
}

TEST(UpdaterCheck, FailuresAndOlderReleasesGiveTheirOutcome) {
  struct Case {
    const char* name;
    FakeResponse answer;
    Json phase;
    Json message;
  } cases[] = {
      {"a server error", {500, {}, "text/plain", "oops"}, "unavailable", std::string(kCouldNotReach)},
      {"bad JSON", {200, {}, "application/json", "{\"version\":"}, "unavailable", std::string(kCouldNotReach)},
      {"a redirect", {302, {{"Location", "https://evil.test/"}}, "text/plain", ""}, "unavailable",
       std::string(kCouldNotReach)},
      {"the same version", {200, {}, "application/json", manifest("0.1.0", "https://releases.example.test/x", "c2ln")},
       "upToDate", nullptr},
      {"an older version", {200, {}, "application/json", manifest("0.0.9", "https://releases.example.test/x", "c2ln")},
       "upToDate", nullptr},
  };
  // A 500, truncated JSON and a redirect to another host all show unavailable with kCouldNotReach.
  // The same or an older version is upToDate with no message.
  for (const auto& c : cases) {
    Harness h;
    FakeResponse answer = c.answer;
    h.server.on("GET", kEndpoint, [answer](const FakeRequest&) { return answer; });
    auto service = h.service();
    Json shown = check(service);
    EXPECT_EQ(shown["phase"], c.phase) << c.name;
    EXPECT_EQ(shown["message"], c.message) << c.name;
    EXPECT_TRUE(shown["availableVersion"].is_null()) << c.name;
  }
}

TEST(UpdaterCheck, RejectsDownloadsFromUntrustedAddresses) {
  struct Case {
    std::string url;
    bool trusted;
  } cases[] = {
      {"https://releases.example.test:8443/yarno.tar.gz", false},
      {"http://releases.example.test/yarno.tar.gz", false},
      {"https://me@releases.example.test/yarno.tar.gz", false},
      {"https://account.example.test/yarno.tar.gz", false},
      {"https://releases.example.test:443/yarno.tar.gz", true},
      {"https://RELEASES.example.test/yarno.tar.gz", true},
  };
  // Port 8443, plain http, user info and the update host itself are refused for downloads with
  // kUnexpectedLocation. Port 443 and an upper-case host pass.
  for (const auto& c : cases) {
    Harness h;
    std::string body = manifest("0.2.0", c.url, "c2ln");
    h.server.on("GET", kEndpoint, [body](const FakeRequest&) { return FakeResponse{200, {}, "application/json", body}; });
    auto service = h.service();
    Json shown = check(service);
    EXPECT_EQ(shown["phase"], c.trusted ? "available" : "unavailable") << c.url;
    EXPECT_EQ(shown["message"], c.trusted ? Json(nullptr) : Json(std::string(kUnexpectedLocation))) << c.url;
    // A rejected offer leaves nothing to install.
    if (!c.trusted) EXPECT_EQ(install(service)["phase"], "unavailable") << c.url;
  }
}

TEST(UpdaterCheck, NoRequestOutsideAnUpdatableLocationOrWithoutAKey) {
  // ReadOnly and Translocated installs stay idle until asked. They then report unavailable with no
  // message and their location name, and send no request.
  for (auto location : {InstallLocation::ReadOnly, InstallLocation::Translocated}) {
    Harness h;
    h.location = location;
    auto service = h.service();
    EXPECT_EQ(service.present()["phase"], "idle");
    Json shown = check(service);
    EXPECT_EQ(shown["phase"], "unavailable");
    EXPECT_TRUE(shown["message"].is_null());
    EXPECT_EQ(shown["location"], location_name(location));
    EXPECT_TRUE(h.server.requests().empty());
  }
  // An empty public key also stops the check before any request, showing kCouldNotReach.
  Harness h;
  h.key.clear();
  auto service = h.service();
  EXPECT_EQ(check(service)["message"], std::string(kCouldNotReach));
  EXPECT_TRUE(h.server.requests().empty());
}

TEST(UpdaterInstall, PercentageFollowsTheAnnouncedLength) {
  struct Case {
    std::uint64_t downloaded;
    std::optional<std::uint64_t> total;
    std::optional<std::uint8_t> expected;
  } cases[] = {
      {0, 1000, 0}, {999, 1000, 99}, {1000, 1000, 100}, {5000, 1000, 100}, {500, std::nullopt, std::nullopt},
      {500, 0, std::nullopt}, {UINT64_MAX, 1000, 100},
      // The product saturates before the division, as the counts themselves do.
      {UINT64_MAX / 50, UINT64_MAX, 1},
  };
  // Percent is downloaded*100/total rounded down and capped at 100: 999 of 1000 gives 99 and 5000
  // of 1000 gives 100. An absent or zero total gives nullopt. UINT64_MAX/50 times 100 saturates to
  // UINT64_MAX, and dividing by UINT64_MAX gives 1.
  for (const auto& c : cases)
    EXPECT_EQ(download_percent(c.downloaded, c.total), c.expected) << c.downloaded << "/" << c.total.value_or(0);
}

TEST(UpdaterInstall, GoodReleaseIsSwappedInAtOneHundredPercent) {
  Harness h;
  std::string archive = testing::good_release("#!/bin/sh\necho new\n");
  h.release("0.2.0", archive);
  auto service = h.service();
  // install works on the offer that check found, so check must come first.
  ASSERT_EQ(check(service)["phase"], "available");
  Json shown = install(service);
  EXPECT_EQ(shown["phase"], "readyToRestart");
  EXPECT_EQ(shown["downloadedPercent"], 100);
  EXPECT_EQ(shown["availableVersion"], "0.2.0");
  // Once installed, the shown notes are null although the manifest had notes.
  EXPECT_TRUE(shown["notes"].is_null());
  std::ifstream program(h.install.bundle() / "bin/yarno");
  std::string text((std::istreambuf_iterator<char>(program)), {});
  EXPECT_EQ(text, "#!/bin/sh\necho new\n");
  // The old data file is gone, so the new bundle replaced the old one whole.
  EXPECT_FALSE(std::filesystem::exists(h.install.bundle() / "data"));
  EXPECT_EQ(h.install.folder_names(), std::vector<std::string>{"Yarno.app"});
  auto requests = h.server.requests();
  // The two requests are the manifest and the archive, and the archive request asks for
  // application/octet-stream.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");
  // The offer is used up.
  EXPECT_EQ(install(service)["phase"], "readyToRestart");
  // The request count stays at 2, so the repeated install fetched nothing.
  EXPECT_EQ(h.server.requests().size(), 2u);
}

TEST(UpdaterInstall, SignatureFaultsGiveTheDownloadFailure) {
  TestSigner other = TestSigner::generate();
  std::string archive = testing::good_release();
  std::string flipped = archive;
  flipped[flipped.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    std::function<std::optional<std::string>(const TestSigner&)> signature;
    std::string served;
  } cases[] = {
      {"a flipped archive byte", [](const TestSigner&) { return std::nullopt; }, flipped},
      {"another key", [&](const TestSigner&) { return other.signature_file(archive, "yarno 0.2.0 linux x86_64"); },
       archive},
      {"the legacy form",
       [&](const TestSigner& s) { return s.signature_file(archive, "yarno 0.2.0 linux x86_64", true); }, archive},
      {"another version",
       [&](const TestSigner& s) { return s.signature_file(archive, "yarno 0.1.5 linux x86_64"); }, archive},
      {"bad Base64 inside", [](const TestSigner&) { return std::string("untrusted comment: x\n@@@@\n"); }, archive},
  };
  for (const auto& c : cases) {
    Harness h;
    // A case returning nullopt falls back to a good signature over the original archive, so only
    // the served bytes are wrong.
    auto sig = c.signature(h.signer).value_or(h.signer.signature_file(archive, "yarno 0.2.0 linux x86_64"));
    h.release("0.2.0", archive, sig);
    // Only the flipped-byte case serves bytes that differ from what was signed.
    if (c.served != archive) {
      std::string served = c.served;
      h.server.on("GET", "/yarno.tar.gz",
                  [served](const FakeRequest&) { return FakeResponse{200, {}, "application/octet-stream", served}; });
    }
    // The tree is snapshotted before the service exists and compared after the failed install.
    auto before = testing::tree_snapshot(h.install.root);
    auto service = h.service();
    ASSERT_EQ(check(service)["phase"], "available") << c.name;
    Json shown = install(service);
    EXPECT_EQ(shown["phase"], "unavailable") << c.name;
    EXPECT_EQ(shown["message"], std::string(kCouldNotDownload)) << c.name;
    EXPECT_TRUE(shown["availableVersion"].is_null()) << c.name;
    EXPECT_TRUE(shown["downloadedPercent"].is_null()) << c.name;
    // A second install returns exactly the same shown state.
    EXPECT_EQ(install(service), shown) << c.name;
    EXPECT_EQ(testing::tree_snapshot(h.install.root), before) << c.name;
  }
}

TEST(UpdaterInstall, HostileArchivesGiveTheReplaceFailureAndTouchNothing) {
  using testing::ArchiveEntry;
  // Every archive is signed by release, so the refusal must come from its contents: a path
  // climbing out of the bundle, a symbolic or hard link, a repeated entry, or no program.
  const ArchiveEntry bundle{"Yarno.app/", ArchiveEntry::Folder, "", 0755};
  const ArchiveEntry program{"Yarno.app/bin/yarno", ArchiveEntry::File, "#!/bin/sh\n", 0755};
  struct Case {
    const char* name;
    std::string archive;
  } cases[] = {
      {"a climbing path", testing::make_tar_gz({bundle, program, {"Yarno.app/../../../evil", ArchiveEntry::File, "x"}})},
      {"a symbolic link", testing::make_tar_gz({bundle, program, {"Yarno.app/lib", ArchiveEntry::Symlink, "/"}})},
      {"a hard link", testing::make_tar_gz({bundle, program, {"Yarno.app/pw", ArchiveEntry::Hardlink, "/etc/passwd"}})},
      {"a repeated name", testing::make_tar_gz({bundle, program, program})},
      {"no program", testing::make_tar_gz({bundle})},
  };
  for (const auto& c : cases) {
    Harness h;
    h.release("0.2.0", c.archive);
    auto before = testing::tree_snapshot(h.install.root);
    auto service = h.service();
    ASSERT_EQ(check(service)["phase"], "available") << c.name;
    Json shown = install(service);
    // Archive faults give kCouldNotReplace, while signature faults give kCouldNotDownload.
    EXPECT_EQ(shown["message"], std::string(kCouldNotReplace)) << c.name;
    EXPECT_EQ(testing::tree_snapshot(h.install.root), before) << c.name;
    EXPECT_EQ(h.install.folder_names(), std::vector<std::string>{"Yarno.app"}) << c.name;
  }
}

TEST(UpdaterInstall, ArchiveOverTheCapIsRefusedStreamedOrDeclared) {
  {
    // Streamed without a length past the cap (lowered to keep the test quick).
    Harness h;
    // The archive is good_release plus 64 KiB of zeros, so it exceeds the lowered cap whatever
    // good_release's own size. It is served in 4096-byte chunks.
    h.cap = 64 * 1024;
    std::string archive = testing::good_release() + std::string(64 * 1024, '\0');
    h.release("0.2.0", archive);
    h.server.on("GET", "/yarno.tar.gz", [archive](const FakeRequest&) {
      FakeResponse r{200, {}, "application/octet-stream", archive};
      r.chunk_size = 4096;
      return r;
    });
    auto service = h.service();
    ASSERT_EQ(check(service)["phase"], "available");
    EXPECT_EQ(install(service)["message"], std::string(kCouldNotDownload));
    EXPECT_EQ(h.install.folder_names(), std::vector<std::string>{"Yarno.app"});
  }
  {
    // 256 MiB + 1 byte declared: refused before any byte is read.
    testing::RawHttpsServer raw(
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 268435457\r\n\r\nabc", true,
        {kDownloadHost});
    // The raw server declares a Content-Length of 268435457, which is 256 MiB (268435456) plus
    // one, but sends only "abc". max_archive_bytes keeps its default here.
    Install install;
    TestSigner signer = TestSigner::generate();
    UpdaterConfig config;
    config.endpoint = "https://releases.example.test/none";
    config.public_key = signer.public_key_file_base64();
    config.arch = "x86_64";
    config.current_version = "0.1.0";
    config.bundle = install.bundle();
    config.test_ca_file = raw.client_options().extra_ca_file;
    config.test_routes = raw.client_options().local_routes;
    auto updater = make_updater(config);
    ASSERT_TRUE(updater.ok()) << updater.error();
    // The signature covers "abc" exactly, so only the declared length can refuse the download.
    Release release{"0.2.0", std::nullopt, std::nullopt, raw.url("/yarno.tar.gz"),
                    base64(signer.signature_file("abc", "yarno 0.2.0 linux x86_64"))};
    int chunks = 0;
    auto downloaded = (*updater)->download(release, [&](std::uint64_t, std::optional<std::uint64_t>) { ++chunks; });
    EXPECT_FALSE(downloaded.ok());
    // The progress callback never ran, so no body byte was reported.
    EXPECT_EQ(chunks, 0);
    EXPECT_EQ(install.folder_names(), std::vector<std::string>{"Yarno.app"});
  }
}

// Progress as the service writes it, seen from inside the download.
class ScriptedUpdater final : public Updater {
 public:
  // Reports a fixed list of byte counts through the chunk callback and, after each, reads
  // downloadedPercent from the service's present(), recording what a reader sees mid-download. Its
  // check finds nothing and its install does nothing, so only progress is under test.
  ScriptedUpdater(UpdateService* service, std::vector<std::uint64_t> chunks, std::optional<std::uint64_t> total)
      : service_(service), chunks_(std::move(chunks)), total_(total) {}
  Result<CheckAnswer, std::string> check() override { return CheckAnswer(NoNewerRelease{}); }
  Result<std::unique_ptr<StagedArchive>, std::string> download(const Release&, const ChunkCallback& on_chunk) override {
    for (auto chunk : chunks_) {
      on_chunk(chunk, total_);
      seen.push_back(service_->present()["downloadedPercent"]);
    }
    return std::make_unique<StagedArchive>(std::filesystem::temp_directory_path() / "yarno-none-XXXXXX");
  }
  Result<void, std::string> install(StagedArchive&) override { return {}; }
  std::vector<Json> seen;

 private:
  UpdateService* service_;
  std::vector<std::uint64_t> chunks_;
  std::optional<std::uint64_t> total_;
};

TEST(UpdaterInstall, ProgressIsWrittenPerChunk) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> chunks;
    std::optional<std::uint64_t> total;
    std::vector<Json> expected;
  } cases[] = {
      {"a known length", {250, 250, 499, 1}, 1000, {25, 50, 99, 100}},
      {"more bytes than announced", {600, 600, 600}, 1000, {60, 100, 100}},
      {"no length", {10, 20}, std::nullopt, {0, 0}},
      {"a length of 0", {10, 20}, 0, {0, 0}},
  };
  // The counts add up: 250, 250, 499, 1 reach 250, 500, 999 and 1000 of 1000, giving 25, 50, 99,
  // 100. Three chunks of 600 give 60 and then 100, capped. With no length or a length of 0, the
  // shown percent is 0 rather than null while downloading.
  for (const auto& c : cases) {
    // The environment sets only the version, location and trusted host. The updater arrives
    // through offer() instead of a check.
    UpdateService service(UpdateEnvironment{"0.1.0", [] { return InstallLocation::Updatable; }, {}, {}, "h"});
    auto updater = std::make_shared<ScriptedUpdater>(&service, c.chunks, c.total);
    service.offer(PendingUpdate{updater, Release{"0.2.0", "notes", std::nullopt, "https://h/x", "s"}});
    Json shown = install(service);
    EXPECT_EQ(updater->seen, c.expected) << c.name;
    // After install the shown percent is 100 in every case, even when the length was unknown.
    EXPECT_EQ(shown["downloadedPercent"], 100) << c.name;
  }
}

}  // namespace
}  // namespace yarno::updater
