#include "simulation/ConfigReader.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "numerics/ConfigError.h"

using boost::property_tree::ptree;

ConfigReader::ConfigReader(const ptree& tree, const std::string& base) : tree_(tree), base_(base) {}

std::string ConfigReader::path(const std::string& key) const {
    if (base_.empty()) {
        return key;
    }
    return base_ + "." + key;
}

const ptree& ConfigReader::child(const std::string& key) const {
    auto found = tree_.get_child_optional(key);
    if (!found) {
        throw ConfigError(path(key), "Error in run_params: missing key \"" + path(key) + "\"");
    }
    return *found;
}

bool ConfigReader::has(const std::string& key) const { return static_cast<bool>(tree_.get_child_optional(key)); }

std::string ConfigReader::text(const std::string& key) const { return child(key).data(); }

int ConfigReader::atoiOf(const std::string& key) const { return std::atoi(text(key).c_str()); }

double ConfigReader::atofOf(const std::string& key) const { return std::atof(text(key).c_str()); }

void ConfigReader::badValue(const std::string& key, const std::string& type) const {
    throw ConfigError(path(key), "Error in run_params: the value \"" + text(key) + "\" of \"" + path(key) +
                                     "\" is not " + type);
}

namespace {
bool isBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// A real number in decimal notation that fits its type: strtod would also
// take "nan", "inf", hexadecimal forms and overflow to infinity.
bool isPlainReal(const std::string& s, double v) {
    return std::isfinite(v) && s.find_first_of("xX") == std::string::npos;
}
}  // namespace

unsigned int ConfigReader::uintOf(const std::string& key) const {
    std::string s = text(key);
    // Only plain digits: a sign or a fraction would silently wrap or truncate.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) {
        badValue(key, "an unsigned integer");
    }
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
    if (errno != 0 || v > std::numeric_limits<unsigned int>::max()) {
        badValue(key, "an unsigned integer");
    }
    return static_cast<unsigned int>(v);
}

int ConfigReader::intOf(const std::string& key) const {
    std::string s = text(key);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (s.empty() || isBlank(s) || *end != '\0' || errno != 0 || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max() || std::isspace(static_cast<unsigned char>(s[0]))) {
        badValue(key, "an integer");
    }
    return static_cast<int>(v);
}

double ConfigReader::doubleOf(const std::string& key) const {
    std::string s = text(key);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(s[0])) || !isPlainReal(s, v)) {
        badValue(key, "a number");
    }
    return v;
}

float ConfigReader::floatOf(const std::string& key) const {
    std::string s = text(key);
    char* end = nullptr;
    float v = std::strtof(s.c_str(), &end);
    if (s.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(s[0])) || !isPlainReal(s, v)) {
        badValue(key, "a number");
    }
    return v;
}

bool ConfigReader::boolOf(const std::string& key) const {
    std::string s = text(key);
    if (s == "true" || s == "1") {
        return true;
    }
    if (s == "false" || s == "0") {
        return false;
    }
    badValue(key, "true or false");
}
