// Build-time tool: compiles the JMdict JSON pieces of a folder into the binary dictionary
// index that the library embeds.
//
//   yarno_jmdict_index <jmdict folder> <index file> <assembler stub>
//
// The stub embeds the index with .incbin and carries a digest of its bytes, so that a
// compiler cache never mistakes a stub of other index bytes for this one.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "japanese/dictionary_builder.hpp"

namespace {

bool write_file(const std::filesystem::path& path, const char* data, std::size_t size) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
    stream.write(data, static_cast<std::streamsize>(size));
    if (!stream) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  return !ec;
}

std::uint64_t fnv1a64(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (auto b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <jmdict folder> <index file> <assembler stub>\n", argv[0]);
    return 2;
  }
  auto started = std::chrono::steady_clock::now();
  auto files = yarno::japanese::jmdict_files_in_order(argv[1]);
  auto image = yarno::japanese::build_dictionary_image(files);
  if (!image.ok()) {
    std::fprintf(stderr, "jmdict index: %s\n", image.error().c_str());
    return 1;
  }
  std::filesystem::path index_path = std::filesystem::absolute(argv[2]);
  if (!write_file(index_path, reinterpret_cast<const char*>(image->data()), image->size())) {
    std::fprintf(stderr, "jmdict index: cannot write %s\n", index_path.c_str());
    return 1;
  }
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(fnv1a64(*image)));
  std::string stub = std::string("  .section .rodata.yarno_jmdict,\"a\"\n") +
                     "  .set yarno_jmdict_index_digest, 0x" + digest + "\n" +
                     "  .balign 16\n"
                     "  .global yarno_jmdict_index_start\n"
                     "yarno_jmdict_index_start:\n"
                     "  .incbin \"" + index_path.string() + "\"\n"
                     "  .global yarno_jmdict_index_end\n"
                     "yarno_jmdict_index_end:\n"
                     "  .section .note.GNU-stack,\"\",@progbits\n";
  if (!write_file(argv[3], stub.data(), stub.size())) {
    std::fprintf(stderr, "jmdict index: cannot write %s\n", argv[3]);
    return 1;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started).count();
  std::printf("jmdict index: %zu files, %zu bytes, %lld ms\n", files.size(), image->size(),
              static_cast<long long>(ms));
  return 0;
}
