#pragma once

#include <sstream>
#include <string>
#include <vector>

// Reading back the tab-separated text files the simulator writes.

// Every line of the file at `path`, without line ends; empty if it cannot be read.
std::vector<std::string> readLines(const std::string& path);

// The fields of one line split at tab characters. A trailing tab adds no
// empty field at the end.
std::vector<std::string> splitTabs(const std::string& line);

// `v` written with the stream's default number format, as the files use.
template <typename T>
std::string text(T v) {
    std::ostringstream os;
    os << v;
    return os.str();
}
