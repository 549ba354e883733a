#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "numerics/Parabola.h"
#include "species/Species.h"

class BinaryReader;
class BinaryWriter;

class FungusSpecies : public Species {
public:
    FungusSpecies(const std::string& scientificName, double activationEnergy, double normalizationB);
    virtual ~FungusSpecies() {}

    void setSporeMass(double v) { sporeMass = v; }
    double getSporeMass() const { return sporeMass; }
    void setZeroFungi(double v) { zeroFungi = v; }
    double getZeroFungi() const { return zeroFungi; }
    void setGrowingRateParams(double minHR, double maxHR, double maxRScale);
    double getMinHR() const { return minHR; }
    double getMaxHR() const { return maxHR; }
    double getMaxRScale() const { return maxRScale; }
    double getActivationEnergy() const { return ACTIVATION_ENERGY; }
    double getNormalizationB() const { return NORMALIZATION_B; }

    // Specific growth rate for a cell's temperature (Celsius), water and
    // capacity. The biomass does not enter the result.
    double getRateOfGrowth(double biomass, double temperature, double water, double capacity);

    // Checkpoints: the identity only (ID and name); a resumed run rebuilds
    // the species from its configuration. Loading raises StateMismatch
    // when the saved species is not this one.
    static constexpr std::uint32_t STATE_VERSION = 1;
    void saveState(BinaryWriter& out) const;
    void loadState(BinaryReader& in) const;

private:
    double sporeMass;
    double ACTIVATION_ENERGY;
    double NORMALIZATION_B;
    double minHR;
    double maxHR;
    double maxRScale;
    // The water-response parabola is rebuilt only when the maximum rate changes.
    double lastMaximumRate;
    double zeroFungi;
    std::unique_ptr<Parabola> growthParabola;
};
