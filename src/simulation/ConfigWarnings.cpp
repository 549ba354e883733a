#include "simulation/ConfigWarnings.h"

#include <iostream>
#include <set>
#include <utility>

#include "numerics/ConfigError.h"

namespace {
bool strict = false;
// The configuration is checked before the world is built and read again while
// building; a doubtful reading is reported once.
std::set<std::pair<std::string, std::string>> reported;
}  // namespace

void setStrictConfiguration(bool on) { strict = on; }

bool strictConfiguration() { return strict; }

void configWarning(const std::string& keyPath, const std::string& message) {
    if (strict) {
        throw ConfigError(keyPath, "Error in run_params (strict): " + message);
    }
    if (!reported.insert({keyPath, message}).second) {
        return;
    }
    std::cerr << "Warning: " << message << std::endl;
}

void forgetConfigWarnings() { reported.clear(); }
