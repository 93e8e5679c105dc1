/*
 * Parses JSON by recursive descent over one string, with a single read position that moves forward
 * as text is accepted. ParseJson hands the text to a Reader, whose Value picks the kind from the
 * next character and calls itself for array items and object members. Any mismatch throws with the
 * current offset, so no partial tree is returned. Lookups in the finished tree walk the members in
 * order.
 */
#include "support/json_value.h"

#include <cstdlib>
#include <stdexcept>

namespace varo_test {
namespace {

// Keeps a reference to the text, which must outlive the reader; the values it returns hold their
// own copies.
class Reader {
  public:
    explicit Reader(const std::string& text) : text_(text) {}

    JsonValue Document() {
        JsonValue value = Value();
        skipBlanks();
        if (at_ != text_.size()) {
            fail("text after the value");
        }
        return value;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(at_));
    }

    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\r' || text_[at_] == '\n')) {
            ++at_;
        }
    }

    // Blanks are skipped even when the character does not match, so after a false answer the
    // position is at the next non-blank character or the end.
    bool take(char c) {
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!take(c)) {
            fail(std::string("'") + c + "' expected");
        }
    }

    // Does not check what follows the word: "truex" yields true here, and the leftover x is
    // refused by whoever reads next.
    bool word(const char* w) {
        const std::string expected(w);
        if (text_.compare(at_, expected.size(), expected) == 0) {
            at_ += expected.size();
            return true;
        }
        return false;
    }

    std::string String() {
        expect('"');
        std::string out;
        // Ends at the closing quote or at the end of the text; in the second case the expect below
        // throws.
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\') {
                if (at_ >= text_.size()) {
                    fail("unfinished escape");
                }
                const char e = text_[at_++];
                switch (e) {
                    case 'n':
                        c = '\n';
                        break;
                    case 't':
                        c = '\t';
                        break;
                    case 'r':
                        c = '\r';
                        break;
                    case '"':
                    case '\\':
                    case '/':
                        c = e;
                        break;
                    default:
                        fail(std::string("unsupported escape \\") + e);
                }
            } else if (static_cast<unsigned char>(c) < 0x20) {
                fail("control character in a string");
            }
            out += c;
        }
        expect('"');
        return out;
    }

    std::size_t digits() {
        const std::size_t first = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        return at_ - first;
    }

    // -?digits(.digits)?([eE][+-]?digits)?
    double Number() {
        const std::size_t begin = at_;
        if (at_ < text_.size() && text_[at_] == '-') {
            ++at_;
        }
        // Each part needs at least one digit, so "1." and "2e" fail while "-1.5e3" passes and
        // gives -1500.
        bool good = digits() > 0;
        if (good && at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            good = digits() > 0;
        }
        if (good && at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
                ++at_;
            }
            good = digits() > 0;
        }
        if (!good) {
            // Goes back so that the error names the start of the value. Text that begins no known
            // value also ends up here, as Value tries a number last.
            at_ = begin;
            fail("a value expected");
        }
        return std::strtod(text_.substr(begin, at_ - begin).c_str(), nullptr);
    }

    JsonValue Value() {
        skipBlanks();
        if (at_ >= text_.size()) {
            fail("a value expected");
        }
        JsonValue value;
        const char c = text_[at_];
        if (c == '{') {
            value.kind = JsonValue::Kind::kObject;
            ++at_;
            if (!take('}')) {
                do {
                    skipBlanks();
                    std::string key = String();
                    expect(':');
                    // A repeated key is stored again, not replaced.
                    value.members.push_back({std::move(key), Value()});
                } while (take(','));
                expect('}');
            }
        } else if (c == '[') {
            value.kind = JsonValue::Kind::kArray;
            ++at_;
            if (!take(']')) {
                do {
                    // After a comma another value must follow, so "[1,]" throws at the bracket.
                    value.items.push_back(Value());
                } while (take(','));
                expect(']');
            }
        } else if (c == '"') {
            value.kind = JsonValue::Kind::kString;
            value.text = String();
        } else if (word("true") || word("false")) {
            value.kind = JsonValue::Kind::kBool;
            // The word has already been consumed, but c still holds its first letter and tells
            // true from false.
            value.boolean = c == 't';
        } else if (word("null")) {
            value.kind = JsonValue::Kind::kNull;
        } else {
            value.kind = JsonValue::Kind::kNumber;
            value.number = Number();
        }
        return value;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

}  // namespace

// A member whose value is null counts as present. Values that are not objects have no members and
// give false.
bool JsonValue::Has(const std::string& key) const {
    for (const auto& member : members) {
        if (member.first == key) {
            return true;
        }
    }
    return false;
}

// The first match wins: for {"a":1,"a":2} the key "a" gives 1. The reference is into this value
// and lives no longer than it does.
const JsonValue& JsonValue::operator[](const std::string& key) const {
    for (const auto& member : members) {
        if (member.first == key) {
            return member.second;
        }
    }
    throw std::out_of_range("JSON: no member \"" + key + "\"");
}

JsonValue ParseJson(const std::string& text) {
    return Reader(text).Document();
}

}  // namespace varo_test
