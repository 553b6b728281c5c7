/*
 * Turns JSON text into a value tree through parser events, refusing or marking repeated keys,
 * reads range-checked scalars from such a tree, and finds the line and column of a failure. The
 * tree keeps no positions, so a failed read carries a path of steps, and `place` parses the text
 * again with a Locator that stops at that path. In both passes the character iterator advances a
 * counter that the event handlers read to know their offset. `place` must therefore be given the
 * very text the tree came from.
 */
#include "support/json_record.hpp"

#include <algorithm>
#include <deque>
#include <iterator>

namespace hml::support {

std::string JsonError::text() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

using nlohmann::json;

// A character iterator that remembers how far the parser has read, so that events know their place.
class CountingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* begin, const char* at, std::size_t* consumed)
        : begin_(begin), at_(at), consumed_(consumed) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        *consumed_ = static_cast<std::size_t>(at_ - begin_);
        return *this;
    }
    CountingIterator operator++(int) {
        auto copy = *this;
        ++*this;
        return copy;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

  private:
    const char* begin_;
    const char* at_;
    // Kept outside the iterator because the parser advances its own copy, while the handlers must
    // see the same count.
    std::size_t* consumed_;
};

JsonError at_offset(std::string_view text, std::string message, std::size_t offset) {
    offset = std::min(offset, text.size());
    auto before = text.substr(0, offset);
    auto newline = before.rfind('\n');
    std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    return JsonError{std::move(message), line, offset - line_start};
}

// The reader's words without its own prefix and place: "[json.exception...] parse error at line 1, column 2: ".
std::string parse_message(const nlohmann::detail::exception& failure) {
    std::string text = failure.what();
    auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
    // Only a message with this start is cut at its first colon, so other failures, such as a
    // number out of range, keep all their words.
    if (text.starts_with("parse error")) {
        auto colon = text.find(": ");
        if (colon != std::string::npos) text.erase(0, colon + 2);
    }
    return text;
}

// A key given twice: its name, and in the subtype where the second one was read. The parser never makes a binary
// value of JSON text, so the mark cannot be mistaken for data.
json duplicate_mark(const std::string& key, std::size_t offset) {
    // The key's bytes are the content and the offset is the subtype, which duplicate_field unpacks
    // again.
    return json::binary(json::binary_t::container_type(key.begin(), key.end()), offset);
}

// Builds the value, refusing a key given twice, or with `mark` putting a duplicate mark in its place.
class StrictBuilder {
  public:
    StrictBuilder(json& root, std::string_view text, const std::size_t& consumed, bool mark)
        : root_(root), text_(text), consumed_(consumed), mark_(mark) {}

    bool null() { return put(json(nullptr)); }
    bool boolean(bool v) { return put(json(v)); }
    bool number_integer(json::number_integer_t v) { return put(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
    bool string(json::string_t& v) { return put(json(std::move(v))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        json* at = place_value(json::object());
        stack_.push_back(at);
        return true;
    }
    bool key(json::string_t& k) {
        json& object = *stack_.back();
        auto it = object.find(k);
        if (it == object.end()) {
            // The slot is made at once, holding null until the value arrives, so `find` sees the
            // key if it comes again.
            key_ = &object[k];
            return true;
        }
        if (!mark_) {
            error_ = at_offset(text_, "duplicate field `" + k + "`", consumed_);
            return false;
        }
        // The mark replaces the first value, so a reader that looks at this key can see neither
        // one. A third occurrence finds the mark and leaves its offset alone.
        if (!it->is_binary()) *it = duplicate_mark(k, consumed_);  // the second occurrence is the one reported
        key_ = &discarded_.emplace_back();                         // the repeated value is still parsed, then dropped
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        json* at = place_value(json::array());
        stack_.push_back(at);
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& failure) {
        error_ = at_offset(text_, parse_message(failure), position);
        return false;
    }

    // run_sax drops the parser's own result, so parse_text judges success by this alone.
    std::optional<JsonError> error_;

  private:
    // With no container open the value becomes the root, in an array it is appended, and in an
    // object it fills the slot that `key` prepared. The address returned is what start_object and
    // start_array push, so that later events fill the container in place.
    json* place_value(json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *key_ = std::move(value);
        return key_;
    }
    bool put(json value) {
        place_value(std::move(value));
        return true;
    }

    json& root_;
    std::string_view text_;
    const std::size_t& consumed_;
    bool mark_;
    // Open containers, outermost first. The pointers stay good because an array grows only while
    // it is the innermost one, when none of its elements is on the stack to be moved by push_back.
    std::vector<json*> stack_;
    // Inner keys may overwrite this: an outer container is already in its slot before its own keys
    // arrive.
    json* key_ = nullptr;
    std::deque<json> discarded_;  // a deque: values being built in it stay in place while others are added
};

// Walks the text again to the value at `target` (outermost step first) and reports where it ends.
class Locator {
  public:
    Locator(std::string_view text, const std::vector<json_detail::PathStep>& target, const std::size_t& consumed)
        : text_(text), target_(target), consumed_(consumed) {}

    bool null() { return value_done(); }
    bool boolean(bool) { return value_done(); }
    bool number_integer(json::number_integer_t) { return number_done(); }
    bool number_unsigned(json::number_unsigned_t) { return number_done(); }
    bool number_float(json::number_float_t, const json::string_t&) { return number_done(); }
    bool string(json::string_t&) { return value_done(); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        frames_.push_back(Frame{false, {}, 0});
        return true;
    }
    bool key(json::string_t& k) {
        frames_.back().key = k;
        return true;
    }
    bool end_object() {
        // The frame goes before the check, so that the path is the container's own again: in
        // `{"a":{"b":1}}` the target `a` is found at the inner closing brace, offset 12.
        frames_.pop_back();
        return value_done();
    }
    bool start_array(std::size_t) {
        frames_.push_back(Frame{true, {}, 0});
        return true;
    }
    bool end_array() {
        frames_.pop_back();
        return value_done();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::optional<std::size_t> found_;

  private:
    // One open container and the step being read in it: `key` counts for an object, `index` for an
    // array.
    struct Frame {
        bool array;
        std::string key;
        std::size_t index;
    };
    bool at_target() const {
        // An empty target matches only with no container open, which is at the end of the root
        // value.
        if (frames_.size() != target_.size()) return false;
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            const auto& step = target_[i];
            if (frames_[i].array) {
                auto index = std::get_if<std::size_t>(&step);
                if (!index || *index != frames_[i].index) return false;
            } else {
                auto key = std::get_if<std::string>(&step);
                if (!key || *key != frames_[i].key) return false;
            }
        }
        return true;
    }
    // The reader has looked one character past a number, unless the text ended there.
    bool number_done() {
        std::size_t end = consumed_;
        // In `[12,` the count is 4 when the number is reported and the last byte read is the
        // comma, so the end is 3. For a text of just `12` the last byte is a digit and the end
        // stays 2.
        if (end > 0 && std::string_view("0123456789+-.eE").find(text_[end - 1]) == std::string_view::npos) --end;
        return value_done(end);
    }
    bool value_done() { return value_done(consumed_); }
    bool value_done(std::size_t end) {
        if (at_target()) {
            found_ = end;
            // Returning false stops the parse, so the rest of the text is not read.
            return false;
        }
        // Raised after the check, so the index is still that of the element just finished: in
        // `[7,8]` the 8 is tested as 1.
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
        return true;
    }

    std::string_view text_;
    const std::vector<json_detail::PathStep>& target_;
    const std::size_t& consumed_;
    std::vector<Frame> frames_;
};

template <class Sax>
void run_sax(std::string_view text, std::size_t& consumed, Sax& sax) {
    CountingIterator first(text.data(), text.data(), &consumed);
    CountingIterator last(text.data(), text.data() + text.size(), &consumed);
    // With the parser's defaults, comments are refused, and so is anything but white space after
    // the value.
    json::sax_parse(first, last, &sax);
}

JsonResult<json> parse_text(std::string_view text, bool mark) {
    // The reader would skip a byte-order mark; a file that starts with one is not JSON for us.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(at_offset(text, "expected value", 1));
    json root;
    std::size_t consumed = 0;
    StrictBuilder builder(root, text, consumed, mark);
    run_sax(text, consumed, builder);
    // The root may be half built at this point, so it is dropped.
    if (builder.error_) return std::unexpected(std::move(*builder.error_));
    return root;
}

}  // namespace

// Refuses a repeated key at any depth, so the result never holds a mark.
JsonResult<json> parse_json_strict(std::string_view text) { return parse_text(text, false); }

namespace json_detail {

namespace {

std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::string:
            // A plain dump throws on invalid UTF-8, which a string built in code may hold;
            // replacing the bad bytes lets the message be made.
            return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// For the right type outside its range: 300 for a u8 gives "invalid value: integer `300`, expected
// u8". The path starts empty, and callers add their steps on the way out.
ReadError invalid_value(const json& value, std::string_view expected) {
    return ReadError{"invalid value: " + describe(value) + ", expected " + std::string(expected), {}};
}

}  // namespace

ReadError invalid_type(const json& value, std::string_view expected) {
    return ReadError{"invalid type: " + describe(value) + ", expected " + std::string(expected), {}};
}

ReadError invalid_length(std::size_t length, std::string_view expected) {
    return ReadError{"invalid length " + std::to_string(length) + ", expected " + std::string(expected), {}};
}

std::string record_length(std::string_view record_name, std::size_t count) {
    std::string elements = count == 1 ? " element" : " elements";
    return "struct " + std::string(record_name) + " with " + std::to_string(count) + elements;
}

ReadError missing_field(std::string_view key) { return ReadError{"missing field `" + std::string(key) + "`", {}}; }

Failure read_string(const json& value, std::string& out) {
    if (!value.is_string()) return invalid_type(value, "a string");
    out = value.get_ref<const std::string&>();
    return std::nullopt;
}

Failure read_bool(const json& value, bool& out) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    out = value.get<bool>();
    return std::nullopt;
}

Failure read_unsigned(const json& value, std::uint64_t max, std::string_view name, std::uint64_t& out) {
    // Must come before the other test, since is_number_integer holds for unsigned values too:
    // 18446744073709551615 would be read there as -1 and refused.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > max) return invalid_value(value, name);
        out = v;
        return std::nullopt;
    }
    if (value.is_number_integer()) {  // a signed integer: negative from text, either sign when built in code
        auto v = value.get<std::int64_t>();
        // The sign is tested before the cast, because -1 becomes the largest 64-bit value and
        // would pass when `max` is the u64 limit.
        if (v < 0 || static_cast<std::uint64_t>(v) > max) return invalid_value(value, name);
        out = static_cast<std::uint64_t>(v);
        return std::nullopt;
    }
    // A float ends here even when it is whole, so 1.0 is a wrong type for an integer.
    return invalid_type(value, name);
}

Failure read_signed(const json& value, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        // Needs min <= 0 <= max, as a signed type's limits are: `min` is not tested here and `max`
        // is cast to unsigned.
        if (v > static_cast<std::uint64_t>(max)) return invalid_value(value, name);
        out = static_cast<std::int64_t>(v);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < min || v > max) return invalid_value(value, name);
        out = v;
        return std::nullopt;
    }
    return invalid_type(value, name);
}

Failure read_double(const json& value, double& out) {
    if (!value.is_number()) return invalid_type(value, "f64");
    // Integers are taken too and may round: 9007199254740993 becomes 9007199254740992.
    out = value.get<double>();
    return std::nullopt;
}

JsonResult<json> parse_json_marked(std::string_view text) { return parse_text(text, true); }

bool is_duplicate_mark(const json& value) { return value.is_binary(); }

ReadError duplicate_field(const json& mark) {
    const auto& key = mark.get_binary();
    return ReadError{"duplicate field `" + std::string(key.begin(), key.end()) + "`", {}, key.subtype()};
}

Failure find_duplicate(const json& value) {
    if (is_duplicate_mark(value)) return duplicate_field(value);
    if (value.is_object() || value.is_array()) {
        // Objects are walked in key order, not text order: with `b` repeated first and then an `a`
        // whose value repeats `c`, the one reported is `c`.
        for (const auto& item : value) {
            if (auto f = find_duplicate(item)) return f;
        }
    }
    return std::nullopt;
}

JsonError place(std::string_view text, const ReadError& error) {
    // A path could not tell the second occurrence of a key from the first, so a duplicate is
    // placed by its own offset.
    if (error.offset) return at_offset(text, error.message, *error.offset);
    // Steps were added innermost first and the Locator compares from the root, hence the reversal.
    // For `{"list":[1,"x"]}` read as integers, the path 1, `list` becomes `list`, 1, and the walk
    // stops after the closing quote of "x", at column 14.
    std::vector<PathStep> target(error.path.rbegin(), error.path.rend());
    std::size_t consumed = 0;
    Locator locator(text, target, consumed);
    run_sax(text, consumed, locator);
    if (!locator.found_) return JsonError{error.message};
    return at_offset(text, error.message, *locator.found_);
}

}  // namespace json_detail

}  // namespace hml::support
