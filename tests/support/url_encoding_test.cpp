#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hml::support {
namespace {

struct DecodeCase {
    std::string input;
    std::string expected;
};

class FormUrlDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(FormUrlDecode, Decodes) { EXPECT_EQ(form_url_decode(GetParam().input), GetParam().expected); }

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

TEST(Utf8, ValidityCheck) {
    EXPECT_TRUE(is_valid_utf8("plain.png"));
    EXPECT_TRUE(is_valid_utf8("\xD0\xBA\xD0\xBE\xD1\x82.png"));
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("bad\xFF.png"));
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
}  // namespace hml::support
