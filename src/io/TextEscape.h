#pragma once

#include <string>

// `text` fit for a terminal and for one line of a log: control characters
// (NUL and line breaks included) become \xNN, everything else stays as it is.
std::string escapedText(const std::string& text);
