#pragma once

#include <string>

#include <boost/property_tree/ptree.hpp>

// Reads values of run_params. Every failure (missing key, text that does not
// convert) raises ConfigError naming the full key path, so the user can find
// the offending entry. `base` is the path of `tree` from the file's root
// ("" for the root), used only in messages.
class ConfigReader {
public:
    ConfigReader(const boost::property_tree::ptree& tree, const std::string& base = "");

    const boost::property_tree::ptree& child(const std::string& key) const;
    std::string path(const std::string& key) const;

    std::string text(const std::string& key) const;
    // atoi / atof semantics on the key's text: never fail once the key exists.
    int atoiOf(const std::string& key) const;
    double atofOf(const std::string& key) const;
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
};
