/*
 * Builds the JMdict fixture index once per process. It lists the JMdict files under the test data
 * folder in order, compiles them into a dictionary image and loads an index from that image's
 * bytes. A build failure prints its reason and aborts; a load failure aborts without a message.
 */
#include "support/test_data.hpp"
#include "support/jmdict_fixture.hpp"

#include <cstdlib>
#include <cstdio>

#include "japanese/dictionary_builder.hpp"

namespace yarno::testing {

const japanese::DictionaryIndex& fixture_dictionary() {
  // A function-local static is initialised once, and concurrent first callers wait for it, so
  // every test shares this single index.
  static const japanese::DictionaryIndex index = [] {
    auto files = japanese::jmdict_files_in_order(test_data_dir() / "jmdict");
    auto image = japanese::build_dictionary_image(files);
    if (!image.ok()) {
      std::fprintf(stderr, "jmdict fixture: %s\n", image.error().c_str());
      std::abort();
    }
    auto loaded = japanese::DictionaryIndex::from_bytes(std::move(image).value());
    if (!loaded.ok()) std::abort();
    return std::move(loaded).value();
  }();
  return index;
}

}  // namespace yarno::testing
