/*
 * Checks is_valid_utf8 on sequences of one, two and four bytes and on two kinds of bad input.
 */
#include "support/utf8.hpp"

#include <gtest/gtest.h>

namespace hml::support {
namespace {

TEST(Utf8, ValidityCheck) {
    EXPECT_TRUE(is_valid_utf8("plain.png"));
    EXPECT_TRUE(is_valid_utf8("\xD0\xBA\xD0\xBE\xD1\x82.png"));
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("bad\xFF.png"));
    // These bytes would decode to U+110000.
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
}  // namespace hml::support
