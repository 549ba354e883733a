/*
 * Walks a parsed run_params tree against fixed tables of known keys before any value is read.
 * checkObject rejects duplicated keys and known keys of the wrong Shape, skips comment keys, and
 * passes unknown keys to ConfigWarnings with a spelling hint from closestKnown.
 * checkConfigurationStructure descends world, soil, life, fungi, animals and patches through
 * inObject and eachElement. It always checks a parent's keys before visiting its children, so a
 * list is known to be a list before its elements are walked. Values, required keys and trait names
 * are left to the later reads.
 */
#include "simulation/ConfigStructure.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "numerics/ConfigError.h"
#include "simulation/ConfigWarnings.h"
#include "numerics/TextFormat.h"

using boost::property_tree::ptree;

namespace {

// The three forms a ptree node can take after JSON parsing.
enum class Shape { Value, Object, List };

struct Key {
    std::string name;
    Shape shape;
};

// Every key here must hold a single value; checkAnimal appends them to its fixed keys.
const std::vector<std::string> kAnimalScalarKeys = {
    "correlationCoeficientRHO", "Q10phenology", "Q10digestion", "deadlyTank", "assignedForGrowth",
    "numberOfInstars", "percentOfTimeSinceLastInstar", "minRandomForPredation", "maxRandomForPredation",
    "minRandomForEncounters", "maxRandomForEncounters", "minCondition", "maxEncountersT", "maxSearchAreaT",
    "meanSizeHunted", "sdSizeHunted", "meanVorHunted", "sdVorHunted", "meanSpdHunted", "sdSpdHunted",
    "meanSizeHunter", "sdSizeHunter", "meanVorHunter", "sdVorHunter", "meanSpdHunter", "sdSpdHunter",
    "meanSearchAreaHunter", "sdSearchAreaHunter", "meanSizeXSize", "sdSizeXSize", "meanVorXVor", "sdVorXVor",
    "meanSpdRatio", "sdSpdRatio", "meanSizeRatio", "sdSizeRatio", "A", "B", "forDensitiesGrowth",
    "forDensitiesEggSize", "ecosystemSize", "maxVoracityT", "keepForSurv", "maxReproductionEvents",
    "assignedForReproduction", "forControlingDryBodyMass", "probabilityDeathFromBackground"};

const std::vector<std::string> kPatchTypes = {"homogeneous", "gaussian", "sphere", "randomGaussian"};

// Gives the keys allowed in a patch of each type. Any name other than the first three gets the
// randomGaussian keys. This holds only because checkPatches calls it after refusing unknown types.
std::vector<std::string> patchKeys(const std::string& type) {
    if (type == "homogeneous") return {"type", "value"};
    if (type == "gaussian") return {"type", "radius", "xPos", "yPos", "zPos", "sigma", "amplitude"};
    if (type == "sphere") return {"type", "radius", "xPos", "yPos", "zPos", "value"};
    return {"type", "useRandomAmplitude", "useRandomSigma", "numberOfPatches", "patchesRadius", "maxSigma",
            "maxAmplitude"};
}

std::string lower(std::string s) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Levenshtein distance kept in one row: after step i, row[j] is the distance from the first i
// letters of a to the first j letters of b, and diagonal carries the previous row's row[j-1]. For
// example, "radis" to "radius" is 1 (one insertion) and "xpos" to "ypos" is 1 (one substitution).
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // Takes the cheapest of deletion, insertion, and match or substitution.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Empty lists, empty objects and "" all read as a node without data or
// children, so such a node fits every shape.
bool isEmptyNode(const ptree& node) { return node.empty() && node.data().empty(); }

// JSON arrays are stored as children with empty keys, so a node is a list when it has children and
// every one of their keys is empty.
bool isList(const ptree& node) {
    return !node.empty() && std::all_of(node.begin(), node.end(), [](const ptree::value_type& c) { return c.first.empty(); });
}

const char* shapeName(const ptree& node) {
    if (node.empty()) return "a single value";
    return isList(node) ? "a list" : "an object";
}

// An empty node passes any shape, so "" where an object is wanted, or [] where a value is wanted,
// is no error here. Value needs no children, List needs only unnamed children, and Object needs
// children with at least one name. For example, {"a":1} where a list is wanted fails as "is an
// object but must be a list [ ... ]".
void expectShape(const ptree& node, Shape shape, const std::string& path) {
    if (isEmptyNode(node)) {
        return;
    }
    const char* wanted = nullptr;
    if (shape == Shape::Value && !node.empty()) {
        wanted = "a single value (a number or a text)";
    } else if (shape == Shape::List && !isList(node)) {
        wanted = "a list [ ... ]";
    } else if (shape == Shape::Object && (node.empty() || isList(node))) {
        wanted = "an object { ... }";
    }
    if (wanted != nullptr) {
        throw ConfigError(path, "Error in run_params: \"" + path + "\" is " + shapeName(node) + " but must be " + wanted);
    }
}

std::string join(const std::string& base, const std::string& key) { return base.empty() ? key : base + "." + key; }

void unknownKey(ConfigWarnings& warnings, const std::string& path, const std::string& key, const std::vector<std::string>& known,
                const std::string& where) {
    // hint is empty when no known key is close enough, and then no suggestion is appended.
    const std::string hint = closestKnown(key, known);
    warnings.report(path, "unknown key \"" + path + "\"" + where +
                            (hint.empty() ? std::string() : "; did you mean \"" + hint + "\"?"));
}

// Checks an object's keys: no duplicates, known keys of the right shape,
// unknown keys reported. Returns nothing; values are read elsewhere.
void checkObject(ConfigWarnings& warnings, const ptree& node, const std::string& path, const std::vector<Key>& known,
                 const std::string& where = "") {
    // names feeds closestKnown; seen catches a key written twice, which the parsed tree keeps as
    // two separate children.
    std::vector<std::string> names;
    for (const Key& k : known) names.push_back(k.name);
    std::set<std::string> seen;
    for (const auto& child : node) {
        const std::string childPath = join(path, child.first);
        // The duplicate test runs before the comment test, so even a repeated "_" key is an error.
        if (!seen.insert(child.first).second) {
            throw ConfigError(childPath, "Error in run_params: the key \"" + childPath + "\" appears more than once");
        }
        if (isCommentKey(child.first)) {
            continue;
        }
        // A known key only has its shape checked. An unknown key becomes a warning, or an error
        // when the warnings are strict.
        auto found = std::find_if(known.begin(), known.end(), [&](const Key& k) { return k.name == child.first; });
        if (found == known.end()) {
            unknownKey(warnings, childPath, child.first, names, where);
        } else {
            expectShape(child.second, found->shape, childPath);
        }
    }
}

std::vector<Key> values(const std::vector<std::string>& names) {
    std::vector<Key> keys;
    for (const std::string& n : names) keys.push_back({n, Shape::Value});
    return keys;
}

// Visits each child of parent[key] with its element path, checking its shape before calling each.
// A missing key is no error here. Every caller checks the parent's keys first, so a key holding an
// object has already been refused before its members could be walked as elements.
template <typename Each>
void eachElement(const ptree& parent, const std::string& key, const std::string& base, Shape elementShape, Each each) {
    auto list = parent.get_child_optional(key);
    if (!list) {
        return;
    }
    const std::string path = join(base, key);
    std::size_t index = 0;
    for (const auto& element : *list) {
        const std::string elementAt = elementPath(path, index++);
        expectShape(element.second, elementShape, elementAt);
        each(element.second, elementAt);
    }
}

// Runs each on parent[key] with its joined path, or does nothing when the key is absent.
template <typename Each>
void inObject(const ptree& parent, const std::string& key, const std::string& base, Each each) {
    auto child = parent.get_child_optional(key);
    if (child) {
        each(*child, join(base, key));
    }
}

// Each patch must be an object whose type is a single value; a missing type is left to the reader.
// An unknown type is a warning, and the rest of that patch goes unchecked. A known type restricts
// the patch to that type's keys, so "sigma" in a sphere patch is warned as not used.
void checkPatches(ConfigWarnings& warnings, const ptree& parent, const std::string& base) {
    eachElement(parent, "patches", base, Shape::Object, [&](const ptree& patch, const std::string& path) {
        auto type = patch.get_child_optional("type");
        if (!type) {
            return;  // the reader reports the missing type
        }
        expectShape(*type, Shape::Value, join(path, "type"));
        const std::string name = type->data();
        if (std::find(kPatchTypes.begin(), kPatchTypes.end(), name) == kPatchTypes.end()) {
            const std::string hint = closestKnown(name, kPatchTypes);
            warnings.report(join(path, "type"), "unknown patch type \"" + name + "\" in \"" + join(path, "type") +
                                                  "\" (the patch is skipped)" +
                                                  (hint.empty() ? std::string() : "; did you mean \"" + hint + "\"?"));
            return;
        }
        checkObject(warnings, patch, path, values(patchKeys(name)), " (not used by a patch of type \"" + name + "\")");
    });
}

// Unlike checkObject, this has no list of known keys, so any name passes; only duplicates and
// members that are not single values are refused.
void checkTraitObject(const ptree& node, const std::string& path) {
    std::set<std::string> seen;
    for (const auto& member : node) {
        const std::string memberPath = join(path, member.first);
        if (!seen.insert(member.first).second) {
            throw ConfigError(memberPath, "Error in run_params: the key \"" + memberPath + "\" appears more than once");
        }
        if (isCommentKey(member.first)) {
            continue;
        }
        // An unknown trait name is an error reported with its species.
        expectShape(member.second, Shape::Value, memberPath);
    }
}

// Checks one animal species element: eleven fixed keys plus every key of kAnimalScalarKeys as a
// value, then the keys inside genetics, the four trait objects and the two diet lists.
void checkAnimal(ConfigWarnings& warnings, const ptree& animal, const std::string& path) {
    std::vector<Key> keys = {{"genetics", Shape::Object},       {"name", Shape::Value},
                             {"initialPopulation", Shape::Value}, {"restrict", Shape::Value},
                             {"huntingMode", Shape::Value},      {"minTraitsRanges", Shape::Object},
                             {"maxTraitsRanges", Shape::Object}, {"minTraitLimits", Shape::Object},
                             {"maxTraitLimits", Shape::Object},  {"edibleFungusSpecies", Shape::List},
                             {"edibleAnimalSpecies", Shape::List}};
    for (const std::string& k : kAnimalScalarKeys) keys.push_back({k, Shape::Value});
    checkObject(warnings, animal, path, keys);
    inObject(animal, "genetics", path, [&](const ptree& g, const std::string& p) {
        checkObject(warnings, g, p, values({"NumberOfLoci", "NumberOfAlleles", "NumberOfTraits", "traitsPerModule"}));
    });
    for (const char* traits : {"minTraitsRanges", "maxTraitsRanges", "minTraitLimits", "maxTraitLimits"}) {
        inObject(animal, traits, path, checkTraitObject);
    }
    for (const char* diet : {"edibleFungusSpecies", "edibleAnimalSpecies"}) {
        // The callback does nothing; eachElement's own shape test is the point, requiring every
        // diet entry to be a single value.
        eachElement(animal, diet, path, Shape::Value, [&](const ptree&, const std::string&) {});
    }
}
}  // namespace

// A lone "_" counts as a comment; an empty key, as carried by list elements, does not.
bool isCommentKey(const std::string& key) { return !key.empty() && key[0] == '_'; }

const std::vector<std::string>& animalScalarKeys() { return kAnimalScalarKeys; }

// Case is ignored by lowering both sides. Ties keep the earlier known word, since only a strictly
// smaller distance replaces best. With no known words best stays empty, so "" is returned.
std::string closestKnown(const std::string& word, const std::vector<std::string>& known) {
    const std::string w = lower(word);
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& k : known) {
        const std::size_t d = editDistance(w, lower(k));
        if (best.empty() || d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    // A few edits, and never most of the word.
    const std::size_t allowed = std::min<std::size_t>(3, std::max<std::size_t>(1, w.size() / 3));
    // Example: "MaxK" lowers to "maxk", so allowed is max(1, 4/3) = 1; its distance to "maxk" is
    // 0, so "maxK" is suggested. "tempreature" has 11 letters, so allowed is min(3, 11/3) = 3.
    return bestDistance <= allowed ? best : std::string();
}

// The root must be an object; an empty root passes expectShape and then has no keys to check.
// Under simulation every key is a value except stopWhen, whose contents are not checked here.
void checkConfigurationStructure(const ptree& tree, ConfigWarnings& warnings) {
    expectShape(tree, Shape::Object, "run_params");
    checkObject(warnings, tree, "", {{"world", Shape::Object}, {"simulation", Shape::Object}});
    inObject(tree, "simulation", "", [&](const ptree& s, const std::string& p) {
        std::vector<Key> keys =
            values({"runDays", "randomSeed", "outputDirectory", "encountersMatrixFilename",
                    "predationsMatrixFilename", "nodesMatrixFilename", "predationEventsOnOtherSpeciesFilename",
                    "saveIntermidiateVolumes", "saveIntermidiateVolumesPeriodicity", "animalTablesPeriodicity",
                    "checkpointPeriodicity", "traitLog", "maxOutputBytes", "schedule", "threads"});
        keys.push_back({"stopWhen", Shape::Object});
        checkObject(warnings, s, p, keys);
    });
    inObject(tree, "world", "", [&](const ptree& w, const std::string& p) {
        checkObject(warnings, w, p, {{"soil", Shape::Object}, {"life", Shape::Object}});
        inObject(w, "soil", p, [&](const ptree& soil, const std::string& sp) {
            checkObject(warnings, soil, sp,
                        {{"maxK", Shape::Value},
                         {"minK", Shape::Value},
                         {"dimensions", Shape::Object},
                         {"temperature", Shape::Value},
                         {"timelapseForChemostatEffect", Shape::Value},
                         {"thresholdForChemostatEffect", Shape::Value},
                         {"increaseForChemostatEffect", Shape::Value},
                         {"moisture", Shape::Object}});
            inObject(soil, "dimensions", sp, [&](const ptree& d, const std::string& dp) {
                checkObject(warnings, d, dp, values({"depth", "length", "width", "cellSize"}));
            });
            inObject(soil, "moisture", sp, [&](const ptree& m, const std::string& mp) {
                checkObject(warnings, m, mp, {{"patches", Shape::List}});
                checkPatches(warnings, m, mp);
            });
        });
        inObject(w, "life", p, [&](const ptree& life, const std::string& lp) {
            checkObject(warnings, life, lp, {{"fungi", Shape::List}, {"animals", Shape::List}});
            eachElement(life, "fungi", lp, Shape::Object, [&](const ptree& f, const std::string& fp) {
                checkObject(warnings, f, fp,
                            {{"name", Shape::Value},
                             {"sporeMass", Shape::Value},
                             {"minHR", Shape::Value},
                             {"maxHR", Shape::Value},
                             {"zeroFungi", Shape::Value},
                             {"maxRScale", Shape::Value},
                             {"ACTIVATION_ENERGY", Shape::Value},
                             {"NORMALIZATION_B", Shape::Value},
                             {"patches", Shape::List}});
                checkPatches(warnings, f, fp);
            });
            eachElement(life, "animals", lp, Shape::Object,
                        [&](const ptree& a, const std::string& ap) { checkAnimal(warnings, a, ap); });
        });
    });
}
