/*
 * Turns the build-time folder macros into paths, each built once on first call and returned by
 * reference.
 */
#include "bench_data.hpp"

namespace yarno::bench {

const std::filesystem::path& bench_data_dir() {
  static const std::filesystem::path dir(YARNO_BENCH_DATA_DIR);
  return dir;
}

const std::filesystem::path& bench_jmdict_dir() {
  static const std::filesystem::path dir(YARNO_BENCH_JMDICT_DIR);
  return dir;
}

}  // namespace yarno::bench
