// Numbers formatted exactly as the C library's printf formats them in the "C" locale, without
// its cost: std::to_chars with a precision is specified to give printf's characters for %.*f,
// %.*e and %.*g; the upper-case forms (%E, %G) and the spelling of infinities and NaN ("inf",
// "-nan", "INF") follow glibc. Each function writes into [first, last) and returns one past the
// last character written, or null when the buffer is too small (kMaxFixedChars holds any %f of
// a double with up to 17 decimals).
#pragma once

#include <charconv>
#include <cmath>
#include <cstring>

namespace NBase::detail {

inline constexpr int kMaxFixedChars = 330;

namespace printf_numbers {

inline char* special(char* first, char* last, double value, bool upper) {
    const char* text =
        std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
    const std::size_t length = std::strlen(text);
    if (static_cast<std::size_t>(last - first) < length) {
        return nullptr;
    }
    for (std::size_t k = 0; k < length; ++k) {
        first[k] = upper && text[k] != '-' ? static_cast<char>(text[k] - 'a' + 'A') : text[k];
    }
    return first + length;
}

inline char* convert(char* first, char* last, double value, std::chars_format format, int precision,
                     bool upper) {
    if (!std::isfinite(value)) {
        return special(first, last, value, upper);
    }
    const std::to_chars_result result = std::to_chars(first, last, value, format, precision);
    if (result.ec != std::errc()) {
        return nullptr;
    }
    if (upper) {
        for (char* c = first; c != result.ptr; ++c) {
            if (*c == 'e') {
                *c = 'E';
            }
        }
    }
    return result.ptr;
}

}  // namespace printf_numbers

// printf("%.*f", precision, value); %lf is precision 6.
inline char* FormatFixed(char* first, char* last, double value, int precision = 6) {
    return printf_numbers::convert(first, last, value, std::chars_format::fixed, precision, false);
}

// printf("%.*e") or, upper, printf("%.*E"); precision 6 by default, as %e and %E.
inline char* FormatExponent(char* first, char* last, double value, int precision = 6,
                            bool upper = false) {
    return printf_numbers::convert(first, last, value, std::chars_format::scientific, precision,
                                   upper);
}

// printf("%.*g") or, upper, printf("%.*G"); precision 6 by default, as %g.
inline char* FormatGeneral(char* first, char* last, double value, int precision = 6,
                           bool upper = false) {
    return printf_numbers::convert(first, last, value, std::chars_format::general, precision,
                                   upper);
}

}  // namespace NBase::detail
