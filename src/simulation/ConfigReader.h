#pragma once

#include <memory>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "simulation/ConfigWarnings.h"

// Reads values of run_params. Every failure (missing key, text that does not
// convert) raises ConfigError naming the full key path, so the user can find
// the offending entry. `base` is the path of `tree` from the file's root
// ("" for the root), used only in messages.
class ConfigReader {
public:
    // A reader of a run's configuration: doubtful readings go to the run's
    // `warnings` (strict or not, each printed once).
    ConfigReader(const boost::property_tree::ptree& tree, ConfigWarnings& warnings, const std::string& base = "");
    // A reader outside a run's reading (a stored configuration, values read
    // only strictly): its doubtful readings go to warnings of its own, lenient.
    explicit ConfigReader(const boost::property_tree::ptree& tree, const std::string& base = "");
    // A reader of a part of the same configuration, with the same warnings.
    ConfigReader part(const boost::property_tree::ptree& subtree, const std::string& base) const {
        return ConfigReader(subtree, *warnings_, base);
    }
    ConfigWarnings& warnings() const { return *warnings_; }

    const boost::property_tree::ptree& child(const std::string& key) const;
    std::string path(const std::string& key) const;

    std::string text(const std::string& key) const;
    // atoi / atof semantics on the key's text, kept so that stored
    // configurations give the same values. A text that is not wholly a number
    // of that kind is reported as a warning naming the value used; a value
    // that is not finite (nan, inf, overflow) is a configuration error.
    int atoiOf(const std::string& key) const;
    double atofOf(const std::string& key) const;
    // atofOf for a value kept as float: beyond the float range is an error.
    double atofForFloat(const std::string& key) const;
    // Text compared with "true"; any text other than true or false is
    // reported and reads false.
    bool trueTextOf(const std::string& key) const;
    // Strict typed reads: the whole text must convert.
    unsigned int uintOf(const std::string& key) const;
    int intOf(const std::string& key) const;
    float floatOf(const std::string& key) const;
    double doubleOf(const std::string& key) const;
    bool boolOf(const std::string& key) const;
    bool has(const std::string& key) const;

    const boost::property_tree::ptree& tree() const { return tree_; }
    const std::string& base() const { return base_; }

private:
    [[noreturn]] void badValue(const std::string& key, const std::string& type) const;

    const boost::property_tree::ptree& tree_;
    std::string base_;
    std::shared_ptr<ConfigWarnings> own_;  // only for a reader without a run's
    ConfigWarnings* warnings_;
};

// atoi / atof of a text with the same checks as ConfigReader::atoiOf/atofOf;
// `keyPath` names the value in messages.
int lenientInteger(const std::string& text, const std::string& keyPath, ConfigWarnings& warnings);
double lenientReal(const std::string& text, const std::string& keyPath, ConfigWarnings& warnings);

// Deepest nesting of lists and objects accepted in run_params; the reader
// recurses once per level.
constexpr int kMaxConfigurationNesting = 256;

// A configuration is a regular file of at most this many bytes; a FIFO, a
// device or anything larger is refused at once (exit 255).
constexpr std::size_t CONFIGURATION_SIZE_LIMIT = 64u << 20;
// The bytes of the configuration file at `path`, refused as above.
std::string readConfigurationText(const std::string& path);
// Parses the JSON configuration file at `path`. A missing, unreadable or
// malformed file, a directory, a special or oversized file, or nesting deeper
// than kMaxConfigurationNesting raise ConfigError (exit 255) naming the file.
boost::property_tree::ptree readConfigurationFile(const std::string& path);
// The same checks for JSON text already in memory; `name` is used in messages.
boost::property_tree::ptree parseConfigurationText(const std::string& text, const std::string& name);
