/*
 * Stores each species' name with surrounding whitespace trimmed, and gives each new species the
 * shared counter's current value as its ID.
 */
#include "species/Species.h"

#include <locale>

#include <boost/algorithm/string/trim.hpp>

unsigned int Species::speciesCounter = 0;

Species::Species(const std::string& name) : scientificName(boost::algorithm::trim_copy(name, std::locale())), ID(speciesCounter) {
    ++speciesCounter;
}

void Species::modifyScientificName(const std::string& name) {
    scientificName = boost::algorithm::trim_copy(name, std::locale());
}
