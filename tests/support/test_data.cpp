/*
 * Returns the data folder given by YARNO_TEST_DATA_DIR, built once.
 */
#include "support/test_data.hpp"

namespace yarno::testing {

const std::filesystem::path& test_data_dir() {
  static const std::filesystem::path dir(YARNO_TEST_DATA_DIR);
  return dir;
}

}  // namespace yarno::testing
