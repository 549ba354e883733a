#pragma once

#include <string>

// Doubtful but usable readings of run_params (a truncated number, an unknown
// key) are reported on standard error and the run goes on; in strict mode
// each one is a configuration error instead.
void setStrictConfiguration(bool strict);
bool strictConfiguration();
// Reports one doubtful reading; raises ConfigError for `keyPath` when strict.
// The same key and message are printed only once per process.
void configWarning(const std::string& keyPath, const std::string& message);
// Lets the same warnings be printed again (for a new configuration).
void forgetConfigWarnings();
