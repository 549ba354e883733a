#include "simulation/WorldGuards.h"

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/ConfigError.h"
#include "organisms/Animal.h"
#include "simulation/ConfigCheck.h"
#include "simulation/World.h"
#include "terrain/TerrainCell.h"

namespace {
const unsigned int kLivingStages[] = {UNBORN, ACTIVE, REPRODUCING};

std::string valueText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

[[noreturn]] void stop(const std::string& kind, const std::string& species, const std::string& quantity, int day,
                       const std::string& what) {
    throw ConfigError(species + "." + quantity, "Error, on day " + std::to_string(day) + " the " + kind + " species " +
                                                    species + ": " + quantity + " " + what +
                                                    "; the run stops ... EXITING",
                      1);
}

void guardFungi(const World& world, int day) {
    for (const FungusSpecies* s : world.getFungusSpeciesList()) {
        double total = 0.0;
        for (const TerrainCell* cell : world.getCells()) {
            const double biomass = cell->getFungusBiomass(*s);
            if (!std::isfinite(biomass)) {
                stop("fungus", s->getScientificName(), "biomass", day, "is " + valueText(biomass) + " in a cell");
            }
            total += biomass;
        }
        if (!std::isfinite(total)) {
            stop("fungus", s->getScientificName(), "biomass", day, "adds up to " + valueText(total));
        }
    }
}

void guardTraits(const Animal& a, int day) {
    const std::vector<std::string>& names = AnimalSpecies::traitNames();
    const TraitValues& traits = a.getTraits();
    for (std::size_t i = 0; i < traits.size(); ++i) {
        if (!std::isfinite(traits[i])) {
            const std::string name = i < names.size() ? names[i] : "trait " + std::to_string(i);
            stop("animal", a.getSpecies()->getScientificName(), name, day,
                 "of animal " + std::to_string(a.getId()) + " is " + valueText(traits[i]));
        }
    }
}
}  // namespace

void guardBeforeMoving(const World& world, int day) {
    guardFungi(world, day);
    double steps = 0.0;
    for (const TerrainCell* cell : world.getCells()) {
        for (unsigned int stage : kLivingStages) {
            for (const Animal* a : cell->getAnimals(stage)) {
                guardTraits(*a, day);
                const double area = a->getTraits()[SEARCH_AREA];
                if (area > MAX_DAILY_SEARCH_AREA) {
                    stop("animal", a->getSpecies()->getScientificName(), "search area", day,
                         "of animal " + std::to_string(a->getId()) + " is " + valueText(area) +
                             " cells, beyond the " + valueText(MAX_DAILY_SEARCH_AREA) + " one animal may search in a day");
                }
                steps += area > 0 ? area : 0;
                if (steps > MAX_DAILY_STEPS) {
                    stop("animal", a->getSpecies()->getScientificName(), "search area", day,
                         "takes the day's searching steps of all animals beyond " + valueText(MAX_DAILY_STEPS));
                }
            }
        }
    }
}

void guardBeforeWriting(const World& world, int day) {
    guardFungi(world, day);
    const std::vector<AnimalSpecies*>& species = world.getAnimalSpeciesList();
    std::map<const AnimalSpecies*, unsigned long long> counted;
    for (const TerrainCell* cell : world.getCells()) {
        for (unsigned int stage : kLivingStages) {
            for (const Animal* a : cell->getAnimals(stage)) {
                guardTraits(*a, day);
                ++counted[a->getSpecies()];
            }
        }
    }
    // The living animals with the memory each takes, against the machine's:
    // stopped here with a message rather than by the system without one.
    const double physical = static_cast<double>(physicalMemoryBytes());
    if (physical <= 0) {
        return;
    }
    std::vector<unsigned long long> living;
    for (const AnimalSpecies* s : species) {
        living.push_back(counted[s]);
    }
    double bytes = 0.0;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < species.size() && i < living.size(); ++i) {
        const AnimalSpecies* s = species[i];
        const double each = static_cast<double>(bytesPerAnimal(s->getNTraits(), s->getNumberOfLoci(), s->getNumberOfAlleles()));
        bytes += static_cast<double>(living[i]) * each;
        if (living[i] > living[largest]) {
            largest = i;
        }
    }
    if (bytes > physical) {
        std::ostringstream what;
        what << "number of living animals is " << living[largest] << "; with the other species they take "
             << static_cast<unsigned long long>(bytes / (1024 * 1024)) << " MiB, more than the "
             << static_cast<unsigned long long>(physical / (1024 * 1024)) << " MiB of this machine";
        stop("animal", species[largest]->getScientificName(), "population", day, what.str());
    }
}
