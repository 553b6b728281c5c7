/*
 * Pins down how form_url_decode and percent_encode treat bytes, with a table of decoding cases and
 * a few direct checks of the encoder. The cases cover broken escapes, which stay as text, and
 * decoded bytes that are not UTF-8, which become U+FFFD.
 */
#include "support/url_encoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hml::support {
namespace {

// Strings rather than char pointers, so that the expected result of "%00" can hold its zero byte.
struct DecodeCase {
    std::string input;
    std::string expected;
};

class FormUrlDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(FormUrlDecode, Decodes) { EXPECT_EQ(form_url_decode(GetParam().input), GetParam().expected); }

// In the first case %41 becomes A, while %zz has no hex digits and %4 lacks its second, so both
// stay. E2 82 is the valid start of a character cut short and gives one U+FFFD; in ED A0 80 the A0
// may not follow ED, so the three bytes give one each.
INSTANTIATE_TEST_SUITE_P(Cases, FormUrlDecode,
                         ::testing::Values(DecodeCase{"%41%zz%4", "A%zz%4"},         //
                                           DecodeCase{"%e2%82%AC", "\xE2\x82\xAC"},  // euro sign
                                           DecodeCase{"%ff", "\xEF\xBF\xBD"},        // lone byte
                                           DecodeCase{"100%", "100%"},               //
                                           DecodeCase{"%", "%"},                     //
                                           DecodeCase{"%4", "%4"},                   //
                                           DecodeCase{"a+b", "a b"},                 //
                                           DecodeCase{"%2B%2b", "++"},               //
                                           DecodeCase{"%20x", " x"},                 //
                                           DecodeCase{"", ""},                       //
                                           DecodeCase{"%00", std::string(1, '\0')},  //
                                           DecodeCase{"caf%C3%A9", "caf\xC3\xA9"},   //
                                           DecodeCase{"%C3", "\xEF\xBF\xBD"},        // cut short
                                           DecodeCase{"%E2%82x", "\xEF\xBF\xBDx"},   // one U+FFFD
                                           DecodeCase{"%ED%A0%80",
                                                      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},    // surrogate
                                           DecodeCase{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"}));  // overlong

TEST(PercentEncode, KeepsUnreservedAndEscapesTheRest) {
    EXPECT_EQ(percent_encode("http://127.0.0.1:45123"), "http%3A%2F%2F127.0.0.1%3A45123");
    EXPECT_EQ(percent_encode("a-b.c_d~e"), "a-b.c_d~e");
    // A space becomes %20 and not a plus, a real plus is escaped, and the euro sign is escaped as
    // its three UTF-8 bytes.
    EXPECT_EQ(percent_encode("a b+€"), "a%20b%2B%E2%82%AC");
}

}  // namespace
}  // namespace hml::support
