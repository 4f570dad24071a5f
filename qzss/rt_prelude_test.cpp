/*
 * Checks that the prelude handed to programs starts at its first statement, holds no block comment
 * and defines all three runtime functions.
 */
#include "qzss/rt_prelude.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StylePrelude, StartsWithTheBaseWidthLine) {
  const std::string text(QZSS::StylePrelude());
  EXPECT_EQ(text.substr(0, text.find('\n')), "var BASE_DEVICE_WIDTH = 750;");
  EXPECT_EQ(text.find("/*"), std::string::npos);
  for (const char* name : {"function transformRPX(", "function makeup(", "function setCssToHead("}) {
    SCOPED_TRACE(name);
    EXPECT_NE(text.find(name), std::string::npos);
  }
}

}  // namespace
