#pragma once

#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

class World;

// When a run may end before its last day because its question is answered:
// simulation.stopWhen, an object with
//   "extinct": a species name or a list of names (any one of them dies out),
//   "noAnimalAlive": true (no animal of any species is left).
// A species is extinct when it has no egg, active or reproducing animal.
struct StopRule {
    std::vector<std::string> extinct;
    bool noAnimalAlive = false;

    bool empty() const { return extinct.empty() && !noAnimalAlive; }
};

// Reads simulation.stopWhen (absent: an empty rule); raises ConfigError
// naming the key for anything else than the forms above or a name that is
// not an animal species of the configuration.
StopRule readStopRule(const boost::property_tree::ptree& tree);
// Why the rule holds after the day the world has just written, or "".
std::string stopReason(const StopRule& rule, const World& world);
// The rule in words, for `check`.
std::string describeStopRule(const StopRule& rule);
