/*
 * Checks that Result keeps its value and error sides apart, even when both are std::string and
 * fail() marks the error, and that YARNO_TRY_ASSIGN and YARNO_TRY return the failure unchanged
 * from the enclosing function.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/result.hpp"

namespace yarno {
namespace {

Result<std::string, std::string> same_type(bool good) {
  // With both sides std::string, a bare string becomes the value, as the next line shows, so
  // fail() is what marks this one as the error.
  if (!good) return fail(std::string("bad"));
  return std::string("good");
}

Result<std::size_t> count(bool good) {
  if (!good) return AppError::InvalidImport;
  return 3;
}

Result<std::size_t> doubled(bool good) {
  YARNO_TRY_ASSIGN(auto n, count(good));
  return n * 2;
}

Status checked(bool good) {
  YARNO_TRY(count(good));
  return {};
}

TEST(ResultTest, ValueAndErrorSidesStayApart) {
  EXPECT_EQ(same_type(true).value(), "good");
  EXPECT_EQ(same_type(false).error(), "bad");
  EXPECT_EQ(count(true).value(), 3u);
  EXPECT_EQ(count(false).error(), AppError::InvalidImport);
}

TEST(ResultTest, TryMacrosPropagateTheFailure) {
  EXPECT_EQ(doubled(true).value(), 6u);
  EXPECT_EQ(doubled(false).error(), AppError::InvalidImport);
  EXPECT_TRUE(checked(true).ok());
  EXPECT_EQ(checked(false).error(), AppError::InvalidImport);
}

}  // namespace
}  // namespace yarno
