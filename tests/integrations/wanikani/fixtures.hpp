#pragma once
// Fixture resources and a diagnostic sink that keeps the lines, for the WaniKani parser tests.

#include "support/test_data.hpp"
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics.hpp"
#include "core/json.hpp"

namespace yarno::integrations::wanikani::provider::testing {

inline Json fixture(const std::string& name) {
  std::ifstream in(::yarno::testing::test_data_dir() / "wanikani" / name);
  std::stringstream text;
  text << in.rdbuf();
  auto value = json::parse_strict(text.str());
  EXPECT_TRUE(value.ok()) << name;
  return value.ok() ? *value : Json();
}

// The fixture with the value at `pointer` replaced, or removed when `value` is absent.
inline Json with(Json base, const std::string& pointer, std::optional<Json> value) {
  Json::json_pointer at(pointer);
  if (value) {
    base[at] = *value;
  } else {
    base[at.parent_pointer()].erase(at.back());
  }
  return base;
}

struct CapturedLines {
  std::vector<std::string> lines;
  DiagnosticSink sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

}  // namespace yarno::integrations::wanikani::provider::testing
