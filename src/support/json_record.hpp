// The strict JSON record reader: a record is declared once as a list of fields, then read from text or from a
// parsed value (object by key, or array in field order) and written in field order.
//
// Rules: a key the reader looks at given twice is refused, unknown keys are skipped with their values (whatever
// they hold, repeated keys too), a missing key keeps the start value or is an error, numbers are range-checked, errors
// read "invalid type: string \"x\", expected u32" with the place in the text when there is one.
//
// Declaring a record:
//     constexpr auto json_fields(std::type_identity<Session>) {
//         using support::field;
//         return support::record<Session>("Session", field("session", &Session::session), ...);
//     }
// in the record's namespace, so that the reader finds it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace hml::support {

struct JsonError {
    std::string message;
    std::size_t line = 0;  // 0: the failure has no place in a text
    std::size_t column = 0;

    std::string text() const;  // the message, then " at line L column C" when line is not 0
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

// Exactly one JSON value with nothing but JSON white space around it; no byte-order mark, no key twice.
JsonResult<nlohmann::json> parse_json_strict(std::string_view text);

// --- declaring records ---

// defaulted: a missing key keeps the start value. placed: an optional value that may be missing or null in the
// object form but must have its position (null for none) in the array form; other optional values may be left off
// the end of an array.
enum class Presence { required, defaulted, placed };

template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
    Presence presence;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member, Presence presence = Presence::required) {
    return {key, member, presence};
}

template <class R, class... M>
struct Record {
    std::string_view name;
    std::tuple<Field<R, M>...> fields;
};

template <class R, class... M>
constexpr Record<R, M...> record(std::string_view name, Field<R, M>... fields) {
    return {name, {fields...}};
}

template <class R>
concept JsonRecord = requires {
    json_fields(std::type_identity<R>{});
};

// A type with a reader of its own (one that tries several forms, say) declares, in its namespace,
//     std::optional<std::string> json_read(std::type_identity<T>, const nlohmann::json& value, T& out);
// giving the message of a failure, or none when `out` was read.
template <class T>
concept CustomJsonRead = requires(const nlohmann::json& value, T& out) {
    { json_read(std::type_identity<T>{}, value, out) } -> std::same_as<std::optional<std::string>>;
};

// --- reading ---

namespace json_detail {

using PathStep = std::variant<std::string, std::size_t>;

struct ReadError {
    std::string message;
    std::vector<PathStep> path;           // innermost step first
    std::optional<std::size_t> offset{};  // where in the text, when known without the path
};
using Failure = std::optional<ReadError>;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

ReadError invalid_type(const nlohmann::json& value, std::string_view expected);
ReadError invalid_length(std::size_t length, std::string_view expected);
ReadError missing_field(std::string_view key);
std::string record_length(std::string_view record_name, std::size_t count);  // "struct R with N elements"
Failure read_string(const nlohmann::json& value, std::string& out);
Failure read_bool(const nlohmann::json& value, bool& out);
Failure read_unsigned(const nlohmann::json& value, std::uint64_t max, std::string_view name, std::uint64_t& out);
Failure read_signed(const nlohmann::json& value, std::int64_t min, std::int64_t max, std::string_view name,
                    std::int64_t& out);
Failure read_double(const nlohmann::json& value, double& out);
JsonError place(std::string_view text, const ReadError& error);  // finds the failing value in the text

// The text is parsed with a key given twice kept as a mark in the key's place, so that only a reader that looks
// at that key refuses it ("duplicate field `k`", at the second occurrence).
JsonResult<nlohmann::json> parse_json_marked(std::string_view text);
bool is_duplicate_mark(const nlohmann::json& value);
ReadError duplicate_field(const nlohmann::json& mark);
Failure find_duplicate(const nlohmann::json& value);  // the first mark anywhere inside, for values kept whole

template <class T>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>)
        return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return "i32";
    else
        return "i64";
}

template <class T>
Failure read_value(const nlohmann::json& value, T& out);

// The step is built only on failure (a variant temporary made up front trips GCC 12's maybe-uninitialized).
template <class Step>
Failure with_step(Failure failure, Step&& step) {
    if (failure) failure->path.emplace_back(std::forward<Step>(step));
    return failure;
}

template <class R, class M>
Failure read_field_from_object(const nlohmann::json& object, const Field<R, M>& f, R& out) {
    auto it = object.find(f.key);
    if (it == object.end()) {
        if constexpr (is_optional<M>::value) {
            out.*(f.member) = std::nullopt;
            return std::nullopt;
        } else {
            if (f.presence != Presence::defaulted) return missing_field(f.key);
            return std::nullopt;
        }
    }
    return with_step(read_value(*it, out.*(f.member)), std::string(f.key));
}

template <class R, class M>
Failure read_field_from_array(const nlohmann::json& array, std::size_t index, std::string_view record_name,
                              std::size_t count, const Field<R, M>& f, R& out) {
    if (index >= array.size()) {
        bool must_be_there = is_optional<M>::value ? f.presence == Presence::placed : f.presence != Presence::defaulted;
        if (must_be_there) return invalid_length(array.size(), record_length(record_name, count));
        if constexpr (is_optional<M>::value) out.*(f.member) = std::nullopt;
        return std::nullopt;
    }
    return with_step(read_value(array[index], out.*(f.member)), index);
}

template <class R>
Failure read_record_value(const nlohmann::json& value, R& out) {
    static constexpr auto rec = json_fields(std::type_identity<R>{});
    constexpr std::size_t count = std::tuple_size_v<decltype(rec.fields)>;
    Failure failure;
    if (value.is_object()) {
        // A known key given twice is refused before anything else of the record.
        auto repeated = [&](const auto& f) {
            auto it = value.find(f.key);
            if (it != value.end() && is_duplicate_mark(*it)) failure = duplicate_field(*it);
            return !failure;
        };
        std::apply([&](const auto&... f) { (void)(repeated(f) && ...); }, rec.fields);
        if (failure) return failure;
        std::apply(
            [&](const auto&... f) { (void)((failure = read_field_from_object(value, f, out), !failure) && ...); },
            rec.fields);
    } else if (value.is_array()) {
        if (value.size() > count) {
            return invalid_length(value.size(), record_length(rec.name, count));
        }
        std::size_t index = 0;
        std::apply(
            [&](const auto&... f) {
                (void)((failure = read_field_from_array(value, index++, rec.name, count, f, out), !failure) && ...);
            },
            rec.fields);
    } else {
        return invalid_type(value, "struct " + std::string(rec.name));
    }
    return failure;
}

template <class T>
Failure read_value(const nlohmann::json& value, T& out) {
    if (is_duplicate_mark(value)) return duplicate_field(value);
    if constexpr (std::is_same_v<T, std::string>) {
        return read_string(value, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        return read_bool(value, out);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        std::uint64_t v = 0;
        if (auto f = read_unsigned(value, std::numeric_limits<T>::max(), integer_name<T>(), v)) return f;
        out = static_cast<T>(v);
        return std::nullopt;
    } else if constexpr (std::is_integral_v<T>) {
        std::int64_t v = 0;
        if (auto f = read_signed(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), integer_name<T>(),
                                 v)) {
            return f;
        }
        out = static_cast<T>(v);
        return std::nullopt;
    } else if constexpr (std::is_floating_point_v<T>) {
        double v = 0;
        if (auto f = read_double(value, v)) return f;
        out = static_cast<T>(v);
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        if (auto f = find_duplicate(value)) return f;
        out = value;
        return std::nullopt;
    } else if constexpr (is_optional<T>::value) {
        if (value.is_null()) {
            out = std::nullopt;
            return std::nullopt;
        }
        typename T::value_type inner{};
        if (auto f = read_value(value, inner)) return f;
        out = std::move(inner);
        return std::nullopt;
    } else if constexpr (is_vector<T>::value) {
        if (!value.is_array()) return invalid_type(value, "a sequence");
        T items;
        items.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            typename T::value_type item{};
            if (auto f = read_value(value[i], item)) return with_step(std::move(f), i);
            items.push_back(std::move(item));
        }
        out = std::move(items);
        return std::nullopt;
    } else if constexpr (is_string_map<T>::value) {
        if (!value.is_object()) return invalid_type(value, "a map");
        T items;
        for (auto it = value.begin(); it != value.end(); ++it) {
            typename T::mapped_type item{};
            if (auto f = read_value(it.value(), item)) return with_step(std::move(f), it.key());
            items.emplace(it.key(), std::move(item));
        }
        out = std::move(items);
        return std::nullopt;
    } else if constexpr (CustomJsonRead<T>) {
        if (auto message = json_read(std::type_identity<T>{}, value, out)) return ReadError{std::move(*message), {}};
        return std::nullopt;
    } else {
        static_assert(JsonRecord<T>, "no JSON reader for this type: declare json_fields for it");
        return read_record_value(value, out);
    }
}

template <class T>
nlohmann::ordered_json write_value(const T& value) {
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        return nlohmann::ordered_json(value);
    } else if constexpr (is_optional<T>::value) {
        return value ? write_value(*value) : nlohmann::ordered_json(nullptr);
    } else if constexpr (is_vector<T>::value) {
        auto array = nlohmann::ordered_json::array();
        for (const auto& item : value) array.push_back(write_value(item));
        return array;
    } else if constexpr (is_string_map<T>::value) {
        auto object = nlohmann::ordered_json::object();
        for (const auto& [key, item] : value) object[key] = write_value(item);
        return object;
    } else if constexpr (JsonRecord<T>) {
        static constexpr auto rec = json_fields(std::type_identity<T>{});
        auto object = nlohmann::ordered_json::object();
        std::apply([&](const auto&... f) { ((object[std::string(f.key)] = write_value(value.*(f.member))), ...); },
                   rec.fields);
        return object;
    } else {
        return nlohmann::ordered_json(value);
    }
}

}  // namespace json_detail

// Reads a value of T (a record, a string, an integer, a list or map of them...) from a parsed JSON value.
// Fields whose key is missing keep their value from `start`. Errors carry no place (line 0).
template <class T>
JsonResult<T> read_json(const nlohmann::json& value, T start = T{}) {
    if (auto failure = json_detail::read_value(value, start)) return std::unexpected(JsonError{failure->message});
    return start;
}

// The same from text: strict parsing first, then the reader; errors carry the line and column.
template <class T>
JsonResult<T> read_json_text(std::string_view text, T start = T{}) {
    auto parsed = json_detail::parse_json_marked(text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    if (auto failure = json_detail::read_value(*parsed, start)) {
        return std::unexpected(json_detail::place(text, *failure));
    }
    return start;
}

// Writes every field in declaration order; an absent optional value as null.
template <class T>
nlohmann::ordered_json write_json(const T& value) {
    return json_detail::write_value(value);
}

}  // namespace hml::support
