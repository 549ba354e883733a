/*
 * Compares textformat's append functions with what a default std::ostringstream writes for the
 * same value, so text built by appending stays identical to streamed text. Reals are tested on
 * hand-picked edge cases, including signed zeros, infinities, NaNs, subnormals and values where
 * rounding to six significant digits changes the notation, and on 400,000 rounds of pseudo-random
 * bit patterns and scaled values. Integers are tested at the ends of the 32-bit ranges, along with
 * a check that several appends chain onto one string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "numerics/TextFormat.h"

namespace {
// The reference text: a fresh stream uses the default precision of 6 significant digits and the
// default choice between fixed and exponent notation.
std::string streamed(double value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

// appendReal adds to the end of the string, so starting from an empty string gives just the
// value's text.
std::string appended(double value) {
    std::string out;
    textformat::appendReal(out, value);
    return out;
}
}  // namespace

// The buffer must hold the very text the stream writes, or every table of a
// run changes.
TEST(TextFormat, RealsMatchTheStreamOnEdgeCases) {
    const double inf = std::numeric_limits<double>::infinity();
    // Many values sit just either side of a point where rounding to six significant digits carries
    // into a new power of ten, such as 999999.5 and 9.9999949999, where the rounding and the
    // choice of notation interact.
    const std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 2.0, 100000.0, 999999.0, 999999.5, 1000000.0, 1234567.0,
                                        0.0001, 0.00001, 1e-05, 0.000123456789, 1.5e-7, 123456.5, 0.1 + 0.2,
                                        3.14159265358979, -2.5e-300, 1e300, 1e-320, 0.9499999999999997,
                                        std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                        std::numeric_limits<double>::denorm_min(), inf, -inf,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        -std::numeric_limits<double>::quiet_NaN(), 2147483647.0, -2147483648.0, 0.5,
                                        9.9999949999, 9.99999500001, 0.000099999951, 123456.5, 123457.5, 999999.5,
                                        9999995.0, 0.0000999999, 0.00009999995, 0.0001, 1.000005, 1.0000050000000001,
                                        2.5, 0.125, 1e-4, 9.99999e-5, 1e6, 1e16, 123456789012.0, 5e-324, 1.7e308,
                                        0.30000000000000004, 100.0, 1e5, 99999.95, 99999.85, 0.00012345650000000001};
    for (double v : values) {
        EXPECT_EQ(appended(v), streamed(v)) << "value bits differ for " << streamed(v);
    }
}

TEST(TextFormat, RealsMatchTheStreamOnRandomBitPatternsAndRatios) {
    // The fixed seed makes the 400,000 rounds the same on every run.
    std::mt19937_64 draw(12345);
    for (int i = 0; i < 400000; ++i) {
        const std::uint64_t bits = draw();
        double v;
        // Copying the raw 64 bits into a double reaches NaN payloads, infinities and subnormals as
        // well as ordinary values.
        std::memcpy(&v, &bits, sizeof v);
        ASSERT_EQ(appended(v), streamed(v));
        // Values of the size the tables hold, where rounding at the sixth digit matters.
        const double scaled = std::ldexp(static_cast<double>(bits >> 11), -53) * std::pow(10.0, static_cast<int>(bits % 12) - 6);
        // scaled takes the top 53 bits as a fraction in [0, 1) and multiplies it by 10 to a power
        // from -6 to 5, chosen by bits % 12.
        ASSERT_EQ(appended(scaled), streamed(scaled));
        // Passing a float through the double overload covers values that carry only 24 significant
        // bits.
        const float f = static_cast<float>(scaled);
        ASSERT_EQ(appended(f), streamed(f));
        // Seven-digit halfway points and their neighbours, where rounding the
        // shortest digits could go the other way.
        const double half = (static_cast<double>(bits % 9000000 + 1000000) * 10 + 5) *
                            std::pow(10.0, static_cast<int>(bits % 30) - 20);
        // half is an eight-digit integer ending in 5, from 10000005 to 99999995, scaled by 10 to a
        // power from -20 to 9; the nextafter calls also test the doubles just below and just above
        // it.
        ASSERT_EQ(appended(half), streamed(half));
        ASSERT_EQ(appended(std::nextafter(half, 0.0)), streamed(std::nextafter(half, 0.0)));
        ASSERT_EQ(appended(std::nextafter(half, 1e300)), streamed(std::nextafter(half, 1e300)));
        // whole covers the integers below 10^8; those of seven or more digits stream in exponent
        // notation at precision 6.
        const double whole = static_cast<double>(bits % 100000000);
        ASSERT_EQ(appended(whole), streamed(whole));
    }
}

TEST(TextFormat, IntegersMatchTheStream) {
    // The ends of the 32-bit signed and unsigned ranges, held as long long so both sides stream
    // them the same way.
    for (long long v : {0LL, -1LL, 7LL, -2147483648LL, 2147483647LL, 4294967295LL}) {
        std::string out;
        textformat::appendInteger(out, v);
        std::ostringstream os;
        os << v;
        EXPECT_EQ(out, os.str());
    }
    // Starting from "a" checks that every append adds to the end without clearing, and that an
    // unsigned value and a tab pass through unchanged.
    std::string out = "a";
    textformat::appendInteger(out, 42u);
    textformat::appendText(out, "\t");
    textformat::appendReal(out, 0.25);
    EXPECT_EQ(out, "a42\t0.25");
}
