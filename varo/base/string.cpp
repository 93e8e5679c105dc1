/*
 * Formats, searches, slices and trims the text held in one std::string. Searches and slices leave
 * that string alone and answer with an index or a new CString, while formatting, upper-casing and
 * trimming change it in place. Bad positions give -1 and bad counts are clamped, so neither
 * throws.
 */
#include "varo/base/string.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second pass.
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) {
        text_.clear();
        return;
    }
    // One byte more for the terminator, cut off again below: "abc" needs 3, the buffer has 4. As
    // text_ is replaced last, an argument may point into it.
    std::string out(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(needed));
    text_ = std::move(out);
}

int CString::Find(char c, int start) const {
    if (start < 0 || static_cast<std::size_t>(start) > text_.size()) {
        return -1;
    }
    const auto pos = text_.find(c, static_cast<std::size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const char* sub, int start) const {
    // A start equal to the length is valid; an empty sub is found there.
    if (sub == nullptr || start < 0 || static_cast<std::size_t>(start) > text_.size()) {
        return -1;
    }
    const auto pos = text_.find(sub, static_cast<std::size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
    const auto n = static_cast<std::size_t>(std::clamp(count, 0, GetLength()));
    return CString(text_.substr(0, n));
}

CString CString::Right(int count) const {
    const auto n = static_cast<std::size_t>(std::clamp(count, 0, GetLength()));
    return CString(text_.substr(text_.size() - n));
}

CString CString::Mid(int first, int count) const {
    first = std::clamp(first, 0, GetLength());
    // Needs first already clamped, or the upper bound could be negative: Mid(3, 10) of "hello"
    // takes 2, "lo".
    count = std::clamp(count, 0, GetLength() - first);
    return CString(text_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString& CString::MakeUpper() {
    for (char& c : text_) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return *this;
}

CString& CString::TrimRight(const char* chars) {
    // A null set trims nothing. npos means no character is kept, so everything is erased.
    const auto pos = text_.find_last_not_of(chars ? chars : "");
    text_.erase(pos == std::string::npos ? 0 : pos + 1);
    return *this;
}

CString& CString::TrimLeft(const char* chars) {
    const auto pos = text_.find_first_not_of(chars ? chars : "");
    text_.erase(0, pos == std::string::npos ? text_.size() : pos);
    return *this;
}
