#pragma once

#include <charconv>
#include <cstddef>
#include <sstream>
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

// Write one number at `p`, which has room for NUMBER_CAPACITY characters, and
// return the end of what they wrote. Reals get six significant digits, as
// "%g" prints them.
char* writeReal(char* p, double value);

template <typename Integer>
inline char* writeInteger(char* p, Integer value) {
    return std::to_chars(p, p + NUMBER_CAPACITY, value).ptr;
}

inline void appendReal(std::string& out, double value) {
    char text[NUMBER_CAPACITY];
    out.append(text, static_cast<std::size_t>(writeReal(text, value) - text));
}

template <typename Integer>
inline void appendInteger(std::string& out, Integer value) {
    char text[NUMBER_CAPACITY];
    out.append(text, static_cast<std::size_t>(writeInteger(text, value) - text));
}

inline void appendText(std::string& out, std::string_view text) { out.append(text.data(), text.size()); }

}  // namespace textformat

// A value as an output stream writes it by default (six significant digits
// for reals), as every message and text file of a run does.
template <typename T>
std::string toText(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

// The key path of element `index` of the array at `array`, for messages.
inline std::string elementPath(const std::string& array, std::size_t index) {
    return array + "[" + std::to_string(index) + "]";
}
