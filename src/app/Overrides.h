#pragma once

#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

// One change of the configuration given on the command line or by a sweep:
// a key path with array elements as in the error messages
// (world.life.animals[1].ecosystemSize) or by name
// (world.life.animals[name=Folsomia candida].ecosystemSize), and the value's text.
struct Override {
    std::string key;
    std::string value;
    // The key may be missing and is then added. The optional keys of the
    // configuration (optionalKeys()) are always added when absent.
    bool mayAdd = false;
    // Where the change comes from, as refusals name it.
    std::string origin = "--set";

    std::string text() const { return key + "=" + value; }
};

// Splits "KEY=VALUE"; raises ConfigError (255) without an "=" or a key.
Override parseOverride(const std::string& text);
// Applies the changes in order; a member of an optional object
// (simulation.stopWhen.noAnimalAlive) is added with the object when absent.
// Raises ConfigError (255) naming a key that
// the tree does not hold (with the closest existing key), an element number
// beyond the end of its list (with the list's length), or an element name
// that no element has. A value that starts with "{" or "[" is read as JSON
// and replaces the whole subtree.
void applyOverrides(boost::property_tree::ptree& tree, const std::vector<Override>& overrides);
// The keys a configuration may leave out, which a change adds when absent.
const std::vector<std::string>& optionalKeys();
// The tree as JSON text, as the run_params copy holds it.
std::string configurationText(const boost::property_tree::ptree& tree);
