/*
 * In strict mode each report raises ConfigError; otherwise each distinct key path and message pair
 * is printed once to standard error.
 */
#include "simulation/ConfigWarnings.h"

#include <iostream>

#include "numerics/ConfigError.h"

void ConfigWarnings::report(const std::string& keyPath, const std::string& message) {
    if (strict_) {
        throw ConfigError(keyPath, "Error in run_params (strict): " + message);
    }
    if (!reported_.insert({keyPath, message}).second) {
        return;
    }
    std::cerr << "Warning: " << message << std::endl;
}
