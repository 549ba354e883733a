#pragma once

#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "simulation/ConfigWarnings.h"

// The shape of run_params: which keys each object knows and whether each
// holds a value, an object or a list. Checked before any value is read:
// a duplicated key or a value of the wrong shape is a configuration error;
// an unknown key (or patch type) is a warning that suggests the known key it
// was probably meant to be. Keys starting with "_" are comments and ignored.
void checkConfigurationStructure(const boost::property_tree::ptree& tree, ConfigWarnings& warnings);

// The scalar keys of an animal species element after "huntingMode", in the
// order they are read.
const std::vector<std::string>& animalScalarKeys();

// A key starting with "_" is a comment that run_params may hold anywhere
// an object has keys.
bool isCommentKey(const std::string& key);

// The known word closest to `word` (letter case ignored), or "" when none is
// close enough to be a likely misspelling.
std::string closestKnown(const std::string& word, const std::vector<std::string>& known);
