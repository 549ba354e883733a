#pragma once

#include <string>

// Base of every species. IDs come from one counter shared by all kinds of
// species, in order of construction; they index the predation counters.
class Species {
public:
    explicit Species(const std::string& scientificName);
    virtual ~Species() {}

    const std::string& getScientificName() const { return scientificName; }
    unsigned int getID() const { return ID; }
    void modifyScientificName(const std::string& name);

    static unsigned int speciesCounter;

protected:
    std::string scientificName;
    unsigned int ID;
};
