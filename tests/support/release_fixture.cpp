/*
 * Makes inputs for the updater tests. It encodes base64, builds minisign-format keys and
 * signatures with libsodium Ed25519, writes tar archives into a string through libarchive, and
 * takes a sorted snapshot of a folder tree. TestSigner::generate fills a signer, and the other
 * signer methods only read it.
 */
#include "support/release_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace yarno::testing {

// The encoded length libsodium reports includes a terminating zero; for example, 3 bytes give 4
// characters plus the zero, and the resize drops the zero.
std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

namespace {
std::string raw(const std::uint8_t* data, std::size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }
}  // namespace

// The result of sodium_init is ignored; libsodium allows it to be called again. The key id is 8
// random bytes.
TestSigner TestSigner::generate() {
  (void)sodium_init();
  TestSigner signer;
  crypto_sign_keypair(signer.public_key.data(), signer.secret_key.data());
  randombytes_buf(signer.key_id.data(), signer.key_id.size());
  return signer;
}

std::string TestSigner::public_key_file_base64() const {
  // The key line is "Ed", the 8-byte key id and the 32-byte key, 42 bytes in all, in base64. The
  // whole file text is then encoded again, so the result is base64 of the file.
  std::string line = "Ed" + raw(key_id.data(), 8) + raw(public_key.data(), 32);
  return base64("untrusted comment: minisign public key\n" + base64(line) + "\n");
}

std::string TestSigner::signature_file(const std::string& file, const std::string& trusted_comment, bool legacy) const {
  std::array<std::uint8_t, 64> signature{};
  // The legacy form signs the file's bytes. The other form signs a 64-byte unkeyed BLAKE2b digest
  // of them.
  if (legacy) {
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                         secret_key.data());
  } else {
    std::array<std::uint8_t, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                       nullptr, 0);
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_key.data());
  }
  // The global signature covers the file signature followed by the trusted comment, which ties the
  // comment to this signature.
  std::string global_message = raw(signature.data(), 64) + trusted_comment;
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), secret_key.data());
  // The algorithm tag is "Ed" for the legacy form and "ED" for the hashed one, followed by the key
  // id and signature: 74 bytes before encoding.
  std::string line = std::string(legacy ? "Ed" : "ED") + raw(key_id.data(), 8) + raw(signature.data(), 64);
  // The result has four lines: untrusted comment, signature line, trusted comment and global
  // signature.
  return "untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " +
         trusted_comment + "\n" + base64(raw(global.data(), 64)) + "\n";
}

std::string make_tar_gz(const std::vector<ArchiveEntry>& entries, bool gzip) {
  archive* a = archive_write_new();
  // The restricted pax format can hold long names, such as the 4,100-byte path in the extract
  // tests.
  archive_write_set_format_pax_restricted(a);
  if (gzip) archive_write_add_filter_gzip(a);
  std::string out;
  // The write callback appends each block to out and reports it all as written. The results of the
  // libarchive calls here and below are ignored.
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case ArchiveEntry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // A set size goes into the header in place of the content's length.
        archive_entry_set_size(entry, e.size >= 0 ? e.size : static_cast<std::int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveEntry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        // A link's target comes from content.
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case ArchiveEntry::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case ArchiveEntry::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == ArchiveEntry::File) {
      if (e.size >= 0) {
        // With a set size, content is ignored and that many 'x' bytes are written in 4,096-byte
        // pieces; for example, 1 MiB + 1 gives 256 full pieces and one of a single byte.
        std::string filler(4096, 'x');
        for (std::int64_t left = e.size; left > 0; left -= static_cast<std::int64_t>(filler.size()))
          archive_write_data(a, filler.data(), static_cast<size_t>(std::min<std::int64_t>(left, filler.size())));
      } else if (!e.content.empty()) {
        archive_write_data(a, e.content.data(), e.content.size());
      }
    }
    archive_entry_free(entry);
  }
  // Closing flushes the last tar blocks and the gzip trailer into out before it is returned.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// The program goes in at 0755 under two folders, and a README with non-ASCII text goes in at 0644.
std::string good_release(const std::string& program) {
  return make_tar_gz({{"Yarno.app/", ArchiveEntry::Folder, "", 0755},
                      {"Yarno.app/bin/", ArchiveEntry::Folder, "", 0755},
                      {"Yarno.app/bin/yarno", ArchiveEntry::File, program, 0755},
                      {"Yarno.app/README", ArchiveEntry::File, "新しい版\n", 0644}});
}

std::vector<std::pair<std::string, std::string>> tree_snapshot(const std::filesystem::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  // Lists every entry, not just files: symbolic links as "-> target", regular files with their
  // bytes, and anything else with a trailing slash and no bytes.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = std::filesystem::relative(entry.path(), root).string();
    // The link test comes first because is_regular_file follows links, so a link to a file would
    // otherwise be read as that file.
    if (entry.is_symlink()) {
      out.emplace_back(name, "-> " + std::filesystem::read_symlink(entry.path()).string());
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      out.emplace_back(name, bytes.str());
    } else {
      out.emplace_back(name + "/", "");
    }
  }
  // Sorted because the iteration order is unspecified, so two equal trees give equal vectors.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace yarno::testing
