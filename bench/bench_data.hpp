#pragma once
// Folders the benchmarks read: bench/data and the JMdict pieces. Compiled into one source
// only, so the other benchmark sources do not depend on where the checkout lives.

#include <filesystem>

namespace yarno::bench {

const std::filesystem::path& bench_data_dir();
const std::filesystem::path& bench_jmdict_dir();

}  // namespace yarno::bench
