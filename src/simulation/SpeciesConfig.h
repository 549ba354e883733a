#pragma once

#include <string>
#include <utility>
#include <vector>

#include "simulation/ConfigReader.h"

// The values of one species element of run_params, read and checked without
// building the species (which would draw random numbers and take an ID).

struct FungusSpeciesConfig {
    std::string name;  // as written
    double sporeMass = 0, minHR = 0, maxHR = 0, zeroFungi = 0, maxRScale = 0;
    double activationEnergy = 0, normalizationB = 0;
};

// `known` holds the trimmed names of the fungus species read before.
FungusSpeciesConfig readFungusSpeciesConfig(const ConfigReader& el, const std::vector<std::string>& known);

struct AnimalSpeciesConfig {
    std::string name;     // as written
    std::string trimmed;  // as the species keeps it
    unsigned int numberOfLoci = 0, numberOfAlleles = 0, numberOfTraits = 0, traitsPerModule = 0;
    double restrict = 0;
    unsigned int huntingMode = 0;
    // Members of minTraitsRanges, maxTraitsRanges, minTraitLimits and
    // maxTraitLimits, in document order (comments left out).
    std::vector<std::pair<std::string, double>> traitObjects[4];
    int numberOfInstars = 0, maxReproductionEvents = 0;
    // The scalar keys of animalScalarKeys() in order; the two integers above
    // are stored here too, as doubles.
    std::vector<double> scalars;
    double scalar(const std::string& key) const;
    // Initial density of each instar, before scaling.
    std::vector<double> densities;
};

extern const char* const kTraitObjectKeys[4];

// Bounds of genetics.NumberOfAlleles (an allele's number takes two bytes of a
// genome) and of numberOfInstars.
constexpr unsigned int kMaxAlleles = 65536;
constexpr int kMaxInstars = 1000;

// `known` holds the trimmed names of the animal species read before.
AnimalSpeciesConfig readAnimalSpeciesConfig(const ConfigReader& el, const std::vector<std::string>& known);

// Density of one instar (counted from 1) from the species' allometry; the
// same formula the species uses for its initial population.
double densityOfInstar(const AnimalSpeciesConfig& c, int instar);

// Checks a text that becomes one file-name component or one field of a
// tab-separated table: not empty, no "/", no control character, at most
// kMaxNameBytes bytes.
constexpr std::size_t kMaxNameBytes = 200;
void checkNameComponent(const std::string& text, const std::string& keyPath);
