/*
 * Reads the keys of one patch object according to its type, then checks the values the patch will
 * lay. Both functions branch on the type string; checkPatch relies on readPatch having filled the
 * fields for that type. An empty fungus name marks a water patch and changes the wording of the
 * errors.
 */
#include "simulation/PatchConfig.h"

#include <cstdlib>

#include "numerics/ConfigError.h"
#include "numerics/TextFormat.h"

// Only the keys of the given type are read; for an unknown type every other field keeps its
// default of 0 or false.
PatchKeys readPatch(const ConfigReader& p) {
    PatchKeys k;
    k.type = p.text("type");
    if (k.type == "homogeneous") {
        k.value = p.floatOf("value");
    } else if (k.type == "gaussian" || k.type == "sphere") {
        k.radius = p.uintOf("radius");
        k.xPos = p.uintOf("xPos");
        k.yPos = p.uintOf("yPos");
        k.zPos = p.uintOf("zPos");
        if (k.type == "gaussian") {
            k.sigma = p.floatOf("sigma");
            k.amplitude = p.floatOf("amplitude");
        } else {
            k.value = p.floatOf("value");
        }
    } else if (k.type == "randomGaussian") {
        k.useRandomAmplitude = p.boolOf("useRandomAmplitude");
        k.useRandomSigma = p.boolOf("useRandomSigma");
        k.numberOfPatches = p.uintOf("numberOfPatches");
        k.patchesRadius = p.uintOf("patchesRadius");
        k.maxSigma = p.floatOf("maxSigma");
        k.maxAmplitude = p.floatOf("maxAmplitude");
    }
    return k;
}

void checkPatch(const PatchKeys& k, const ConfigReader& p, const std::string& fungus) {
    const bool water = fungus.empty();
    // Written as !(value >= 0), so a NaN value is refused along with a negative one.
    if (water && k.type == "homogeneous" && !(k.value >= 0)) {
        throw ConfigError(p.path("value"), "You have entered a negative homogeneous water value (" + toText(k.value) +
                                               "). Please correct it and re-run.");
    }
    // The text is parsed again with strtod to tell a tiny positive entry, such as 1e-50, from a
    // truly non-positive one. As the comment below says, such an entry is 0 once stored in single
    // precision.
    if (k.type == "sphere" && !(k.value > 0) && std::strtod(p.text("value").c_str(), nullptr) > 0) {
        // Positive as written, zero once stored in single precision.
        throw ConfigError(p.path("value"), std::string("You have entered a spherical ") + (water ? "water" : "fungus") +
                                               " value (" + p.text("value") + ") too small to be stored; it would be 0 (\"" +
                                               p.path("value") + "\"). Please correct it and re-run.");
    }
    // A zero sphere value also ends here, so a sphere's value must be strictly above 0.
    if (k.type == "sphere" && !(k.value > 0)) {
        throw ConfigError(p.path("value"), std::string("You have entered a negative spherical ") +
                                               (water ? "water" : "fungus") + " value (" + toText(k.value) +
                                               "). Please correct it and re-run.");
    }
    // A negative amplitude would create fungus records with negative biomass.
    if (!water && (k.type == "gaussian" || k.type == "randomGaussian")) {
        // A randomGaussian patch is checked through its maxAmplitude.
        const float amplitude = k.type == "gaussian" ? k.amplitude : k.maxAmplitude;
        if (amplitude < 0) {
            throw ConfigError(p.path(k.type == "gaussian" ? "amplitude" : "maxAmplitude"),
                              "You have entered a negative Gaussian fungus amplitude (" + toText(amplitude) + ") for " +
                                  fungus + ". Please correct it and re-run.");
        }
    }
    // The Gaussian shape divides by its sigma.
    const bool fixedSigma = k.type == "gaussian" || (k.type == "randomGaussian" && !k.useRandomSigma && k.numberOfPatches > 0);
    const float sigma = k.type == "gaussian" ? k.sigma : k.maxSigma;
    if (fixedSigma && !(sigma > 0)) {
        throw ConfigError(p.path(k.type == "gaussian" ? "sigma" : "maxSigma"),
                          "Sigma values cannot be non-positive numbers, exiting (\"" +
                              p.path(k.type == "gaussian" ? "sigma" : "maxSigma") + "\")");
    }
}
