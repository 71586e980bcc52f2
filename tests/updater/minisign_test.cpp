// minisign verification: the prehashed form made with a key pair generated here verifies;
// every tampering and the legacy form are refused; a signature made by Debian's minisign
// tool verifies too.

#include <gtest/gtest.h>

#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/release_fixture.hpp"
#include "updater/minisign.hpp"

namespace yarno::updater {
namespace {

using testing::base64;
using testing::TestSigner;

// Feeds the bytes in 7-byte slices, so a 20-byte input goes in as 7, 7 and 6 bytes because substr
// clamps the last slice. The 64-byte digest must not depend on how the input was split.
std::array<std::uint8_t, 64> digest_of(const std::string& bytes) {
  PrehashState state;
  // Fed in pieces, as a download arrives.
  for (std::size_t at = 0; at < bytes.size(); at += 7) state.update(std::string_view(bytes).substr(at, 7));
  return state.finish();
}

// Runs the path the updater uses: decode the Base64 public key, decode the Base64 signature file,
// then check the streamed digest against the key and the expected trusted comment. The tests look
// only at whether the result is ok.
Result<void, std::string> verify(const std::string& key_b64, const std::string& signature_b64, const std::string& file,
                                 const std::string& comment) {
  YARNO_TRY_ASSIGN(MinisignKey key, read_minisign_key(key_b64));
  YARNO_TRY_ASSIGN(MinisignSignature signature, read_minisign_signature(signature_b64));
  return verify_minisign(key, signature, digest_of(file), comment);
}

// Replaces one Base64 line of a signature file after decoding, flipping a byte in it.
std::string flip_line_byte(const std::string& file, int line_index, std::size_t byte) {
  std::istringstream in(file);
  std::string line, out;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i == line_index) {
      // The buffer can be line.size() long because decoded Base64 is always shorter than its text.
      // length then trims it to the real byte count.
      std::string bytes(line.size(), '\0');
      std::size_t length = 0;
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), line.data(), line.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
      bytes.resize(length);
      // XOR with 0x01 changes only the lowest bit of the chosen byte. The line is re-encoded as
      // valid Base64, so the change must be caught by the signature check rather than by decoding.
      bytes[byte] = static_cast<char>(bytes[byte] ^ 0x01);
      line = base64(bytes);
    }
    // getline drops the newline, so each line gets one back and the result always ends with a
    // newline.
    out += line + "\n";
  }
  return out;
}

TEST(UpdaterMinisign, PrehashedSignatureFromATestKeyVerifies) {
  TestSigner signer = TestSigner::generate();
  std::string archive = testing::good_release();
  std::string comment = "yarno 0.2.0 linux x86_64";
  // The signature file is passed as Base64 of its whole text, the same shape the manifest's
  // signature field carries in the service tests.
  auto result = verify(signer.public_key_file_base64(), base64(signer.signature_file(archive, comment)), archive, comment);
  EXPECT_TRUE(result.ok()) << result.error();
}

TEST(UpdaterMinisign, RefusesEveryTamperedOrForeignSignature) {
  TestSigner signer = TestSigner::generate();
  TestSigner other = TestSigner::generate();
  std::string archive = testing::good_release();
  std::string comment = "yarno 0.2.0 linux x86_64";
  std::string good = signer.signature_file(archive, comment);
  std::string flipped_archive = archive;
  flipped_archive[archive.size() / 2] ^= 0x20;
  TestSigner same_key_other_id = signer;
  // The copy keeps the key pair but changes the first key id byte, so what it signs differs from
  // the good signer only in that id.
  same_key_other_id.key_id[0] ^= 0xff;
  std::string flipped_comment = good;
  // Rewrites the first "0.2.0" in the signature file without signing again.
  flipped_comment.replace(flipped_comment.find("0.2.0"), 5, "0.2.1");
  struct Case {
    const char* name;
    std::string signature_b64;
    std::string file;
    std::string expected_comment;
  } cases[] = {
      {"a flipped archive byte", base64(good), flipped_archive, comment},
      {"another key id", base64(same_key_other_id.signature_file(archive, comment)), archive, comment},
      {"another key", base64(other.signature_file(archive, comment)), archive, comment},
      {"the legacy form", base64(signer.signature_file(archive, comment, true)), archive, comment},
      {"a flipped trusted comment", base64(flipped_comment), archive, comment},
      {"a bad global signature", base64(flip_line_byte(good, 3, 5)), archive, comment},
      {"a bad file signature", base64(flip_line_byte(good, 1, 20)), archive, comment},
      {"another version", base64(signer.signature_file(archive, "yarno 0.1.9 linux x86_64")), archive, comment},
      {"another architecture", base64(signer.signature_file(archive, "yarno 0.2.0 linux aarch64")), archive, comment},
      {"bad Base64", "!!not base64!!", archive, comment},
      {"an oversized text", std::string(5000, 'A'), archive, comment},
      {"a truncated file", base64(good.substr(0, good.size() / 2)), archive, comment},
  };
  // Every case must fail, each for the reason in its name. The 5000 "A" characters are valid
  // Base64, so that refusal cannot come from decoding alone.
  for (const auto& c : cases)
    EXPECT_FALSE(verify(signer.public_key_file_base64(), c.signature_b64, c.file, c.expected_comment).ok()) << c.name;
}

TEST(UpdaterMinisign, RefusesUnusableKeys) {
  // The keys are empty, outside the Base64 alphabet, a key file whose body "AAAA" decodes to just
  // 3 bytes, and 2000 characters. substr(0, 20) keeps the long one short in the failure message.
  for (const std::string& key : {std::string(), std::string("%%%"), base64("untrusted comment: x\nAAAA\n"),
                                 std::string(2000, 'A')})
    EXPECT_FALSE(read_minisign_key(key).ok()) << key.substr(0, 20);
}

TEST(UpdaterMinisign, SignatureFromDebiansMinisignVerifies) {
  // std::system runs the lookup through the shell. A nonzero status means no minisign command was
  // found, and the test is skipped rather than failed.
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  // The process id keeps the folder name distinct between concurrent runs.
  auto dir = std::filesystem::temp_directory_path() / ("yarno-minisign-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string archive = testing::good_release();
  std::ofstream(dir / "release.tar.gz", std::ios::binary) << archive;
  // -G makes a key pair and -S signs the archive with the given trusted comment. -W avoids a
  // password, and output is discarded so only the exit status counts.
  std::string command = "cd '" + dir.string() +
                        "' && minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1 && "
                        "minisign -S -W -s key.sec -m release.tar.gz -t 'yarno 0.2.0 linux x86_64' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto read = [&](const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  auto result = verify(base64(read("key.pub")), base64(read("release.tar.gz.minisig")), archive,
                       "yarno 0.2.0 linux x86_64");
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(result.ok()) << result.error();
}

}  // namespace
}  // namespace yarno::updater
