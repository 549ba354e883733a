#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Guards that stop a run whose state has gone where no result can come from:
// a number that is no longer finite, a day whose animals would search without
// end, or animals that will not fit in the machine. Each raises
// ConfigError(key, message, 1) naming the species, the quantity and the day,
// so the run ends with status 1 and its manifest says "failed". They only
// read the world.

class Animal;
class AnimalSpecies;
class TerrainCell;
class World;

// The most cells one animal may search in a day. Real search areas are tens
// of cells; beyond this a day would not end in any useful time.
constexpr double MAX_DAILY_SEARCH_AREA = 1e7;
// The most searching steps of all animals together in one day.
constexpr double MAX_DAILY_STEPS = 1e11;
// The most eggs one parent may lay in a clutch, and all parents together in
// a day. Real clutches are tens of eggs; every egg is drawn and built, kept
// or not, so beyond these a day would not end in any useful time.
constexpr double MAX_CLUTCH = 1e6;
constexpr double MAX_DAILY_EGGS = 1e8;

// The animals' part of the guards. Reading every animal's record again costs
// a pass over memory, so the day's own passes hand each cell over once its
// animals are done (tuned, or fed, metabolized and bred), while the records
// are still in the cache; nothing changes them between there and the guard.
// The first fault found is kept and raised where the guard stands, after the
// fungi's check, so a run stops with the message it would stop with if the
// guard walked the animals itself: same animal, same order, same text.
class AnimalGuard {
public:
    // The guard that clutches laid on this thread report to: the parallel
    // schedule gives each run of cells its own; null for the world's.
    inline static thread_local AnimalGuard* onThisThread = nullptr;
    // Starts the day: no fault, no steps, no one counted.
    void beginDay(const std::vector<AnimalSpecies*>& species);
    // A cell's living animals after tuning: every trait finite, each search
    // area and the steps of all animals so far within the bounds above. Its
    // eggs are counted for their species: an egg is neither eaten nor changed
    // until it hatches, so the eggs that did not hatch today are still there,
    // unchanged, at the end of the day.
    void afterTuning(const TerrainCell& cell);
    // Starts the pass that ends the day.
    void beginBreeding() { found = false; }
    // Before a parent lays its clutch of `eggs` (Animal::clutchSize): the
    // clutch, and the eggs of the day so far, within the bounds above.
    // Raised at once, since the laying itself is what would not end.
    void beforeClutch(const Animal& parent, double eggs, int day);
    // A cell's living animals at the end of the day, its eggs from
    // `firstNewEgg` on (those laid today): every trait finite; each is counted
    // for its species.
    void afterBreeding(const TerrainCell& cell, std::size_t firstNewEgg);
    // The parallel schedule checks runs of cells each with a guard of its
    // own (begun with beginDay) and folds them into the day's guard in
    // storage order: counts add up, the first fault stands, and the steps of
    // all animals are checked against their bound on the running total.
    void absorb(const AnimalGuard& later);
    // The eggs laid today in `cell`, from `firstNewEgg` on, on their own
    // (afterBreeding without them checks the rest: firstNewEgg = size).
    void afterNewEggs(const TerrainCell& cell, std::size_t firstNewEgg);
    // Raises the first fault found, if any.
    void raise(int day) const;
    // The living animals of each species at the end of the day, in the order
    // of the list given to beginDay.
    const std::vector<unsigned long long>& counted() const { return living; }

private:
    bool traitsFinite(const Animal& a);
    void fault(const Animal& a, const std::string& quantity, const std::string& what);
    void count(const std::vector<Animal*>& animals, std::size_t from);

    bool found = false;
    std::string species;
    std::string quantity;
    std::string what;
    double steps = 0.0;
    double eggs = 0.0;
    // The species of the last animal whose steps were counted.
    const AnimalSpecies* lastSearcher = nullptr;
    // Species id -> place in the list given to beginDay (ids are shared with
    // the fungi, so the vector has gaps).
    std::vector<unsigned int> slotById;
    std::vector<unsigned long long> living;
};

// The fungi of the cells [begin, end) in storage order: each species' total
// biomass and the first biomass that is not finite, if any. The parallel
// schedule checks runs of cells side by side; the guards below take the runs
// in order and raise what one pass over all cells would.
struct FungiCheck {
    // Per fungus species, in the world's order.
    std::vector<double> totals;
    std::vector<char> faulty;
    std::vector<double> firstFault;
};
FungiCheck checkFungi(const World& world, std::size_t begin, std::size_t end);

// Before the animals move: the fungi finite, then the fault the tuning pass
// found, if any.
void guardBeforeMoving(const World& world, const AnimalGuard& animals, int day);
void guardBeforeMoving(const World& world, const std::vector<FungiCheck>& fungi, const AnimalGuard& animals, int day);
// Before the day's outputs are written: the fungi finite, the fault the
// breeding pass found, then the living animals within the machine's memory.
void guardBeforeWriting(const World& world, const AnimalGuard& animals, int day);
void guardBeforeWriting(const World& world, const std::vector<FungiCheck>& fungi, const AnimalGuard& animals, int day);
