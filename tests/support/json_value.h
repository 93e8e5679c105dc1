// A small JSON reader for the tests that check what the tool writes: the whole text becomes a
// tree of values (objects keep their members in order). Bad JSON throws std::runtime_error
// naming the offset, so a test fails on a file that other readers would refuse too.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace varo_test {

struct JsonMember;

struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    double number = 0.0;  // read with strtod: the nearest double, as any reader gets it
    std::string text;
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;  // in the order of the text

    bool Has(const std::string& key) const;
    // The member of an object; throws std::out_of_range naming the key when it is not there.
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](std::size_t index) const { return items.at(index); }
};

// A member of an object: its key and value (named as a pair's, for the callers).
struct JsonMember {
    std::string first;
    JsonValue second;
};

JsonValue ParseJson(const std::string& text);

}  // namespace varo_test
