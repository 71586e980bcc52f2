#include <gtest/gtest.h>

#include "core/error.hpp"

namespace yarno {
namespace {

TEST(AppErrorTest, DatabaseVariantIgnoresTheCarriedSqliteError) {
  EXPECT_EQ(AppError::database(5, "database is locked").text(), "local database error");
  EXPECT_EQ(public_error(AppError::database(19, "constraint")), kGenericPublicError);
}

TEST(AppErrorTest, SubtitleTooLargeUsesTheTypographicApostrophe) {
  std::string text = public_error(AppError::SubtitleTooLarge);
  EXPECT_EQ(text.size(), 87u);
  EXPECT_NE(text.find("Yarno\xE2\x80\x99s"), std::string::npos);
}

}  // namespace
}  // namespace yarno
