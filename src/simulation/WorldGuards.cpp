/*
 * Checks between a day's phases that fungus biomass and animal traits stay finite, and that search
 * areas, clutches, the day's eggs and the memory of living animals stay within bounds; stop ends
 * the run when they do not. checkFungi scans ranges of cells after the fact, and guardFungi folds
 * those ranges in storage order. AnimalGuard collects its findings during the day's own passes:
 * beginDay resets it, afterTuning and afterBreeding record the first fault and count living
 * animals, and raise throws that fault at the guard call, while beforeClutch throws at once. The
 * counts then feed the memory check in guardBeforeWriting.
 */
#include "simulation/WorldGuards.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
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

// A count of eggs in full up to where doubles stop counting one by one.
std::string countText(double value) {
    // The negated test also sends NaN and infinities to valueText. Below the bound, %.0f prints
    // every digit, for example 12345678 where valueText would give 1.23457e+07.
    if (!(value < 9007199254740992.0)) {
        return valueText(value);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// The key is species.quantity. The message names the day, the kind, the species, the quantity and
// what was found, for example a clutch on day 3 "of animal 7 is ... eggs".
[[noreturn]] void stop(const std::string& kind, const std::string& species, const std::string& quantity, int day,
                       const std::string& what) {
    throw ConfigError(species + "." + quantity, "Error, on day " + std::to_string(day) + " the " + kind + " species " +
                                                    species + ": " + quantity + " " + what +
                                                    "; the run stops ... EXITING",
                      1);
}

// Species are taken one by one across all runs, so the first faulty species in list order is
// reported, with the first value of the earliest faulty run. The sum is tested only when no cell
// is faulty: two finite cells of 1e308 each add up to infinity and stop the run here.
void guardFungi(const World& world, const std::vector<FungiCheck>& runs, int day) {
    const std::vector<FungusSpecies*>& species = world.getFungusSpeciesList();
    for (std::size_t i = 0; i < species.size(); ++i) {
        double total = 0.0;
        for (const FungiCheck& run : runs) {
            if (run.faulty[i] != 0) {
                stop("fungus", species[i]->getScientificName(), "biomass", day,
                     "is " + valueText(run.firstFault[i]) + " in a cell");
            }
            total += run.totals[i];
        }
        if (!std::isfinite(total)) {
            stop("fungus", species[i]->getScientificName(), "biomass", day, "adds up to " + valueText(total));
        }
    }
}

std::vector<FungiCheck> checkAllFungi(const World& world) { return {checkFungi(world, 0, world.getCells().size())}; }

// A double is infinite or nan when all its exponent bits are set; testing the
// bits of all traits without a branch keeps the common case to a few
// instructions per trait.
constexpr std::uint64_t kExponent = 0x7ff0000000000000ULL;
// ORs every trait's test instead of returning early, so the loop has no branch that depends on the
// data.
bool anyNonFinite(const TraitValues& traits) {
    bool bad = false;
    for (std::size_t i = 0; i < traits.size(); ++i) {
        const double value = traits[i];
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        bad |= (bits & kExponent) == kExponent;
    }
    return bad;
}
}  // namespace

// A non-finite value is still added to its total, but guardFungi reports the cell's value before
// it tests the total that value spoils.
FungiCheck checkFungi(const World& world, std::size_t begin, std::size_t end) {
    const std::vector<FungusSpecies*>& species = world.getFungusSpeciesList();
    const std::vector<TerrainCell*>& cells = world.getCells();
    FungiCheck check{std::vector<double>(species.size(), 0.0), std::vector<char>(species.size(), 0),
                     std::vector<double>(species.size(), 0.0)};
    for (std::size_t k = begin; k < end; ++k) {
        for (std::size_t i = 0; i < species.size(); ++i) {
            const double biomass = cells[k]->getFungusBiomass(*species[i]);
            if (!std::isfinite(biomass) && check.faulty[i] == 0) {
                check.faulty[i] = 1;
                check.firstFault[i] = biomass;
            }
            check.totals[i] += biomass;
        }
    }
    return check;
}

// slotById is rebuilt each day and grown to fit the largest id. The eggs and steps counters
// restart, and living gets one zero per species.
void AnimalGuard::beginDay(const std::vector<AnimalSpecies*>& list) {
    found = false;
    steps = 0.0;
    eggs = 0.0;
    lastSearcher = nullptr;
    slotById.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const unsigned int id = list[i]->getID();
        if (id >= slotById.size()) {
            slotById.resize(id + 1, 0);
        }
        slotById[id] = static_cast<unsigned int>(i);
    }
    living.assign(list.size(), 0);
}

// The slot is looked up only when the species differs from the previous animal's; an animal whose
// id lies beyond slotById is counted nowhere.
void AnimalGuard::count(const std::vector<Animal*>& animals, std::size_t from) {
    // Neighbours in a container are mostly of one species.
    const AnimalSpecies* last = nullptr;
    unsigned long long* tally = nullptr;
    for (std::size_t i = from; i < animals.size(); ++i) {
        const AnimalSpecies* s = animals[i]->getSpecies();
        if (s != last) {
            last = s;
            const unsigned int id = s->getID();
            tally = id < slotById.size() ? &living[slotById[id]] : nullptr;
        }
        if (tally) {
            ++*tally;
        }
    }
}

void AnimalGuard::fault(const Animal& a, const std::string& faultQuantity, const std::string& faultWhat) {
    found = true;
    species = a.getSpecies()->getScientificName();
    quantity = faultQuantity;
    what = faultWhat;
}

// The branch-free test clears most animals. Only a failing animal is scanned again for its first
// non-finite trait, which is named from traitNames or as "trait i" past the end of that list.
bool AnimalGuard::traitsFinite(const Animal& a) {
    const TraitValues& traits = a.getTraits();
    if (!anyNonFinite(traits)) {
        return true;
    }
    const std::vector<std::string>& names = AnimalSpecies::traitNames();
    for (std::size_t i = 0; i < traits.size(); ++i) {
        if (!std::isfinite(traits[i])) {
            const std::string name = i < names.size() ? names[i] : "trait " + std::to_string(i);
            fault(a, name, "of animal " + std::to_string(a.getId()) + " is " + valueText(traits[i]));
            break;
        }
    }
    return false;
}

// Eggs are counted here even after a fault, since they stay unchanged until the day ends. The
// checks then stop at the first fault, and negative areas add no steps. Example: an area of 2e7
// exceeds the 1e7 bound, and once the running sum passes 1e11, the animal that crossed it is
// blamed.
void AnimalGuard::afterTuning(const TerrainCell& cell) {
    count(cell.getAnimals(UNBORN), 0);
    if (found) {
        return;
    }
    for (unsigned int stage : kLivingStages) {
        for (const Animal* a : cell.getAnimals(stage)) {
            if (!traitsFinite(*a)) {
                return;
            }
            const double area = a->getTraits()[SEARCH_AREA];
            if (area > MAX_DAILY_SEARCH_AREA) {
                fault(*a, "search area",
                      "of animal " + std::to_string(a->getId()) + " is " + valueText(area) + " cells, beyond the " +
                          valueText(MAX_DAILY_SEARCH_AREA) + " one animal may search in a day");
                return;
            }
            steps += area > 0 ? area : 0;
            lastSearcher = a->getSpecies();
            if (steps > MAX_DAILY_STEPS) {
                fault(*a, "search area", "takes the day's searching steps of all animals beyond " + valueText(MAX_DAILY_STEPS));
                return;
            }
        }
    }
}

// Active and reproducing animals are counted in full, eggs only from firstNewEgg on. The checks
// stop once a fault is found, but counting goes on for every cell.
void AnimalGuard::afterBreeding(const TerrainCell& cell, std::size_t firstNewEgg) {
    // The older eggs passed the check after tuning (or the run stopped there),
    // so a fault here is the first in the cell's order all the same.
    for (unsigned int stage : kLivingStages) {
        const std::vector<Animal*>& animals = cell.getAnimals(stage);
        const std::size_t from = stage == UNBORN ? firstNewEgg : 0;
        for (std::size_t i = from; i < animals.size() && !found; ++i) {
            traitsFinite(*animals[i]);
        }
        count(animals, from);
    }
}

// The negated test skips clutches that are zero, negative or NaN. eggs is reset only by beginDay,
// so it sums every clutch of the day: a clutch of 2e6 stops the run at once, and clutches of 6e5
// stop it at the 167th, when eggs reaches 1.002e8.
void AnimalGuard::beforeClutch(const Animal& parent, double clutch, int day) {
    if (!(clutch > 0)) {
        return;
    }
    const std::string species = parent.getSpecies()->getScientificName();
    if (clutch > MAX_CLUTCH) {
        stop("animal", species, "clutch", day,
             "of animal " + std::to_string(parent.getId()) + " is " + countText(clutch) + " eggs, beyond the " +
                 valueText(MAX_CLUTCH) + " one animal may lay at once");
    }
    eggs += clutch;
    if (eggs > MAX_DAILY_EGGS) {
        stop("animal", species, "clutch", day,
             "of animal " + std::to_string(parent.getId()) + " takes the day's eggs of all animals beyond " +
                 valueText(MAX_DAILY_EGGS));
    }
}

// Does afterBreeding's egg step alone, for a cell whose new eggs are checked apart from its other
// animals.
void AnimalGuard::afterNewEggs(const TerrainCell& cell, std::size_t firstNewEgg) {
    const std::vector<Animal*>& eggs = cell.getAnimals(UNBORN);
    for (std::size_t i = firstNewEgg; i < eggs.size() && !found; ++i) {
        traitsFinite(*eggs[i]);
    }
    count(eggs, firstNewEgg);
}

// Counts add even after a fault. This guard's fault wins over later's, and later's wins over a new
// steps fault. Otherwise the steps add, and a total past the bound is blamed on later's last
// searcher, for example 6e10 followed by 5e10 making 1.1e11.
void AnimalGuard::absorb(const AnimalGuard& later) {
    for (std::size_t i = 0; i < living.size() && i < later.living.size(); ++i) {
        living[i] += later.living[i];
    }
    if (found) {
        return;
    }
    if (later.found) {
        found = true;
        species = later.species;
        quantity = later.quantity;
        what = later.what;
        return;
    }
    steps += later.steps;
    if (steps > MAX_DAILY_STEPS && later.lastSearcher != nullptr) {
        found = true;
        species = later.lastSearcher->getScientificName();
        quantity = "search area";
        what = "takes the day's searching steps of all animals beyond " + valueText(MAX_DAILY_STEPS);
    }
}

void AnimalGuard::raise(int day) const {
    if (found) {
        stop("animal", species, quantity, day, what);
    }
}

// The serial form: all cells are checked as one run.
void guardBeforeMoving(const World& world, const AnimalGuard& animals, int day) {
    guardBeforeMoving(world, checkAllFungi(world), animals, day);
}

void guardBeforeMoving(const World& world, const std::vector<FungiCheck>& fungi, const AnimalGuard& animals, int day) {
    guardFungi(world, fungi, day);
    animals.raise(day);
}

void guardBeforeWriting(const World& world, const AnimalGuard& animals, int day) {
    guardBeforeWriting(world, checkAllFungi(world), animals, day);
}

// A machine size of zero or less skips the memory check. The estimate is each species' living
// count times bytesPerAnimal, and the species with the most living animals is named, the first in
// the list on a tie. Example: one million animals of 2000 bytes come to about 1907 MiB, which
// stops a run on a 1024 MiB machine.
void guardBeforeWriting(const World& world, const std::vector<FungiCheck>& fungi, const AnimalGuard& animals, int day) {
    guardFungi(world, fungi, day);
    animals.raise(day);
    // The living animals with the memory each takes, against the machine's:
    // stopped here with a message rather than by the system without one.
    const double physical = static_cast<double>(physicalMemoryBytes());
    if (physical <= 0) {
        return;
    }
    const std::vector<AnimalSpecies*>& species = world.getAnimalSpeciesList();
    const std::vector<unsigned long long>& living = animals.counted();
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
