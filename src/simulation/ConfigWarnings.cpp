#include "simulation/ConfigWarnings.h"

#include <iostream>

#include "numerics/ConfigError.h"

namespace {
bool strict = false;
}

void setStrictConfiguration(bool on) { strict = on; }

bool strictConfiguration() { return strict; }

void configWarning(const std::string& keyPath, const std::string& message) {
    if (strict) {
        throw ConfigError(keyPath, "Error in run_params (strict): " + message);
    }
    std::cerr << "Warning: " << message << std::endl;
}
