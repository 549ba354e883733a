#pragma once

#include <string>

// Raised by value by the World's size setters.
class WorldSizeException {
public:
    explicit WorldSizeException(const std::string& message) : message_(message) {}
    const std::string& getMessage() const { return message_; }
    const char* what() const { return message_.c_str(); }

private:
    std::string message_;
};
