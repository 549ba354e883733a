#pragma once

#include <stdexcept>
#include <string>

// A rejected configuration value. Raised where a value is read or checked,
// caught once by the program entry, which prints the message on standard
// error and ends the run with the carried exit status.
class ConfigError : public std::runtime_error {
public:
    ConfigError(const std::string& keyPath, const std::string& message, int exitStatus = 255)
        : std::runtime_error(message), keyPath_(keyPath), message_(message), exitStatus_(exitStatus) {}

    const std::string& keyPath() const { return keyPath_; }
    // The whole message, even where a key or value holds a NUL (what() stops there).
    const std::string& message() const { return message_; }
    int exitStatus() const { return exitStatus_; }

private:
    std::string keyPath_;
    std::string message_;
    int exitStatus_;
};
