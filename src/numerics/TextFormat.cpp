#include "numerics/TextFormat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace textformat {

namespace {
constexpr int SIGNIFICANT = 6;
constexpr std::uint32_t LOWEST = 100000;   // 10^(SIGNIFICANT - 1)
constexpr std::uint32_t BEYOND = 1000000;  // 10^SIGNIFICANT

char* writeWithPrecision(char* p, double value) {
    return std::to_chars(p, p + NUMBER_CAPACITY, value, std::chars_format::general, SIGNIFICANT).ptr;
}

using Wide = unsigned __int128;

constexpr int MAX_SCALE = 22;  // 10^22 * 2^53 < 2^128

struct PowersOfTen {
    Wide value[MAX_SCALE + 1];
    constexpr PowersOfTen() : value() {
        Wide p = 1;
        for (int i = 0; i <= MAX_SCALE; ++i) {
            value[i] = p;
            p *= 10;
        }
    }
};
constexpr PowersOfTen POWERS;

// value = mantissa * 2^-shift exactly; value * 10^k rounded half to even, as
// printf rounds. False when it does not fit the arithmetic.
bool roundedScaled(std::uint64_t mantissa, int shift, int k, std::uint64_t& rounded) {
    if (k < 0 || k > MAX_SCALE || shift < 1 || shift > 127) {
        return false;
    }
    const Wide scaled = static_cast<Wide>(mantissa) * POWERS.value[k];
    Wide q = scaled >> shift;
    const Wide rest = scaled - (q << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) {
        ++q;
    }
    rounded = static_cast<std::uint64_t>(q);
    return true;
}
}  // namespace

// Six significant digits rounded exactly in integer arithmetic: the value is
// an integer mantissa times a power of two, so scaling it by a power of ten is
// exact in 128 bits for every value a table holds. Values out of that range
// (below about 1e-17 or from 1e6 up, zero, subnormals, infinities, nan) go
// through the library's formatting with a precision, several times slower.
char* writeReal(char* p, double value) {
    if (value == 0) {
        // Common in the tables; "%g" keeps the sign of a negative zero.
        if (std::signbit(value)) {
            *p++ = '-';
        }
        *p++ = '0';
        return p;
    }
    if (!std::isnormal(value)) {
        return writeWithPrecision(p, value);
    }
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t mantissa = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int shift = 1075 - biased;  // |value| = mantissa * 2^-shift

    // |value| lies in [2^b, 2^(b+1)), so its decimal exponent is floor(b log10 2)
    // or one more; (b * 78913) >> 18 is that floor for the exponents of doubles.
    // Were it ever one off, the checks below fall back to the slow way.
    const int b = biased - 1023;
    int exponent = (b * 78913) >> 18;
    std::uint64_t rounded = 0;
    if (!roundedScaled(mantissa, shift, SIGNIFICANT - 1 - exponent, rounded)) {
        return writeWithPrecision(p, value);
    }
    if (rounded >= BEYOND) {
        ++exponent;
        if (!roundedScaled(mantissa, shift, SIGNIFICANT - 1 - exponent, rounded)) {
            return writeWithPrecision(p, value);
        }
    }
    if (rounded < LOWEST || rounded >= BEYOND) {
        if (rounded == BEYOND) {
            rounded = LOWEST;
            ++exponent;
        } else {
            return writeWithPrecision(p, value);
        }
    }
    auto digits = static_cast<std::uint32_t>(rounded);

    char text[SIGNIFICANT];
    for (int i = SIGNIFICANT - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int count = SIGNIFICANT;
    while (count > 1 && text[count - 1] == '0') {
        --count;
    }

    char* q = p;
    if (value < 0) {
        *q++ = '-';
    }
    if (exponent < -4 || exponent >= SIGNIFICANT) {
        *q++ = text[0];
        if (count > 1) {
            *q++ = '.';
            for (int i = 1; i < count; ++i) {
                *q++ = text[i];
            }
        }
        *q++ = 'e';
        *q++ = exponent < 0 ? '-' : '+';
        const int e = exponent < 0 ? -exponent : exponent;
        if (e >= 100) {
            *q++ = static_cast<char>('0' + e / 100);
        }
        *q++ = static_cast<char>('0' + e / 10 % 10);
        *q++ = static_cast<char>('0' + e % 10);
    } else if (exponent >= 0) {
        for (int i = 0; i <= exponent; ++i) {
            *q++ = i < count ? text[i] : '0';
        }
        if (count > exponent + 1) {
            *q++ = '.';
            for (int i = exponent + 1; i < count; ++i) {
                *q++ = text[i];
            }
        }
    } else {
        *q++ = '0';
        *q++ = '.';
        for (int i = -1; i > exponent; --i) {
            *q++ = '0';
        }
        for (int i = 0; i < count; ++i) {
            *q++ = text[i];
        }
    }
    return q;
}

}  // namespace textformat
