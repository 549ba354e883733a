#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "numerics/CounterStream.h"
#include "simulation/WorkerPool.h"
#include "simulation/WorldGuards.h"
#include "terrain/TerrainCell.h"

class World;

// The parallel schedule of the day (docs/parallel.md). The cells are cut
// into fixed runs of CHUNK cells in storage order, the same for any number
// of threads; a task is one run. Whatever a phase gathers across cells (new
// animals' numbers, lines of the trait log, the guards' findings) is kept per
// run and merged in run order, so the outputs come in storage order.
class ParallelDay {
public:
    static constexpr std::size_t CHUNK = 64;
    // The least width of the slabs of soil whose active animals move side
    // by side.
    static constexpr std::size_t SLAB = 5;
    // How far beyond its slab a walk goes on before it pauses.
    static constexpr std::size_t HALO = 1;
    static_assert(SLAB >= 2 * HALO + 2, "the reach of slabs of one colour must not meet");

    ParallelDay(World& world, unsigned int threads);
    void run(unsigned int day, unsigned int days);

    // Process CPU time (all threads) and elapsed time spent in each phase
    // since the schedule started, for the benchmark.
    struct PhaseTime {
        const char* name;
        double cpu;
        double wall;
    };
    const std::vector<PhaseTime>& phaseTimes() const { return times; }
    // Walks that stepped out of their slab's reach and paused, since the
    // schedule started (a walk may pause more than once).
    std::size_t pausedWalks() const { return pauses; }

    // The phases on their own, in the order run() calls them (tests call
    // them on small worlds).
    void hatchAndTune(unsigned int day);
    void growFungi(unsigned int day);
    void applyChemostat(unsigned int day);
    void moveAnimals(unsigned int day);
    void feedMetabolizeAndBreed(unsigned int day);
    // The new animals' lasting numbers, their trait-log lines and the guard,
    // in storage order: feedMetabolizeAndBreed numbers each run of cells
    // once those before it are; this numbers any left.
    void numberNewAnimals();
    void writeDailyOutputs(unsigned int day);
    void purgeDead();

private:
    std::size_t chunks() const;
    std::vector<WalkBounds> slabs() const;
    std::size_t chunkBegin(std::size_t chunk) const { return chunk * CHUNK; }
    std::size_t chunkEnd(std::size_t chunk) const;
    // Runs `work(cell, index, guard)` on every cell, run by run on the pool's
    // threads, each cell drawing from its unit stream of `phase` and checked
    // by the guard of its run.
    // `stages`: the containers to prefetch (0: none).
    template <typename Work>
    void eachCell(unsigned int day, StreamPhase phase, unsigned int stages, Work work);

    // The fungi's part of the guards, run by run of cells.
    std::vector<FungiCheck> checkFungiByRuns();

    template <typename Phase>
    void timed(std::size_t index, Phase phase);

    World& world;
    WorkerPool pool;
    std::vector<TerrainCell::Spill> spill;
    // Each cell's fungal biomass and capacity, for the chemostat.
    std::vector<double> chemostatReadings;
    std::vector<std::size_t> firstNewEgg;
    // Per run of cells: the animals it numbered and the trait-log lines it wrote.
    std::vector<int> idsUsed;
    std::vector<std::ostringstream> traitLines;
    // Runs fed (1) this day, and how many from the first are numbered (under
    // numberingLock).
    std::vector<std::atomic<char>> fed;
    std::size_t numbered = 0;
    std::mutex numberingLock;
    void numberRun(std::size_t chunk);
    // Numbers the runs fed since, in order, up to the first not yet fed; the
    // caller holds numberingLock.
    void numberReadyRuns();
    std::vector<AnimalGuard> guards;
    // The census of each run of cells, and the day it was taken on (-1: none
    // since the last outputs).
    struct Census {
        std::map<const FungusSpecies*, double> fungi;
        std::map<const AnimalSpecies*, std::vector<unsigned int>> animals;
    };
    std::vector<Census> census;
    long censusDay = -1;
    // Thread CPU time of each slab's movement on the day before.
    std::vector<double> slabCost;
    std::vector<PhaseTime> times;
    std::size_t pauses = 0;
    bool logsWanted = false;
};
