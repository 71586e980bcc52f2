#pragma once
// The folder of the test suite's data files (tests/data). It is compiled into one source
// only, so the other test sources do not depend on where the checkout lives and a compiler
// cache serves them in any clone.

#include <filesystem>

namespace yarno::testing {

const std::filesystem::path& test_data_dir();

}  // namespace yarno::testing
