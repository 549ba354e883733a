#pragma once

#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

// One change of the configuration given on the command line or by a sweep:
// a key path with array indices as in the error messages
// (world.life.animals[1].ecosystemSize) and the value's text.
struct Override {
    std::string key;
    std::string value;
    // The key may be missing and is then added (simulation.randomSeed is
    // optional); otherwise a missing key is an error.
    bool mayAdd = false;

    std::string text() const { return key + "=" + value; }
};

// Splits "KEY=VALUE"; raises ConfigError (255) without an "=" or a key.
Override parseOverride(const std::string& text);
// Applies the changes in order; raises ConfigError naming a key that the
// tree does not hold. A value that starts with "{" or "[" is read as JSON
// and replaces the whole subtree.
void applyOverrides(boost::property_tree::ptree& tree, const std::vector<Override>& overrides);
// The tree as JSON text, as the run_params copy holds it.
std::string configurationText(const boost::property_tree::ptree& tree);
