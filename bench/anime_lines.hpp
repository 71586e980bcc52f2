#pragma once
// 2,000 realistic subtitle lines for the Japanese benchmarks: the sample file cycled, each
// pass with a different trailing punctuation so lines are not all identical.

#include <fstream>
#include <string>
#include <vector>

#include "bench_data.hpp"

namespace yarno::bench {

inline std::vector<std::string> anime_lines(std::size_t count = 2000) {
  std::vector<std::string> sample;
  std::ifstream in(bench_data_dir() / "anime_lines.txt");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) sample.push_back(line);
  static const char* const endings[] = {"", "…", "！", "ね", "よ", "？"};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count && !sample.empty(); ++i)
    lines.push_back(sample[i % sample.size()] + endings[(i / sample.size()) % 6]);
  return lines;
}

}  // namespace yarno::bench
