/*
 * Keeps an animal species' per-trait range tables, its diet, predation counters, initial
 * population per instar, genetic correlation range and checkpoint state. Traits are addressed by
 * name through a fixed table whose positions are the trait indices. Ranges and limits are set by
 * name, and computeRestrictedTraits then narrows each range toward its middle. Adding animal prey
 * fills both a pointer list and an ID-indexed row, and grows the world's diet revision. saveState
 * and loadState share one fixed field order, and loading checks everything it read before it
 * changes the species.
 */
#include "species/AnimalSpecies.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "genetics/ChromosomesGenerator.h"
#include "numerics/BinaryRecord.h"
#include "numerics/ConfigError.h"
#include "organisms/AnimalModel.h"

namespace {
// Position in this list is the trait index, so the order must match TraitIndex: "speed" sits at 6,
// which is SPEED.
const std::vector<std::string> kTraitNames = {"energy_tank", "growth",  "pheno",  "body_size", "assim",
                                              "voracity",    "speed",   "search_area", "met_rate", "vorQ10",
                                              "spdQ10",      "srchQ10", "actE_met"};
}


const std::vector<std::string>& AnimalSpecies::traitNames() { return kTraitNames; }

bool AnimalSpecies::isTraitName(const std::string& name) {
    return std::find(kTraitNames.begin(), kTraitNames.end(), name) != kTraitNames.end();
}

// RHO_RANGE starts at nLoci, the value setCorrelationCoeficientRHO gives for a correlation of 0.
AnimalSpecies::AnimalSpecies(const std::string& name, unsigned int nTraits, unsigned int nLoci, unsigned int nAlleles,
                             double restrict, unsigned int perModule, RandomGenerators& random)
    : Species(name), extinguished(false), defaultHuntingMode(DOES_NOT_HUNT), restrictValue(restrict),
      numberOfTraits(nTraits), numberOfLoci(nLoci), numberOfAlleles(nAlleles), traitsPerModule(perModule), RHO(0.0),
      RHO_RANGE(static_cast<int>(nLoci)) {
    // Every per-trait table covers at least the named traits, so lookups by
    // name never fall outside it.
    std::size_t n = std::max<std::size_t>(numberOfTraits, NUMBER_OF_NAMED_TRAITS);
    minTraitsRanges.assign(n, 0.0);
    maxTraitsRanges.assign(n, 0.0);
    minRestrictedTraits.assign(n, 0.0);
    maxRestrictedTraits.assign(n, 0.0);
    minTraitLimits.assign(n, 0.0);
    maxTraitLimits.assign(n, 0.0);
    // Observed minima start at the largest double, so the first observation replaces them.
    minObservedTraits.assign(n, std::numeric_limits<double>::max());
    maxObservedTraits.assign(n, std::numeric_limits<double>::min());
    // Built here from the shared random source, so its loci depend on the random state at
    // construction; loadState compares them.
    chromosomesGenerator.reset(new ChromosomesGenerator(numberOfTraits, numberOfLoci, numberOfAlleles, random));
}

AnimalSpecies::~AnimalSpecies() {}

unsigned int AnimalSpecies::traitIndexOf(const std::string& name) const {
    // Linear search over the 13 names; the position found indexes every per-trait table.
    auto it = std::find(kTraitNames.begin(), kTraitNames.end(), name);
    if (it == kTraitNames.end()) {
        throw ConfigError("", "Error, unknown trait name \"" + name + "\" in animal species " + scientificName +
                                  " ... EXITING");
    }
    return static_cast<unsigned int>(it - kTraitNames.begin());
}

void AnimalSpecies::addTraitMin(const std::string& name, double value) {
    unsigned int i = traitIndexOf(name);
    minTraitsRanges[i] = value;
    // Setting a range end resets the matching observed extreme: the minimum back to the largest
    // double, the maximum (below) to 0.0.
    minObservedTraits[i] = std::numeric_limits<double>::max();
}

void AnimalSpecies::addTraitMax(const std::string& name, double value) {
    unsigned int i = traitIndexOf(name);
    maxTraitsRanges[i] = value;
    maxObservedTraits[i] = 0.0;
}

void AnimalSpecies::addTraitMinLimit(const std::string& name, double value) { minTraitLimits[traitIndexOf(name)] = value; }

void AnimalSpecies::addTraitMaxLimit(const std::string& name, double value) { maxTraitLimits[traitIndexOf(name)] = value; }

void AnimalSpecies::addTrait(const std::string& name, double min, double max, double minLimit, double maxLimit) {
    // Limits are set before ranges; an unknown name throws at the first lookup, before any table
    // changes.
    addTraitMinLimit(name, minLimit);
    addTraitMaxLimit(name, maxLimit);
    addTraitMin(name, min);
    addTraitMax(name, max);
}

// Only the first numberOfTraits indices are narrowed, each end moving in by half the width times
// restrictValue: range 0..10 with restrictValue 0.2 becomes 1..9, and 1 collapses both ends to 5.
// Call it after the ranges are set; later range changes don't update it.
void AnimalSpecies::computeRestrictedTraits() {
    for (unsigned int i = 0; i < numberOfTraits; ++i) {
        double w = maxTraitsRanges[i] - minTraitsRanges[i];
        minRestrictedTraits[i] = minTraitsRanges[i] + w * 0.5 * restrictValue;
        maxRestrictedTraits[i] = maxTraitsRanges[i] - w * 0.5 * restrictValue;
    }
}

namespace {
template <typename T>
void addOnce(std::vector<T*>& list, T* s, const char* kind) {
    // Duplicates are found by pointer identity.
    if (std::find(list.begin(), list.end(), s) != list.end()) {
        throw ConfigError("", std::string("Trying to add an edible ") + kind +
                                  " species twice, please contact developers.");
    }
    list.push_back(s);
}
}  // namespace

void AnimalSpecies::addEdibleFungusSpecies(FungusSpecies* s) { addOnce(edibleFungusSpecies, s, "fungus"); }
void AnimalSpecies::addEdibleAnimalSpecies(AnimalSpecies* s) {
    addOnce(edibleAnimalSpecies, s, "animal");
    // The row grows with zeros to cover the prey's ID, so a row of size 2 given prey ID 5 becomes
    // size 6 with only entry 5 set. A duplicate prey throws in addOnce before the row or revision
    // changes.
    if (s->getID() >= edibleAnimalById.size()) {
        edibleAnimalById.resize(s->getID() + 1, 0);
    }
    edibleAnimalById[s->getID()] = 1;
    if (dietRevision != nullptr) {
        ++*dietRevision;
    }
}
void AnimalSpecies::addEdiblePlantSpecies(PlantSpecies* s) { addOnce(ediblePlantSpecies, s, "plant"); }

bool AnimalSpecies::canEatFungusSpecies(const FungusSpecies* s) const {
    return std::find(edibleFungusSpecies.begin(), edibleFungusSpecies.end(), s) != edibleFungusSpecies.end();
}

bool AnimalSpecies::canEatPlantSpecies(const PlantSpecies* s) const {
    return std::find(ediblePlantSpecies.begin(), ediblePlantSpecies.end(), s) != ediblePlantSpecies.end();
}

void AnimalSpecies::setInitialPredationEventsOnOtherSpecies() {
    // Appends one zero per species counted so far, and loadState demands this size; a second call
    // would lengthen the vector.
    for (unsigned int i = 0; i < Species::speciesCounter; ++i) {
        predationEventsOnOtherSpecies.push_back(0);
    }
}

void AnimalSpecies::setInitialPopulation() {
    // Entry 0 holds instar 1.
    for (int k = 1; k <= numberOfInstars; ++k) {
        initialPopulation.push_back(calculateDensityPerInstar(k));
    }
}

double AnimalSpecies::calculateDensityPerInstar(int instar) const {
    return densityPerInstar(forDensitiesEggSize, forControlingDryBodyMass, A, B, forDensitiesGrowth, instar);
}

double AnimalSpecies::densityPerInstar(double eggSize, double dryBodyMass, double a, double b, double growth,
                                       int instar) {
    double m = eggSize;
    // Each step converts mass to length by inverting a·len^b / dryBodyMass, scales the length by
    // growth and converts back, which multiplies the mass by growth^b: with b = 3 and growth 1.2
    // each instar is 1.728 times the last. Instar 1 keeps the egg size.
    for (int i = 0; i < instar - 1; ++i) {
        double len = std::pow(dryBodyMass * m / a, 1.0 / b);
        m = a * std::pow(len * growth, b) / dryBodyMass;
    }
    return animalmodel::DENSITY_COEFFICIENT * std::pow(animalmodel::WET_FACTOR * m, animalmodel::DENSITY_EXPONENT);
}

double AnimalSpecies::getTotalInitialPopulation() const {
    double total = 0.0;
    for (double v : initialPopulation) {
        total += v;
    }
    return total;
}

void AnimalSpecies::scaleInitialPopulation(int total) {
    for (int i = 0; i < numberOfInstars; ++i) {
        // Turns entries into shares of total scaled to ecosystemSize: entries 3 and 1 with total 4
        // and size 100 become 75 and 25.
        initialPopulation[i] = initialPopulation[i] / total * ecosystemSize;
    }
}

void AnimalSpecies::setCorrelationCoeficientRHO(double rho) {
    RHO = rho;
    // With 30 loci, rho 0.5 gives 15 and rho -1 gives 0; the sign of rho does not matter.
    RHO_RANGE = static_cast<int>(std::round((1.0 - std::fabs(RHO)) * numberOfLoci));
}

void AnimalSpecies::saveState(BinaryWriter& out) const {
    // loadState reads the fields in exactly this order, so any change here must be mirrored there.
    out.put<std::uint32_t>(ID);
    out.putString(scientificName);
    out.put<std::uint8_t>(extinguished ? 1 : 0);
    out.putVector(predationEventsOnOtherSpecies);
    out.putVector(minObservedTraits);
    out.putVector(maxObservedTraits);
    const ChromosomesGenerator& g = *chromosomesGenerator;
    out.put<std::int32_t>(g.getCrossoverPoint());
    out.putVector(g.getShuffledSlots());
    out.put<std::uint64_t>(g.getLoci().size());
    for (const Locus& locus : g.getLoci()) {
        out.putVector(locus.getAlleles());
    }
}

void AnimalSpecies::loadState(BinaryReader& in) {
    // When the ID differs the name is not read, and the throw leaves the reader mid-record.
    if (in.get<std::uint32_t>() != ID || in.getString() != scientificName) {
        throw StateMismatch("holds other animal species");
    }
    const std::uint8_t extinct = in.get<std::uint8_t>();
    std::vector<int> events = in.getVector<int>();
    std::vector<double> minObserved = in.getVector<double>();
    std::vector<double> maxObserved = in.getVector<double>();
    if (events.size() != predationEventsOnOtherSpecies.size() || minObserved.size() != minObservedTraits.size() ||
        maxObserved.size() != maxObservedTraits.size()) {
        throw StateMismatch("holds species counters of another size");
    }
    bool possible = extinct <= 1;
    for (int n : events) {
        possible = possible && n >= 0;
    }
    // No trait is ever nan, so neither end of the range seen is.
    for (std::size_t i = 0; i < minObserved.size(); ++i) {
        possible = possible && !std::isnan(minObserved[i]) && !std::isnan(maxObserved[i]);
    }
    if (!possible) {
        throw StateMismatch("holds counters of " + scientificName + " that no run can give it");
    }
    const ChromosomesGenerator& g = *chromosomesGenerator;
    const std::int32_t crossoverPoint = in.get<std::int32_t>();
    const std::vector<int> slots = in.getVector<int>();
    // The loci are rebuilt from the configuration and seed, so a matching checkpoint must hold
    // identical generator state; alleles are compared exactly.
    bool same = crossoverPoint == g.getCrossoverPoint() && slots == g.getShuffledSlots();
    const std::uint64_t loci = in.count(8);
    same = same && loci == g.getLoci().size();
    for (std::uint64_t l = 0; l < loci; ++l) {
        const std::vector<double> alleles = in.getVector<double>();
        same = same && alleles == g.getLoci()[l].getAlleles();
    }
    if (!same) {
        throw StateMismatch("was written with other genetic loci for " + scientificName +
                            " (the random seed or the configuration differs)");
    }
    // Members change only after every check has passed, so a load that throws leaves the species
    // as it was.
    extinguished = extinct != 0;
    predationEventsOnOtherSpecies = std::move(events);
    minObservedTraits = std::move(minObserved);
    maxObservedTraits = std::move(maxObserved);
}
