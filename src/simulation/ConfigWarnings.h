#pragma once

#include <set>
#include <string>
#include <utility>

// Doubtful but usable readings of run_params (a truncated number, an unknown
// key) are reported on standard error and the run goes on; in strict mode
// each one is a configuration error instead. One object per reading of a
// configuration: the run (or the command) that reads it owns it and hands it
// to every reader, so two runs in one process share neither the mode nor the
// list of what was already reported.
class ConfigWarnings {
public:
    explicit ConfigWarnings(bool strict = false) : strict_(strict) {}

    bool strict() const { return strict_; }
    // Reports one doubtful reading; raises ConfigError for `keyPath` when
    // strict. The configuration is checked before the world is built and
    // read again while building, so the same key and message are printed
    // only once.
    void report(const std::string& keyPath, const std::string& message);

private:
    bool strict_;
    std::set<std::pair<std::string, std::string>> reported_;
};
