#include "organisms/Fungus.h"

#include "numerics/BinaryRecord.h"
#include "species/FungusSpecies.h"
#include "terrain/TerrainCell.h"

Fungus::Fungus(FungusSpecies* s, float b) : cell(nullptr), biomass(b), species(s), externalContributions(0.0f) {}

void Fungus::processExternalContributions() {
    if (externalContributions > 0) {
        float cap = cell->getWeightedMaximumFungiCapacity();
        float sum = biomass + externalContributions;
        biomass = sum < cap ? sum : cap;
        externalContributions = 0.0f;
    }
}

float Fungus::grow() {
    const double water = cell->getWater();
    if (!(biomass > 0 && species->getMinHR() <= water && water <= species->getMaxHR())) {
        return 0.0f;
    }
    const float total = cell->getTotalFungusBiomass();
    const float maxK = cell->getMaxK();
    const float r = static_cast<float>(species->getRateOfGrowth(biomass, cell->getTemperature(), water, maxK));
    const float growth = (1.0f - biomass / maxK) * (biomass * r);
    const float cap = cell->getWeightedMaximumFungiCapacity();
    float excess = 0.0f;
    if (static_cast<double>(growth) + total > static_cast<double>(cap)) {
        excess = static_cast<float>(static_cast<double>(growth) + total - cap);
        // A cell already above its cap (after patches or a chemostat reset)
        // cannot shed more than this fungus holds: it ends at 0 at worst, and
        // only what it actually gave up spreads to the neighbours.
        const float available = biomass + growth;
        if (excess > available) {
            excess = available > 0 ? available : 0.0f;
        }
        biomass = biomass + growth - excess;
    } else {
        biomass += growth;
    }
    // Far above maxK the logistic step is so negative that it would overshoot
    // below zero; a fungus never holds negative biomass.
    if (biomass < 0) {
        biomass = 0.0f;
    }
    return excess;
}

void Fungus::saveState(BinaryWriter& out) const {
    out.put<std::uint32_t>(species->getID());
    out.put<float>(biomass);
    out.put<float>(externalContributions);
}

Fungus* Fungus::loadState(BinaryReader& in, const std::vector<FungusSpecies*>& speciesById) {
    const std::uint32_t id = in.get<std::uint32_t>();
    if (id >= speciesById.size() || speciesById[id] == nullptr) {
        throw StateMismatch("names a fungus species the configuration does not have");
    }
    const float biomass = in.get<float>();
    const float waiting = in.get<float>();
    if (!isFiniteAtLeastZero(biomass) || !isFiniteAtLeastZero(waiting)) {
        throw StateMismatch("holds a fungus of " + speciesById[id]->getScientificName() +
                            " whose biomass is not a number of zero or more");
    }
    Fungus* f = new Fungus(speciesById[id], biomass);
    f->externalContributions = waiting;
    return f;
}
