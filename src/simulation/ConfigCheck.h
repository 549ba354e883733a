#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "simulation/ConfigWarnings.h"

// What a configuration would run, found without building the world or
// touching any file.
struct ConfigSummary {
    unsigned int width = 0, length = 0, depth = 0;
    float cellSize = 0;
    unsigned int runDays = 0;
    bool hasSeed = false;
    unsigned int seed = 0;
    std::string outputDirectory;
    std::vector<std::string> fungusSpecies;
    struct Animals {
        std::string name;
        unsigned long long initialNumber = 0;
    };
    std::vector<Animals> animalSpecies;
    // Estimated peak memory of the grid, fungi and initial animals.
    std::size_t estimatedBytes = 0;
};

// Reads and checks the whole configuration; raises ConfigError on the first
// rejected value and reports doubtful readings through `warnings`. It
// neither allocates the grid nor touches any file, and draws no random number.
ConfigSummary checkConfiguration(const boost::property_tree::ptree& tree, ConfigWarnings& warnings);

// Memory of the objects a world starts with, measured on this build; the
// estimate compares their sum with the machine's physical memory.
std::size_t bytesPerCell();
std::size_t bytesPerFungus();
std::size_t bytesPerAnimal(unsigned int numberOfTraits, unsigned int numberOfLoci, unsigned int numberOfAlleles);
// A species' allele tables and recombination pattern.
double bytesOfSpeciesGenetics(unsigned int numberOfTraits, unsigned int numberOfLoci, unsigned int numberOfAlleles);
// Physical memory of the machine in bytes (0 when unknown).
std::size_t physicalMemoryBytes();
