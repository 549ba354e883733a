#pragma once

#include <sstream>
#include <string>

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
