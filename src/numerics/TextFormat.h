#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

// Appends numbers to a text buffer exactly as an output stream in the classic
// locale writes them by default: integers in full, reals in the shortest of
// fixed or scientific notation with six significant digits ("%g"). Large
// tables are formatted this way into one string and written with one call;
// going through the stream for every value costs most of the time of writing
// them.
namespace textformat {

// Enough for any int, unsigned or "%g" real with six digits.
constexpr std::size_t NUMBER_CAPACITY = 32;

// Six significant digits, as "%g" prints them.
void appendReal(std::string& out, double value);

template <typename Integer>
inline void appendInteger(std::string& out, Integer value) {
    char digits[NUMBER_CAPACITY];
    const std::to_chars_result r = std::to_chars(digits, digits + NUMBER_CAPACITY, value);
    out.append(digits, static_cast<std::size_t>(r.ptr - digits));
}

inline void appendText(std::string& out, std::string_view text) { out.append(text.data(), text.size()); }

}  // namespace textformat
