#pragma once

#include <string>

#include "simulation/ConfigReader.h"

// The keys of one patch object, read in the documented order for its type.
// A type other than the four known ones reads no further key.
struct PatchKeys {
    std::string type;
    float value = 0;
    unsigned int radius = 0, xPos = 0, yPos = 0, zPos = 0;
    float sigma = 0, amplitude = 0;
    bool useRandomAmplitude = false, useRandomSigma = false;
    unsigned int numberOfPatches = 0, patchesRadius = 0;
    float maxSigma = 0, maxAmplitude = 0;
};

PatchKeys readPatch(const ConfigReader& p);

// Checks the values a patch will lay, before any cell exists. `fungus` is
// the trimmed name of the fungus species, or "" for a water patch.
void checkPatch(const PatchKeys& k, const ConfigReader& p, const std::string& fungus);
