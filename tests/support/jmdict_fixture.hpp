#pragma once
// The small JMdict fixture of tests/data/jmdict, compiled into an index once per test run.

#include "japanese/dictionary.hpp"

namespace yarno::testing {

const japanese::DictionaryIndex& fixture_dictionary();

}  // namespace yarno::testing
