/*
 * Checks that trim_unicode strips Unicode white space from both ends, and leaves inner spaces,
 * U+200B and a lone lead byte as they are.
 */
#include "support/unicode_trim.hpp"

#include <gtest/gtest.h>

namespace hml::support {
namespace {

TEST(Trim, UnicodeWhiteSpaceAtBothEndsOnly) {
    struct Row {
        const char* in;
        const char* out;
    };
    // Literals are split after an escape where the next letter, such as the a of "ann", would be
    // read as another hex digit.
    for (auto [in, out] :
         {Row{"  ann\xC2\xA0", "ann"},
          Row{"\xE3\x80\x80"
              "ann b\t\n",
              "ann b"},
          Row{"\xE2\x80\xA8x\xE2\x80\x8A\xC2\x85", "x"},
          Row{"a\xC2\xA0"
              "b",
              "a\xC2\xA0"
              "b"},
          Row{"\xE2\x80\x8B"
              "a",
              "\xE2\x80\x8B"
              "a"},  // U+200B is not white space
          Row{" \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"}, Row{"\xC2", "\xC2"}, Row{"", ""}, Row{" \r\n\v\f", ""}}) {
        EXPECT_EQ(trim_unicode(in), out) << in;
    }
}

}  // namespace
}  // namespace hml::support
