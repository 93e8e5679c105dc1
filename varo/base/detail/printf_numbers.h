// Numbers formatted exactly as the C library's printf formats them in the "C" locale, without
// its cost: std::to_chars with a precision is specified to give printf's characters for %.*f,
// %.*e and %.*g; the upper-case forms (%E, %G) and the spelling of infinities and NaN ("inf",
// "-nan", "INF") follow glibc. Each function writes into [first, last) and returns one past the
// last character written, or null when the buffer is too small (kMaxFixedChars holds any %f of
// a double with up to 17 decimals).
//
// %.*f of the values text grids hold (up to 17 decimals, value times 10^decimals below 2^64) is
// worked out in integers: the double's exact value scaled by the power of ten and rounded half
// to even, which is what printf and std::to_chars both do, in a fraction of the time.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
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

inline constexpr int kExactFixedPrecision = 17;
inline constexpr std::uint64_t kPowersOfTen[kExactFixedPrecision + 1] = {1ULL,
                                                                         10ULL,
                                                                         100ULL,
                                                                         1000ULL,
                                                                         10000ULL,
                                                                         100000ULL,
                                                                         1000000ULL,
                                                                         10000000ULL,
                                                                         100000000ULL,
                                                                         1000000000ULL,
                                                                         10000000000ULL,
                                                                         100000000000ULL,
                                                                         1000000000000ULL,
                                                                         10000000000000ULL,
                                                                         100000000000000ULL,
                                                                         1000000000000000ULL,
                                                                         10000000000000000ULL,
                                                                         100000000000000000ULL};

// The digits of value, exactly `count` of them (leading zeros kept), ending just before `end`.
inline void writeDigitsBefore(char* end, std::uint64_t value, int count) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (count >= 2) {
        const std::uint64_t pair = value % 100;
        value /= 100;
        end -= 2;
        std::memcpy(end, kPairs + 2 * pair, 2);
        count -= 2;
    }
    if (count == 1) {
        *--end = static_cast<char>('0' + value % 10);
    }
}

// %.*f by integer arithmetic, or null when the value is outside what it covers (not finite, a
// precision above 17, value * 10^precision at 2^64 or above) or the buffer is too small; the
// caller then takes std::to_chars. The double is m * 2^e exactly, so value * 10^p is
// m * 10^p * 2^e: below 2^117 before the shift, and the bits shifted out decide the rounding,
// half to even (exactly half only when they are one followed by zeros).
inline char* exactFixed(char* first, char* last, double value, int precision) {
    if (precision < 0 || precision > kExactFixedPrecision) {
        return nullptr;
    }
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0x7ff) {
        return nullptr;
    }
    const std::uint64_t fraction = bits & ((1ULL << 52) - 1);
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (1ULL << 52);
    const int exponent = (biased == 0 ? 1 : biased) - 1075;
    __extension__ typedef unsigned __int128 Wide;  // a GCC and Clang type, not ISO C++
    Wide scaled = static_cast<Wide>(mantissa) * kPowersOfTen[precision];
    if (exponent >= 0) {
        if (exponent > 11) {
            return nullptr;  // 2^64 or more before any decimal: past the range
        }
        scaled <<= exponent;
    } else {
        const int shift = -exponent;
        if (shift >= 118) {
            scaled = 0;  // below half a unit of the last decimal: rounds to zero
        } else {
            const Wide kept = scaled >> shift;
            const Wide dropped = scaled - (kept << shift);
            const Wide half = static_cast<Wide>(1) << (shift - 1);
            scaled = kept + ((dropped > half || (dropped == half && (kept & 1) != 0)) ? 1 : 0);
        }
    }
    if ((scaled >> 64) != 0) {
        return nullptr;
    }
    const auto units = static_cast<std::uint64_t>(scaled);
    const std::uint64_t whole = units / kPowersOfTen[precision];
    const std::uint64_t decimals = units % kPowersOfTen[precision];
    // Sign, at most 20 digits, the point and the decimals.
    if (last - first < 22 + precision) {
        return nullptr;
    }
    char* out = first;
    if ((bits >> 63) != 0) {
        *out++ = '-';  // printf keeps the sign of a negative value that rounds to zero
    }
    out = std::to_chars(out, last, whole).ptr;
    if (precision > 0) {
        *out++ = '.';
        out += precision;
        writeDigitsBefore(out, decimals, precision);
    }
    return out;
}

}  // namespace printf_numbers

// printf("%.*f", precision, value); %lf is precision 6.
inline char* FormatFixed(char* first, char* last, double value, int precision = 6) {
    if (char* end = printf_numbers::exactFixed(first, last, value, precision)) {
        return end;
    }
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
