// Build-time tool: compiles the JMdict JSON pieces of a folder into the binary dictionary
// index that the library embeds.
//
//   yarno_jmdict_index <jmdict folder> <output file>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "japanese/dictionary_builder.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <jmdict folder> <output file>\n", argv[0]);
    return 2;
  }
  auto started = std::chrono::steady_clock::now();
  auto files = yarno::japanese::jmdict_files_in_order(argv[1]);
  auto image = yarno::japanese::build_dictionary_image(files);
  if (!image.ok()) {
    std::fprintf(stderr, "jmdict index: %s\n", image.error().c_str());
    return 1;
  }
  std::filesystem::path out = argv[2];
  std::filesystem::path temporary = out;
  temporary += ".tmp";
  {
    std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(image->data()),
                 static_cast<std::streamsize>(image->size()));
    if (!stream) {
      std::fprintf(stderr, "jmdict index: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, out, ec);
  if (ec) {
    std::fprintf(stderr, "jmdict index: cannot write %s\n", out.c_str());
    return 1;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started).count();
  std::printf("jmdict index: %zu files, %zu bytes, %lld ms\n", files.size(), image->size(),
              static_cast<long long>(ms));
  return 0;
}
