/*
 * Holds a fungus species' identity, spore mass and growth parameters. getRateOfGrowth first
 * computes a maximum rate from temperature and capacity, then evaluates a water-response parabola
 * built from minHR, maxHR and that maximum. Serial calls keep the parabola in the species and
 * rebuild it only when the maximum changes. Calls made under a unit stream build a local parabola
 * and leave the species untouched. The checkpoint methods write and check only the ID and name.
 */
#include "species/FungusSpecies.h"

#include <cmath>

#include "numerics/BinaryRecord.h"
#include "numerics/Constants.h"
#include "numerics/CounterStream.h"

FungusSpecies::FungusSpecies(const std::string& name, double activationEnergy, double normalizationB)
    : Species(name), sporeMass(0.0), ACTIVATION_ENERGY(activationEnergy), NORMALIZATION_B(normalizationB),
      minHR(0.0), maxHR(0.0), maxRScale(0.0), lastMaximumRate(0.0), zeroFungi(0.0) {}

void FungusSpecies::setGrowingRateParams(double minHRValue, double maxHRValue, double maxRScaleValue) {
    minHR = minHRValue;
    maxHR = maxHRValue;
    maxRScale = maxRScaleValue;
}

double FungusSpecies::getRateOfGrowth(double /*biomass*/, double temperature, double water, double capacity) {
    // rmax = maxRScale · exp(NORMALIZATION_B − ACTIVATION_ENERGY·INV_BOLZMANN/(T + KELVIN_OFFSET))
    // · (1000·capacity)^−0.25. For example, capacity 1 gives a capacity factor of 1000^−0.25 ≈
    // 0.178.
    double rmax = maxRScale * std::exp(NORMALIZATION_B - INV_BOLZMANN / (temperature + KELVIN_OFFSET) * ACTIVATION_ENERGY) *
                  std::pow(1000.0 * capacity, -0.25);
    // The parallel schedule grows the fungi of many cells at once (each
    // under its own stream): there the curve is made afresh, with the same
    // operations, instead of kept in the species.
    if (currentUnitStream != nullptr) {
        const Parabola p(minHR, maxHR, rmax);
        // This is C + B·w + A·w² in Horner form, the same evaluation as the cached path below.
        return p.getC() + (p.getB() + p.getA() * water) * water;
    }
    // The comparison is exact, so any change in temperature or capacity that moves rmax at all
    // triggers a rebuild.
    bool changed = rmax != lastMaximumRate;
    lastMaximumRate = rmax;
    // On the first call growthParabola is null, so the curve is built even when rmax equals the
    // initial lastMaximumRate of 0.
    if (changed || !growthParabola) {
        growthParabola.reset(new Parabola(minHR, maxHR, rmax));
    }
    const Parabola& p = *growthParabola;
    return p.getC() + (p.getB() + p.getA() * water) * water;
}

void FungusSpecies::saveState(BinaryWriter& out) const {
    out.put<std::uint32_t>(ID);
    out.putString(scientificName);
}

void FungusSpecies::loadState(BinaryReader& in) const {
    // The name is read only when the ID matches, because of the short-circuit; either mismatch
    // throws.
    if (in.get<std::uint32_t>() != ID || in.getString() != scientificName) {
        throw StateMismatch("holds other fungus species");
    }
}
