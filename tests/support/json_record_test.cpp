/*
 * Tests reading JSON text into structs through field tables, and writing them back. Item and Doc
 * are the sample records: each has a json_fields function, and Doc holds a list of Items, so one
 * read also covers nesting. A read yields either the value or an error with a message and a place,
 * and the failure cases compare that text whole. Other tests cover strict parsing, integer ranges,
 * start values, maps and the round trip.
 */
#include "support/json_record.hpp"

#include <gtest/gtest.h>

namespace hml::support {
namespace {

struct Item {
    std::string id;
    std::optional<std::uint32_t> size;
    bool operator==(const Item&) const = default;
};
// The tag argument carries no data; it brings Item's namespace into argument-dependent lookup, so
// keep this function in the same namespace as Item.
constexpr auto json_fields(std::type_identity<Item>) {
    return record<Item>("Item", field("id", &Item::id), field("size", &Item::size));
}

struct Doc {
    std::string name;
    std::int64_t when = 0;
    std::vector<Item> items;
    std::uint16_t small = 7;
    std::optional<std::string> note;
    bool operator==(const Doc&) const = default;
};
constexpr auto json_fields(std::type_identity<Doc>) {
    // The order of this list gives each position of the array form its meaning and sets the order
    // of written keys; the name appears in messages as `struct Doc`. Leaving out name, when or
    // items is an error.
    return record<Doc>("Doc", field("name", &Doc::name), field("when", &Doc::when), field("items", &Doc::items),
                       field("small", &Doc::small, Presence::defaulted), field("note", &Doc::note));
}

// Unknown keys are skipped at both levels, x in Doc and extra in Item. The missing small keeps its
// initial 7; size is empty because its key is missing, note because it is null.
TEST(JsonRecord, ReadsObjectSkippingUnknownKeysWhateverTheirValue) {
    auto doc = read_json_text<Doc>(R"({"x":{"deep":[1,{"y":null}]},"name":"n","when":-5,
        "items":[{"id":"a","size":3},{"id":"b","extra":[]}],"note":null})");
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(*doc, (Doc{"n", -5, {{"a", 3}, {"b", std::nullopt}}, 7, std::nullopt}));
}

TEST(JsonRecord, RepeatedKeysNobodyReadsAreSkippedLikeAnyOther) {
    for (const char* text : {R"({"x":1,"name":"n","x":[1,2],"when":1,"items":[],"x":{}})",
                             R"({"name":"n","when":1,"items":[{"id":"a","e":1,"e":2}],"x":{"k":1,"k":{"k":[]}}})",
                             R"({"name":"n","when":1,"items":[],"x":[{"k":1,"k":2}],"y":{"z":{"k":1,"k":2}}})"}) {
        auto doc = read_json_text<Doc>(text);
        ASSERT_TRUE(doc) << text << ": " << doc.error().text();
        EXPECT_EQ(doc->name, "n");
    }
    // A map reads every key: one given twice is refused.
    auto map = read_json_text<std::map<std::string, Item>>(R"({"a":{"id":"1"},"a":{"id":"2"}})");
    ASSERT_FALSE(map);
    // Column 19 is the closing quote of the second "a": the first entry ends at column 15, the
    // comma is 16 and the key takes 17 to 19.
    EXPECT_EQ(map.error().text(), "duplicate field `a` at line 1 column 19");
    // A strict parse alone still refuses every repeated key.
    EXPECT_FALSE(parse_json_strict(R"({"x":1,"x":1})"));
}

TEST(JsonRecord, ReadsArrayFormInFieldOrder) {
    auto doc = read_json_text<Doc>(R"(["n", 9, [["a", 1]], 12, "hi"])");
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(*doc, (Doc{"n", 9, {{"a", 1}}, 12, "hi"}));
    // Trailing elements may be left out only down to the last required field: `["n"]` in the
    // failure cases ends before when and is refused for its length.
    auto shorter = read_json_text<Doc>(R"(["n", 9, []])");  // the rest are defaulted or optional
    ASSERT_TRUE(shorter) << shorter.error().text();
    EXPECT_EQ(shorter->small, 7);
}

struct Case {
    const char* text;
    const char* error;  // the whole text of the error
};

class JsonRecordFailure : public testing::TestWithParam<Case> {};

TEST_P(JsonRecordFailure, GivesTheReadersMessageAndPlace) {
    auto doc = read_json_text<Doc>(GetParam().text);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().text(), GetParam().error);
}

// Places point at the last character read: the end of a value, the closing quote of a repeated
// key, or the closing brace or bracket for a missing field or wrong length. The 19 digits of
// 9223372036854775808 fill columns 20 to 38, hence column 38. 1e2 is whole but counts as floating
// point, so i64 refuses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRecordFailure,
    testing::Values(
        Case{R"({"name":"a","name":"b","when":1,"items":[]})", "duplicate field `name` at line 1 column 18"},
        Case{R"({"name":"a","when":1,"items":[{"id":"i","id":"j"}]})", "duplicate field `id` at line 1 column 44"},
        Case{R"({"x":1,"name":"a","x":2,"when":1,"items":[],"when":2})", "duplicate field `when` at line 1 column 50"},
        Case{R"({"name":"a","items":[]})", "missing field `when` at line 1 column 23"},
        Case{R"({"name":5,"when":1,"items":[]})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        Case{R"({"name":null,"when":1,"items":[]})", "invalid type: null, expected a string at line 1 column 12"},
        Case{R"({"name":"a","when":"1","items":[]})", "invalid type: string \"1\", expected i64 at line 1 column 22"},
        Case{R"({"name":"a","when":1.5,"items":[]})",
             "invalid type: floating point `1.5`, expected i64 at line 1 column 22"},
        Case{R"({"name":"a","when":1e2,"items":[]})",
             "invalid type: floating point `100.0`, expected i64 at line 1 column 22"},
        Case{R"({"name":"a","when":9223372036854775808,"items":[]})",
             "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 38"},
        Case{R"({"name":"a","when":1,"items":[],"small":70000})",
             "invalid value: integer `70000`, expected u16 at line 1 column 45"},
        Case{R"({"name":"a","when":1,"items":[],"small":-1})",
             "invalid value: integer `-1`, expected u16 at line 1 column 42"},
        Case{"{\"name\":\"a\",\"when\":1,\n \"items\": [\n  {\"id\": \"a\", \"size\": true}\n ]}",
             "invalid type: boolean `true`, expected u32 at line 3 column 26"},
        Case{R"(["n", 9, [], 1, "x", 6])", "invalid length 6, expected struct Doc with 5 elements at line 1 column 23"},
        Case{R"(["n"])", "invalid length 1, expected struct Doc with 5 elements at line 1 column 5"},
        Case{R"("n")", "invalid type: string \"n\", expected struct Doc at line 1 column 3"},
        Case{R"(12)", "invalid type: integer `12`, expected struct Doc at line 1 column 2"}));

TEST(JsonRecord, TextThatIsNotOneValueFails) {
    for (const char* text : {"", "   \n ", "{} {}", "{} x", "{\"name\":", "\xEF\xBB\xBF{}", "{\"a\":\"\xFF\"}"}) {
        auto parsed = parse_json_strict(text);
        EXPECT_FALSE(parsed) << text;
        if (!parsed) {
            EXPECT_NE(parsed.error().line, 0u) << text;
        }
    }
    EXPECT_TRUE(parse_json_strict(" \t\r\n{}\n"));
}

TEST(JsonRecord, SignedRangeEnds) {
    struct Row {
        const char* value;
        bool ok;
    };
    // The values are spliced in as text because 9223372036854775808 is one past the largest
    // std::int64_t and the parser must meet the digits themselves.
    for (auto [value, ok] : {Row{"9223372036854775807", true}, Row{"-9223372036854775808", true},
                             Row{"9223372036854775808", false}, Row{"-9223372036854775809", false}}) {
        auto doc = read_json_text<Doc>(std::string(R"({"name":"","items":[],"when":)") + value + "}");
        EXPECT_EQ(bool(doc), ok) << value;
    }
}

TEST(JsonRecord, ParsedValueErrorsHaveNoPlace) {
    // read_json takes an already parsed value, which has no positions, so line stays 0 and text()
    // leaves out the "at line" part.
    auto doc = read_json<Doc>(nlohmann::json{{"name", "a"}, {"when", "x"}, {"items", nlohmann::json::array()}});
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().line, 0u);
    EXPECT_EQ(doc.error().text(), "invalid type: string \"x\", expected i64");
    // Integers built in code are signed even when positive; they still read as unsigned.
    EXPECT_EQ(read_json<std::uint16_t>(nlohmann::json(5)).value(), 5);
    EXPECT_FALSE(read_json<std::uint16_t>(nlohmann::json(-5)));
}

TEST(JsonRecord, MissingKeysKeepTheStartValue) {
    // The start value fills in for absent defaulted keys: small keeps 99 rather than Doc's own 7,
    // while note is emptied despite its "kept?".
    Doc start{"", 0, {}, 99, "kept?"};
    auto doc = read_json_text<Doc>(R"({"name":"a","when":1,"items":[]})", start);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->small, 99);
    EXPECT_EQ(doc->note, std::nullopt);  // an optional key that is missing has no value
}

TEST(JsonRecord, MapsOfRecords) {
    auto items = read_json_text<std::map<std::string, Item>>(R"({"b":{"id":"2"},"a":{"id":"1","size":4}})");
    ASSERT_TRUE(items) << items.error().text();
    EXPECT_EQ(items->at("a"), (Item{"1", 4}));
    auto bad = read_json_text<std::map<std::string, Item>>(R"({"a":{"id":1}})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "invalid type: integer `1`, expected a string at line 1 column 12");
}

TEST(JsonRecord, WritesEveryFieldInDeclarationOrder) {
    Doc doc{"n", -3, {{"a", std::nullopt}}, 2, std::nullopt};
    EXPECT_EQ(write_json(doc).dump(),
              R"({"name":"n","when":-3,"items":[{"id":"a","size":null}],"small":2,"note":null})");
    // An empty optional is written as null and read back as empty, so the round trip must give an
    // equal Doc.
    auto back = read_json_text<Doc>(write_json(doc).dump());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, doc);
}

}  // namespace
}  // namespace hml::support
