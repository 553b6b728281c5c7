/*
 * Pins the JSON form of the backend records: what their readers accept, what the writer gives back
 * and how refusals are worded. Two helpers turn a read into one string, so that whole JSON texts
 * and messages can be compared; other records are compared field by field with ==. The inputs come
 * in two shapes, an object with keys and an array with the fields in order, and both lead to the
 * same record. The tests share no state and can run in any order.
 */
#include "backend/records.hpp"

#include <gtest/gtest.h>

namespace hml::backend {
namespace {

using support::read_json_text;
using support::write_json;

// Returns the marker "(read)" when the text is accepted, so an unexpected success shows as a plain
// string mismatch and error() is not touched on a value.
template <class T>
std::string read_error(std::string_view text) {
    auto read = read_json_text<T>(text);
    if (read) return "(read)";
    return read.error().message;
}

// Writing the record back makes its defaults visible, since the writer puts out optional fields as
// null. A failed read gives a string beginning with "error: ", which cannot equal any expected
// JSON.
template <class T>
std::string round_trip(std::string_view text) {
    auto read = read_json_text<T>(text);
    if (!read) return "error: " + read.error().message;
    return write_json(*read).dump();
}

TEST(BackendRecords, ReadAndWriteThePageForms) {
    struct Row {
        const char* in;
        const char* out;
    };
    // The rows cover absent optional keys, an unknown nested key, a full array and an array of
    // nulls. In the array form place decides the field, so the last row has to spell out each
    // null.
    for (auto [in, out] : {
             Row{R"({"name":"ann"})", R"({"name":"ann","email":null,"uuid":null,"skin":null})"},
             Row{R"({"name":"ann","skin":{"png":"AA=="},"x":[1,{"y":2}]})",
                 R"({"name":"ann","email":null,"uuid":null,"skin":{"png":"AA==","slim":false}})"},
             Row{R"(["ann","a@b","u-1",["AA==",true]])",
                 R"({"name":"ann","email":"a@b","uuid":"u-1","skin":{"png":"AA==","slim":true}})"},
             Row{R"(["ann",null,null,null])", R"({"name":"ann","email":null,"uuid":null,"skin":null})"},
         }) {
        EXPECT_EQ(round_trip<Account>(in), out) << in;
    }
    // An object and an array without content are both accepted here, as each field has a default.
    EXPECT_EQ(round_trip<ServerStatus>("{}"),
              R"({"id":"","online":false,"players":[],"count":0,"max":0,"nextRestart":null})");
    EXPECT_EQ(round_trip<ServerStatus>("[]"),
              R"({"id":"","online":false,"players":[],"count":0,"max":0,"nextRestart":null})");
    // 4294967295 is the largest u32 and must come through unchanged; nextRestart is signed, as -5
    // shows.
    EXPECT_EQ(round_trip<ServerStatus>(R"(["s1",true,["a","b"],2,4294967295,-5])"),
              R"({"id":"s1","online":true,"players":["a","b"],"count":2,"max":4294967295,"nextRestart":-5})");
    EXPECT_EQ(round_trip<BackendConfig>(R"({"allowRegister":true})"),
              R"({"allowRegister":true,"googleClientId":null})");
    // An absent java becomes 21, while the 17 in the next check is kept.
    EXPECT_EQ(round_trip<Game>(R"({"minecraft":"1.21.1","neoforge":"21.1.1"})"),
              R"({"minecraft":"1.21.1","neoforge":"21.1.1","java":21})");
    EXPECT_EQ(round_trip<Game>(R"(["1.21.1","21.1.1",17])"), R"({"minecraft":"1.21.1","neoforge":"21.1.1","java":17})");
    EXPECT_EQ(round_trip<Skin>(R"(["AA=="])"), R"({"png":"AA==","slim":false})");
}

TEST(BackendRecords, ReadsTheOtherRecords) {
    // The negative expiry is read as it stands; reading does not compare it with the clock.
    auto session = read_json_text<SessionOut>(R"({"session":"t","expiresAt":-10,"name":"n"})");
    ASSERT_TRUE(session);
    EXPECT_EQ(*session, (SessionOut{"t", -10, "n"}));

    auto manifest = read_json_text<Manifest>(R"({"version":"3"})");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest, (Manifest{std::nullopt, "3", {}}));
    // The arrays nest: the inner Game has two elements, so its java falls back to 21, and each
    // file is an array of its own.
    manifest = read_json_text<Manifest>(R"([["1.21","21.1"],"4",[["mods/a.jar",5,"ab","/v1/files/a"]]])");
    ASSERT_TRUE(manifest) << manifest.error().text();
    EXPECT_EQ(*manifest, (Manifest{Game{"1.21", "21.1", 21}, "4", {{"mods/a.jar", 5, "ab", "/v1/files/a"}}}));

    auto pack = read_json_text<Pack>(R"({"id":"p","name":"P","version":"1","mods":3,"size":9,"icon":null,"new":1})");
    ASSERT_TRUE(pack);
    EXPECT_EQ(*pack, (Pack{"p", "P", std::nullopt, std::nullopt, "1", 3, 9, std::nullopt}));
    // Seven of eight elements are enough because the last one may be absent; with six, size is
    // missing and the array is refused.
    EXPECT_TRUE(read_json_text<Pack>(R"(["p","P",null,null,"1",3,9])"));

    EXPECT_EQ(read_json_text<GameToken>(R"(["tok"])").value(), (GameToken{"tok", std::nullopt}));
    EXPECT_EQ(read_json_text<GameToken>(R"({"token":"t","ticket":"k"})").value(), (GameToken{"t", "k"}));
    EXPECT_EQ(read_json_text<TokenResponse>(R"({"access_token":"a","expires_in":3})").value(), TokenResponse{});
    EXPECT_EQ(read_json_text<TokenResponse>(R"({"id_token":"g"})").value(), TokenResponse{"g"});
    EXPECT_EQ(read_json_text<ApiError>(R"({"error":"conflict","message":""})").value(), (ApiError{"conflict", ""}));
    EXPECT_EQ(read_json_text<Update>(R"(["0.3.0"])").value(), (Update{"0.3.0", {}}));
    // One list may mix both shapes, and white space after the value is allowed.
    EXPECT_TRUE(read_json_text<std::vector<ServerStatus>>("[{}, []]\n "));
}

TEST(BackendRecords, RefusalsNameTheProblem) {
    // Null does not count as absent: the default 21 applies only when the key is not there.
    EXPECT_EQ(read_error<Game>(R"({"minecraft":"a","neoforge":"b","java":null})"), "invalid type: null, expected u32");
    // A whole number outside 0 to 4294967295 is an invalid value, while a fraction is an invalid
    // type. 4294967296 is the first number too large.
    EXPECT_EQ(read_error<Game>(R"({"minecraft":"a","neoforge":"b","java":-1})"),
              "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(read_error<Game>(R"({"minecraft":"a","neoforge":"b","java":4294967296})"),
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(read_error<Game>(R"({"minecraft":"a","neoforge":"b","java":21.5})"),
              "invalid type: floating point `21.5`, expected u32");
    EXPECT_EQ(read_error<ServerStatus>(R"({"count":4294967296})"), "invalid value: integer `4294967296`, expected u32");
    // A known key may come only once, even with an equal value, and the rule holds inside nested
    // records too.
    EXPECT_EQ(read_error<Account>(R"({"name":"a","name":"a"})"), "duplicate field `name`");
    EXPECT_EQ(read_error<Account>(R"({"name":"a","skin":{"png":"p","x":1,"png":"p"}})"), "duplicate field `png`");
    // Keys the records do not know are skipped whatever they hold, repeated ones too.
    EXPECT_EQ(round_trip<Account>(R"({"x":1,"name":"a","x":2,"skin":{"png":"p","y":[],"y":{"z":1,"z":1}}})"),
              R"({"name":"a","email":null,"uuid":null,"skin":{"png":"p","slim":false}})");
    EXPECT_EQ(read_error<Account>(R"({"email":"a"})"), "missing field `name`");
    // The number in the message is the count of elements found. Too many elements are refused as
    // well as too few.
    EXPECT_EQ(read_error<Account>(R"(["ann"])"), "invalid length 1, expected struct Account with 4 elements");
    EXPECT_EQ(read_error<Skin>("[]"), "invalid length 0, expected struct Skin with 2 elements");
    EXPECT_EQ(read_error<Skin>(R"(["a",true,1])"), "invalid length 3, expected struct Skin with 2 elements");
    EXPECT_EQ(read_error<TokenResponse>("[]"), "invalid length 0, expected struct TokenResponse with 1 element");
    EXPECT_EQ(read_error<Pack>(R"(["p","P",null,null,"1",3])"),
              "invalid length 6, expected struct Pack with 8 elements");
    EXPECT_EQ(read_error<SessionOut>("\"x\""), "invalid type: string \"x\", expected struct SessionOut");
    EXPECT_EQ(read_error<BackendConfig>(R"({"googleClientId":"g"})"), "missing field `allowRegister`");
    EXPECT_EQ(read_error<Manifest>(R"({"version":"1","files":null})"), "invalid type: null, expected a sequence");
    EXPECT_EQ(read_error<std::vector<ServerStatus>>("{}"), "invalid type: map, expected a sequence");
    // One bad element refuses the whole list, although the first one is good.
    EXPECT_EQ(read_error<std::vector<ServerStatus>>(R"([{}, {"online":1}])"),
              "invalid type: integer `1`, expected a boolean");
    // Text after a complete value is a syntax error. Only the first six characters are compared,
    // so the rest of the wording is left open.
    EXPECT_EQ(read_error<ApiError>(R"({"error":"x"} x)").substr(0, 6), "syntax");
    EXPECT_EQ(read_error<ApiError>(R"({"error":"x"})"), "missing field `message`");
}

}  // namespace
}  // namespace hml::backend
