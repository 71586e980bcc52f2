#pragma once
// Release fixtures for the updater tests: a minisign key pair made with libsodium in the
// test (never a committed key), signature files in both minisign forms, and gzip tar
// archives with any entries, hostile ones included.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace yarno::testing {

struct TestSigner {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  static TestSigner generate();
  // Base64 of the public-key file.
  std::string public_key_file_base64() const;
  // The signature file's text. `legacy` signs the whole file instead of its BLAKE2b digest.
  std::string signature_file(const std::string& file, const std::string& trusted_comment, bool legacy = false) const;
};

std::string base64(const std::string& bytes);

struct ArchiveEntry {
  enum Kind { File, Folder, Symlink, Hardlink, Fifo };
  std::string path;
  Kind kind = File;
  std::string content;  // a file's bytes; a link's target
  unsigned mode = 0644;
  // Set: the size written in the header (for entries larger than their bytes).
  std::int64_t size = -1;
};

// A gzip tar (or plain tar with `gzip` false) holding the entries in order.
std::string make_tar_gz(const std::vector<ArchiveEntry>& entries, bool gzip = true);
// A well-formed release: Yarno.app/, bin/yarno (the given script), and a data file.
std::string good_release(const std::string& program = "#!/bin/sh\nexit 0\n");

// Every regular file under `root` with its bytes, for comparing trees.
std::vector<std::pair<std::string, std::string>> tree_snapshot(const std::filesystem::path& root);

}  // namespace yarno::testing
