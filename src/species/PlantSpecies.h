#pragma once

#include "species/Species.h"

// The plant side of a diet; no run creates one.
class PlantSpecies : public Species {
public:
    explicit PlantSpecies(const std::string& name) : Species(name) {}
    virtual ~PlantSpecies() {}
};
