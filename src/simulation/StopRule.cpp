/*
 * Reads the optional simulation.stopWhen object into a StopRule, checks its names against the
 * animal species under world.life.animals, then tests the rule against the world's living counts
 * or puts it into words. Any key or value it does not accept raises ConfigError through refuse.
 */
#include "simulation/StopRule.h"

#include <algorithm>

#include "numerics/ConfigError.h"
#include "simulation/ConfigStructure.h"
#include "simulation/World.h"

using boost::property_tree::ptree;

namespace {
const char* const kKey = "simulation.stopWhen";

[[noreturn]] void refuse(const std::string& key, const std::string& message) {
    throw ConfigError(key, "Error in run_params: \"" + key + "\" " + message);
}

// Each animal element's name is kept exactly as written, or empty when missing. Without
// world.life.animals the list is empty and every extinct name is refused.
std::vector<std::string> animalNames(const ptree& tree) {
    std::vector<std::string> names;
    if (auto animals = tree.get_child_optional("world.life.animals")) {
        for (const auto& animal : *animals) {
            names.push_back(animal.second.get<std::string>("name", ""));
        }
    }
    return names;
}
}  // namespace

StopRule readStopRule(const ptree& tree) {
    StopRule rule;
    const auto node = tree.get_child_optional(kKey);
    if (!node) {
        return rule;
    }
    // A scalar has no children, and a JSON array's children have empty keys, so both are refused
    // here. An object with only comment keys passes and gives an empty rule.
    if (node->empty() || node->front().first.empty()) {
        refuse(kKey, "must be an object such as {\"extinct\": \"Folsomia candida\"} or {\"noAnimalAlive\": true}");
    }
    const std::vector<std::string> species = animalNames(tree);
    for (const auto& member : *node) {
        const std::string key = std::string(kKey) + "." + member.first;
        if (isCommentKey(member.first)) {
            continue;
        }
        if (member.first == "extinct") {
            std::vector<std::string> names;
            // A member without children is one name. Otherwise each child must be an array element
            // (empty key) holding a plain string, not an object or a nested list.
            if (member.second.empty()) {
                names.push_back(member.second.data());
            } else {
                for (const auto& name : member.second) {
                    if (!name.first.empty() || !name.second.empty()) {
                        refuse(key, "must be a species name or a list of names");
                    }
                    names.push_back(name.second.data());
                }
            }
            for (const std::string& name : names) {
                if (std::find(species.begin(), species.end(), name) == species.end()) {
                    const std::string close = closestKnown(name, species);
                    refuse(key, "names \"" + name + "\", which is not an animal species of this configuration" +
                                    (close.empty() ? std::string() : "; did you mean \"" + close + "\"?"));
                }
                rule.extinct.push_back(name);
            }
        } else if (member.first == "noAnimalAlive") {
            // Property trees keep JSON true as the text "true", so false, numbers and objects are
            // refused rather than read as off.
            if (!member.second.empty() || member.second.data() != "true") {
                refuse(key, "must be true (or be left out)");
            }
            rule.noAnimalAlive = true;
        } else {
            const std::string close = closestKnown(member.first, {"extinct", "noAnimalAlive"});
            refuse(key, "is not a stop rule (\"extinct\" or \"noAnimalAlive\")" +
                            (close.empty() ? std::string() : "; did you mean \"" + close + "\"?"));
        }
    }
    return rule;
}

std::string stopReason(const StopRule& rule, const World& world) {
    const std::vector<unsigned long long> living = world.livingAnimalsPerSpecies();
    const auto& species = world.getAnimalSpeciesList();
    for (const std::string& name : rule.extinct) {
        // Species and counts share indices, and the loop stops at the shorter list. The first
        // listed name found at zero gives the reason.
        for (std::size_t i = 0; i < species.size() && i < living.size(); ++i) {
            if (species[i]->getScientificName() == name && living[i] == 0) {
                return name + " extinct";
            }
        }
    }
    if (rule.noAnimalAlive &&
        std::all_of(living.begin(), living.end(), [](unsigned long long n) { return n == 0; })) {
        return "no animal alive";
    }
    return "";
}

std::string describeStopRule(const StopRule& rule) {
    std::string text;
    // For example, extinct {"A", "B"} with noAnimalAlive gives "A extinct or B extinct or no
    // animal alive"; an empty rule gives "".
    for (const std::string& name : rule.extinct) {
        text += (text.empty() ? "" : " or ") + name + " extinct";
    }
    if (rule.noAnimalAlive) {
        text += (text.empty() ? "" : " or ") + std::string("no animal alive");
    }
    return text;
}
