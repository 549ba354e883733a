#pragma once

#include <string>

// `text` fit for a terminal: control characters (NUL included) become \xNN,
// everything else, line ends included, stays as it is.
std::string escapedText(const std::string& text);
