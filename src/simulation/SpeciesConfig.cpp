#include "simulation/SpeciesConfig.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>

#include <boost/algorithm/string/trim.hpp>

#include "numerics/ConfigError.h"
#include "numerics/Parabola.h"
#include "simulation/ConfigStructure.h"
#include "numerics/TextFormat.h"
#include "species/AnimalSpecies.h"
#include "species/HuntingMode.h"

const char* const kTraitObjectKeys[4] = {"minTraitsRanges", "maxTraitsRanges", "minTraitLimits", "maxTraitLimits"};

void checkNameComponent(const std::string& text, const std::string& keyPath) {
    std::string problem;
    if (boost::algorithm::trim_copy(text, std::locale()).empty()) {
        problem = "is empty";
    } else if (text.size() > kMaxNameBytes) {
        problem = "is longer than " + std::to_string(kMaxNameBytes) + " bytes";
    } else if (text.find('/') != std::string::npos) {
        problem = "contains \"/\"";
    } else if (text == "." || text == "..") {
        problem = "is \"" + text + "\", which names a directory";
    } else if (std::any_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        problem = "contains a control character (such as a tab or a line break)";
    }
    if (!problem.empty()) {
        throw ConfigError(keyPath, "Error in run_params: \"" + keyPath + "\" " + problem +
                                       "; it names files and table columns, so it must be one file name of at most " +
                                       std::to_string(kMaxNameBytes) + " bytes without \"/\" or control characters");
    }
}

namespace {
std::string trimmed(const std::string& name) { return boost::algorithm::trim_copy(name, std::locale()); }

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A species' snapshots carry its name with blanks made underscores: two names
// that differ only there would write each other's files.
void refuseSameFileName(const ConfigReader& el, const char* kind, const std::vector<std::string>& known,
                        const std::string& name) {
    const auto fileName = [](std::string text) {
        std::replace(text.begin(), text.end(), ' ', '_');
        return text;
    };
    for (const std::string& other : known) {
        if (other != name && fileName(other) == fileName(name)) {
            throw ConfigError(el.path("name"), std::string("Error, the ") + kind + " species names \"" + other +
                                                   "\" and \"" + name + "\" give the same file name " +
                                                   fileName(name) + " (\"" + el.path("name") + "\") ... EXITING");
        }
    }
}

ConfigError speciesError(const ConfigReader& el, const std::string& key, const std::string& species,
                         const std::string& what) {
    return ConfigError(el.path(key), "Error, " + what + " in animal species " + species + " (\"" + el.path(key) +
                                         "\") ... EXITING");
}

// The standard deviations that the encounter and kill probabilities divide
// by, the maxima that activity and stress are scaled by, and the share of the
// reserve that the moult target divides by.
const char* const kDivisorKeys[] = {"sdSizeHunted",   "sdVorHunted",    "sdSizeHunter", "sdVorHunter",
                                    "sdSizeXSize",    "sdVorXVor",      "sdSpdRatio",   "maxEncountersT",
                                    "maxSearchAreaT", "maxVoracityT",   "assignedForGrowth"};
}  // namespace

FungusSpeciesConfig readFungusSpeciesConfig(const ConfigReader& el, const std::vector<std::string>& known) {
    FungusSpeciesConfig c;
    c.name = el.text("name");
    checkNameComponent(trimmed(c.name), el.path("name"));
    c.sporeMass = el.doubleOf("sporeMass");
    c.minHR = el.doubleOf("minHR");
    c.maxHR = el.doubleOf("maxHR");
    c.zeroFungi = el.doubleOf("zeroFungi");
    c.maxRScale = el.doubleOf("maxRScale");
    c.activationEnergy = el.doubleOf("ACTIVATION_ENERGY");
    c.normalizationB = el.doubleOf("NORMALIZATION_B");
    const std::string name = trimmed(c.name);
    // Lookups by name find only the first species of a name, so a second
    // one could never be eaten or told apart in the outputs.
    if (contains(known, name)) {
        throw ConfigError(el.path("name"), "Error, the fungus species name " + name + " is used more than once ... EXITING");
    }
    refuseSameFileName(el, "fungus", known, name);
    // The water response is a parabola with roots minHR and maxHR.
    if (!(c.minHR < c.maxHR)) {
        throw ConfigError(el.path("minHR"), "Error, minHR must be below maxHR in fungus species " + name +
                                                ". You entered minHR " + toText(c.minHR) + " and maxHR " +
                                                toText(c.maxHR) + " (\"" + el.path("minHR") + "\") ... EXITING");
    }
    // Its coefficients take squares and a cube of the roots; they must stay finite.
    const Parabola p(c.minHR, c.maxHR, 1.0);
    if (!std::isfinite(p.getA()) || !std::isfinite(p.getB()) || !std::isfinite(p.getC()) || p.getA() == 0) {
        const char* key = std::fabs(c.maxHR) >= std::fabs(c.minHR) ? "maxHR" : "minHR";
        throw ConfigError(el.path(key), "Error, minHR " + toText(c.minHR) + " and maxHR " + toText(c.maxHR) +
                                            " in fungus species " + name +
                                            " give a water response that cannot be computed (too large or too close) (\"" +
                                            el.path(key) + "\") ... EXITING");
    }
    return c;
}

double AnimalSpeciesConfig::scalar(const std::string& key) const {
    const auto& keys = animalScalarKeys();
    return scalars[static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin())];
}

double densityOfInstar(const AnimalSpeciesConfig& c, int instar) {
    return AnimalSpecies::densityPerInstar(c.scalar("forDensitiesEggSize"), c.scalar("forControlingDryBodyMass"),
                                           c.scalar("A"), c.scalar("B"), c.scalar("forDensitiesGrowth"), instar);
}

AnimalSpeciesConfig readAnimalSpeciesConfig(const ConfigReader& el, const std::vector<std::string>& known) {
    AnimalSpeciesConfig c;
    c.numberOfLoci = el.uintOf("genetics.NumberOfLoci");
    c.numberOfAlleles = el.uintOf("genetics.NumberOfAlleles");
    c.numberOfTraits = el.uintOf("genetics.NumberOfTraits");
    c.traitsPerModule = el.uintOf("genetics.traitsPerModule");
    c.name = el.text("name");
    el.uintOf("initialPopulation");  // required, but the population is computed
    c.restrict = el.doubleOf("restrict");
    const std::string huntingMode = el.text("huntingMode");

    c.trimmed = trimmed(c.name);
    const std::string& species = c.trimmed;
    // Blanks around a name are dropped; what is left names files and columns.
    checkNameComponent(c.trimmed, el.path("name"));
    if (c.numberOfTraits < NUMBER_OF_NAMED_TRAITS) {
        throw speciesError(el, "genetics.NumberOfTraits", species,
                           "NumberOfTraits must be at least 13. You entered " + toText(c.numberOfTraits));
    }
    if (c.traitsPerModule == 0) {
        throw speciesError(el, "genetics.traitsPerModule", species, "traitsPerModule must be at least 1");
    }
    if (c.numberOfLoci == 0) {
        throw speciesError(el, "genetics.NumberOfLoci", species, "NumberOfLoci must be at least 1");
    }
    if (c.numberOfAlleles == 0) {
        throw speciesError(el, "genetics.NumberOfAlleles", species, "NumberOfAlleles must be at least 1");
    }
    if (c.numberOfAlleles > kMaxAlleles) {
        throw speciesError(el, "genetics.NumberOfAlleles", species,
                           "NumberOfAlleles must be at most " + toText(kMaxAlleles) +
                               ": a genome keeps each allele's number in two bytes. You entered " +
                               toText(c.numberOfAlleles));
    }
    if (contains(known, species)) {
        throw speciesError(el, "name", species, "the name is used by another animal species");
    }
    refuseSameFileName(el, "animal", known, species);
    if (huntingMode == "does_not_hunt") {
        c.huntingMode = DOES_NOT_HUNT;
    } else if (huntingMode == "sit_and_wait") {
        c.huntingMode = SIT_AND_WAIT;
    } else if (huntingMode == "active_hunting") {
        c.huntingMode = ACTIVE_HUNTING;
    } else {
        throw speciesError(el, "huntingMode", species,
                           "huntingMode must be \"does_not_hunt\", \"sit_and_wait\" or \"active_hunting\". You entered \"" +
                               huntingMode + "\"");
    }

    // Trait objects: later members overwrite earlier ones, as the species does.
    double table[4][NUMBER_OF_NAMED_TRAITS] = {};
    for (int o = 0; o < 4; ++o) {
        const std::string objectPath = el.path(kTraitObjectKeys[o]);
        for (const auto& member : el.child(kTraitObjectKeys[o])) {
            if (isCommentKey(member.first)) {
                continue;
            }
            if (!AnimalSpecies::isTraitName(member.first)) {
                const std::string hint = closestKnown(member.first, AnimalSpecies::traitNames());
                throw speciesError(el, kTraitObjectKeys[o], species,
                                   "unknown trait name \"" + member.first + "\"" +
                                       (hint.empty() ? std::string() : " (did you mean \"" + hint + "\"?)"));
            }
            const double v = lenientReal(member.second.data(), objectPath + "." + member.first, el.warnings());
            c.traitObjects[o].push_back({member.first, v});
            const auto& names = AnimalSpecies::traitNames();
            table[o][std::find(names.begin(), names.end(), member.first) - names.begin()] = v;
        }
    }
    double minRestricted[NUMBER_OF_NAMED_TRAITS], maxRestricted[NUMBER_OF_NAMED_TRAITS];
    for (unsigned int i = 0; i < NUMBER_OF_NAMED_TRAITS; ++i) {
        const double w = table[1][i] - table[0][i];
        minRestricted[i] = table[0][i] + w * 0.5 * c.restrict;
        maxRestricted[i] = table[1][i] - w * 0.5 * c.restrict;
    }

    // All scalar parameters are read before any is checked.
    for (const std::string& k : animalScalarKeys()) {
        if (k == "numberOfInstars") {
            c.numberOfInstars = el.intOf(k);
            c.scalars.push_back(c.numberOfInstars);
        } else if (k == "maxReproductionEvents") {
            c.maxReproductionEvents = el.intOf(k);
            c.scalars.push_back(c.maxReproductionEvents);
        } else {
            c.scalars.push_back(el.doubleOf(k));
        }
    }

    const double rho = c.scalar("correlationCoeficientRHO");
    if (!(rho >= -1.0 && rho <= 1.0)) {
        throw speciesError(el, "correlationCoeficientRHO", species,
                           "correlationCoeficientRHO must lie between -1 and 1. You entered " + toText(rho));
    }
    // The condition factor of the morning tuning falls from 1, for a starving
    // animal, to minCondition and scales the day's voracity, speed and steps:
    // below 0 they turn negative and the metabolism pays the animal (a reserve,
    // then clutches, without end); above 1 every animal gets it whatever its
    // condition.
    const double minCondition = c.scalar("minCondition");
    if (!(minCondition >= 0.0 && minCondition <= 1.0)) {
        throw speciesError(el, "minCondition", species,
                           "minCondition must lie between 0 and 1. You entered " + el.text("minCondition"));
    }
    // The initial densities walk every instar below each instar.
    if (c.numberOfInstars > kMaxInstars) {
        throw speciesError(el, "numberOfInstars", species,
                           "numberOfInstars must be at most " + toText(kMaxInstars) + ". You entered " +
                               toText(c.numberOfInstars));
    }
    for (const char* key : kDivisorKeys) {
        if (c.scalar(key) == 0.0) {
            throw speciesError(el, key, species, std::string(key) + " must not be 0: the model divides by it");
        }
    }
    // Individuals draw their traits between the range's ends; a minimum above
    // the maximum can never be met.
    for (unsigned int i = 0; i < NUMBER_OF_NAMED_TRAITS; ++i) {
        if (table[0][i] > table[1][i]) {
            const std::string trait = AnimalSpecies::traitNames()[i];
            throw speciesError(el, std::string("minTraitsRanges.") + trait, species,
                               "the minimum of " + trait + " (" + toText(table[0][i]) +
                                   ") lies above its maximum in maxTraitsRanges (" + toText(table[1][i]) + ")");
        }
    }
    // Tuning and metabolism divide by body_size, so no individual may reach 0.
    if (!(minRestricted[BODY_SIZE] > 0) || !(maxRestricted[BODY_SIZE] > 0)) {
        throw speciesError(el, "minTraitsRanges", species,
                           "the body_size range (after \"restrict\") must stay above 0. It starts at " +
                               toText(minRestricted[BODY_SIZE]));
    }
    // Initial animals are mapped onto the restricted range; one that lies
    // outside the limits would leave every later trait unmapped (a body size
    // or search area in the thousands), so such a configuration is an error.
    for (unsigned int i = 0; i < NUMBER_OF_NAMED_TRAITS; ++i) {
        if (minRestricted[i] < table[2][i] || maxRestricted[i] > table[3][i]) {
            const std::string trait = AnimalSpecies::traitNames()[i];
            // The limit the range crosses.
            const std::string limit = minRestricted[i] < table[2][i] ? "minTraitLimits." : "maxTraitLimits.";
            throw speciesError(el, limit + trait, species,
                               "the range of " + trait + " (" + toText(minRestricted[i]) + " to " +
                                   toText(maxRestricted[i]) + " after \"restrict\") must lie within its limits (" +
                                   toText(table[2][i]) + " to " + toText(table[3][i]) + ")");
        }
    }
    if (!(table[2][BODY_SIZE] > 0)) {
        throw speciesError(el, "minTraitLimits", species,
                           "the lower limit of body_size must be above 0. You entered " + toText(table[2][BODY_SIZE]));
    }
    // The densities of the instars divide by these and raise to 1 / B.
    if (!(c.scalar("forControlingDryBodyMass") > 0)) {
        throw speciesError(el, "forControlingDryBodyMass", species,
                           "forControlingDryBodyMass must be above 0. You entered " +
                               toText(c.scalar("forControlingDryBodyMass")));
    }
    for (const char* key : {"A", "B"}) {
        if (c.scalar(key) == 0.0) {
            throw speciesError(el, key, species, std::string(key) + " must not be 0: the instar densities divide by it");
        }
    }
    for (int k = 1; k <= c.numberOfInstars; ++k) {
        const double d = densityOfInstar(c, k);
        if (!std::isfinite(d) || d < 0) {
            throw speciesError(el, "forDensitiesEggSize", species,
                               "the initial density of instar " + std::to_string(k) + " is " + toText(d) +
                                   "; check forDensitiesEggSize, A, B, forDensitiesGrowth and forControlingDryBodyMass");
        }
        c.densities.push_back(d);
    }
    return c;
}
