// The parallel schedule of the day (docs/parallel.md): the phases of the
// sequential day in the same order, the per-cell ones spread over threads.
// Every cell draws from its own stream keyed by (seed, day, phase, cell);
// what crosses cells is planned from the state at the start of a pass and
// committed per destination in a fixed order, or done in one thread in
// storage order; so the results do not depend on the number of threads.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "organisms/Animal.h"
#include "simulation/ParallelDay.h"
#include "simulation/World.h"
#include "simulation/WorldGuards.h"
#include "terrain/TerrainCell.h"

void World::setThreads(unsigned int n) {
    threads = n == 0 ? 1 : n;
    parallelDay.reset();
}

unsigned int World::defaultThreads() {
    const unsigned int cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

void World::runParallelDay(unsigned int day, unsigned int days) {
    if (!parallelDay) {
        parallelDay.reset(new ParallelDay(*this, threads));
    }
    parallelDay->run(day, days);
}

namespace {
// The pool is locked while the threads of a phase share it.
class SharedPool {
public:
    explicit SharedPool(Pool& p) : pool(p) { pool.setShared(true); }
    ~SharedPool() { pool.setShared(false); }
    SharedPool(const SharedPool&) = delete;
    SharedPool& operator=(const SharedPool&) = delete;

private:
    Pool& pool;
};

// New animals of this thread take provisional numbers from `counter`.
class LocalIds {
public:
    explicit LocalIds(int& counter) { Animal::localIdCounter = &counter; }
    ~LocalIds() { Animal::localIdCounter = nullptr; }
    LocalIds(const LocalIds&) = delete;
    LocalIds& operator=(const LocalIds&) = delete;
};

// A run's guard, worked on in a copy made by the thread of the run: the
// tallies of the guards of neighbouring runs share cache lines, and the
// threads would take those lines from each other at every animal.
struct RunGuard {
    explicit RunGuard(AnimalGuard& g) : shared(g), local(g) {}
    ~RunGuard() { close(); }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    void close() {
        if (!closed) {
            shared = local;
            closed = true;
        }
    }
    AnimalGuard& shared;
    AnimalGuard local;
    bool closed = false;
};

// Trait-log lines written with provisional numbers (each line starts with
// the number and a tab), written to `out` with `base` added to each.
void writeRenumbered(std::ostream& out, const std::string& lines, int base) {
    std::size_t pos = 0;
    while (pos < lines.size()) {
        const std::size_t tab = lines.find('\t', pos);
        std::size_t end = lines.find('\n', tab);
        end = end == std::string::npos ? lines.size() : end + 1;
        const long local = std::strtol(lines.c_str() + pos, nullptr, 10);
        out << base + static_cast<int>(local);
        out.write(lines.data() + tab, static_cast<std::streamsize>(end - tab));
        pos = end;
    }
}
}  // namespace

ParallelDay::ParallelDay(World& w, unsigned int threads)
    : world(w),
      pool(threads == 0 ? 1 : threads),
      times({{"hatch and tune", 0, 0},
             {"fungal growth and spread", 0, 0},
             {"chemostat (read by runs, added in order)", 0, 0},
             {"movement (slabs in rounds)", 0, 0},
             {"feeding to breeding, numbering as runs end", 0, 0},
             {"numbering left over (one thread)", 0, 0},
             {"daily outputs (census taken while feeding)", 0, 0},
             {"removal of the dead", 0, 0},
             {"movement: reproducing walkers (thread CPU)", 0, 0},
             {"movement: active animals' slabs (thread CPU)", 0, 0},
             {"guards (fungi by runs of cells)", 0, 0},
             {"predation matrix and snapshots (one thread)", 0, 0}}) {}

namespace {
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

template <typename Phase>
void ParallelDay::timed(std::size_t index, Phase phase) {
    const double cpu = processCpuSeconds();
    const double wall = wallSeconds();
    phase();
    times[index].cpu += processCpuSeconds() - cpu;
    times[index].wall += wallSeconds() - wall;
}

std::size_t ParallelDay::chunks() const { return (world.cells.size() + CHUNK - 1) / CHUNK; }

std::size_t ParallelDay::chunkEnd(std::size_t chunk) const {
    const std::size_t end = (chunk + 1) * CHUNK;
    return end < world.cells.size() ? end : world.cells.size();
}

template <typename Work>
void ParallelDay::eachCell(unsigned int day, StreamPhase phase, unsigned int stages, Work work) {
    const std::vector<TerrainCell*>& cells = world.cells;
    const std::uint32_t seed = world.generators.seed();
    pool.forEach(chunks(), [&](std::size_t chunk) {
        UnitStream stream;
        UnitStreamScope scope(stream);
        // Phases run on their own (in tests) may have no guards.
        AnimalGuard unguarded;
        std::optional<RunGuard> run;
        if (chunk < guards.size()) {
            run.emplace(guards[chunk]);
        }
        AnimalGuard& guard = run ? run->local : unguarded;
        const std::size_t end = chunkEnd(chunk);
        for (std::size_t k = chunkBegin(chunk); k < end; ++k) {
            // The records of the next cells are on their way into the cache
            // while this one is worked on, as in the sequential sweeps.
            if (stages != 0 && k + 2 < end) {
                cells[k + 2]->prefetchContainers(stages);
            }
            if (stages != 0 && k + 1 < end) {
                cells[k + 1]->prefetchAnimals(stages);
            }
            stream.start(seed, day, phase, k);
            work(*cells[k], k, guard);
        }
    });
}

void ParallelDay::run(unsigned int day, unsigned int days) {
    const int d = static_cast<int>(day);
    std::cout << "Running on day " << day << " out of " << days << std::endl;
    timed(0, [&] { hatchAndTune(day); });
    timed(1, [&] { growFungi(day); });
    timed(2, [&] { applyChemostat(day); });
    timed(10, [&] { guardBeforeMoving(world, checkFungiByRuns(), world.animalGuard, d); });
    timed(3, [&] { moveAnimals(day); });
    timed(4, [&] { feedMetabolizeAndBreed(day); });
    timed(5, [&] { numberNewAnimals(); });
    timed(10, [&] { guardBeforeWriting(world, checkFungiByRuns(), world.animalGuard, d); });
    timed(6, [&] { writeDailyOutputs(day); });
    timed(7, [&] { purgeDead(); });
    timed(11, [&] {
        world.writePredationMatrix();
        world.savePeriodicSnapshots(day);
    });
}

std::vector<FungiCheck> ParallelDay::checkFungiByRuns() {
    std::vector<FungiCheck> runs(chunks());
    pool.forEach(chunks(), [&](std::size_t chunk) { runs[chunk] = checkFungi(world, chunkBegin(chunk), chunkEnd(chunk)); });
    return runs;
}

void ParallelDay::hatchAndTune(unsigned int day) {
    const int d = static_cast<int>(day);
    world.animalGuard.beginDay(world.animalSpeciesList);
    guards.resize(chunks());
    for (AnimalGuard& g : guards) {
        g.beginDay(world.animalSpeciesList);
    }
    eachCell(day, StreamPhase::HATCH, stageMask(UNBORN) | stageMask(ACTIVE),
             [d](TerrainCell& cell, std::size_t, AnimalGuard& guard) {
                 cell.activateAnimals(d);
                 cell.tuneTraits();
                 guard.afterTuning(cell);
             });
    for (const AnimalGuard& g : guards) {
        world.animalGuard.absorb(g);
    }
}

void ParallelDay::growFungi(unsigned int day) {
    // Growth, each cell listing what spills over; then each cell takes the
    // spill-over of the cells around, in their order, and commits it.
    spill.resize(world.cells.size());
    eachCell(day, StreamPhase::GROW, 0,
             [this](TerrainCell& cell, std::size_t k, AnimalGuard&) { cell.growFungiKeepingSpill(spill[k]); });
    // The cells around are walked in storage order without keeping a list
    // for every cell (a list each would cost a large soil tens of megabytes).
    const Grid grid = world.getGrid();
    pool.forEach(chunks(), [this, &grid](std::size_t chunk) {
        for (std::size_t k = chunkBegin(chunk); k < chunkEnd(chunk); ++k) {
            TerrainCell& cell = *world.cells[k];
            walkBox<BoxOrder::Storage>(grid, cell.getPoint(), 1, [&](const Coordinate3D<long>& p) {
                const std::size_t from = grid.index(p);
                if (from == k) {
                    return;
                }
                for (const auto& share : spill[from]) {
                    cell.takeSpill(share.first, share.second);
                }
            });
            cell.commitFungiSpread();
        }
    });
}

void ParallelDay::applyChemostat(unsigned int day) {
    // The cells' biomass and capacity are read side by side (a pass over
    // memory), then added up in storage order on one thread, as the
    // sequential day adds them.
    double biomass = 0.0;
    double capacity = 0.0;
    if (world.timelapseForChemostatEffect == 0) {
        const std::vector<TerrainCell*>& cells = world.cells;
        chemostatReadings.resize(2 * cells.size());
        pool.forEach(chunks(), [&](std::size_t chunk) {
            for (std::size_t k = chunkBegin(chunk); k < chunkEnd(chunk); ++k) {
                chemostatReadings[2 * k] = cells[k]->getTotalFungusBiomass();
                chemostatReadings[2 * k + 1] = cells[k]->getWeightedMaximumFungiCapacity();
            }
        });
        for (std::size_t k = 0; k < cells.size(); ++k) {
            biomass += chemostatReadings[2 * k];
            capacity += chemostatReadings[2 * k + 1];
        }
    }
    if (world.chemostatDue(day, biomass, capacity)) {
        pool.forEach(chunks(), [&](std::size_t chunk) {
            for (std::size_t k = chunkBegin(chunk); k < chunkEnd(chunk); ++k) {
                world.cells[k]->setFungiFromChemostatEffect(world.fungusSpeciesList, world.increaseForChemostatEffect);
            }
        });
    }
}

std::vector<WalkBounds> ParallelDay::slabs() const {
    // At least SLAB cells thick, so that few walks leave their slab; an
    // even number of slabs, so that both colours have as many.
    const long width = static_cast<long>(world.getWidth());
    long n = width / static_cast<long>(SLAB);
    if (n > 1 && n % 2 == 1) {
        n -= 1;
    }
    n = n < 1 ? 1 : n;
    std::vector<WalkBounds> list;
    for (long j = 0; j < n; ++j) {
        list.push_back({j * width / n, (j + 1) * width / n});
    }
    return list;
}

void ParallelDay::moveAnimals(unsigned int day) {
    // The reproducing walkers in one sweep in storage order (stream WALK of
    // each cell), beside the active animals, which move slab by slab: the
    // even slabs side by side, then the odd ones, each in storage order
    // (stream MOVE of each cell). A walk that steps more than HALO columns
    // beyond its slab pauses and goes on at the start of the next round of
    // the slab it stepped into (stream RESUME of the slab and round), until
    // every walk is done. (Pausing at the slab's own edge hid the prey that
    // step back and forth across it for rounds, and left M's fungus 8 %
    // richer than the sequential day's.)
    const int d = static_cast<int>(day);
    const std::vector<TerrainCell*>& cells = world.cells;
    world.forageMap.begin(world.cells, world.getGrid(), world.fungusSpeciesList);
    world.beginMovement(world.mateMap, world.forageMap);
    const std::uint32_t seed = world.generators.seed();
    const std::vector<WalkBounds> bounds = slabs();
    const std::size_t n = bounds.size();
    const long width = static_cast<long>(world.getWidth());
    // A walk may go HALO columns beyond its slab before it pauses: the
    // columns it may change and those it may read (one more) stay apart from
    // those of the next slab of its colour, the slabs being at least
    // 2 HALO + 2 wide.
    std::vector<WalkBounds> reach;
    for (const WalkBounds& b : bounds) {
        const long halo = static_cast<long>(HALO);
        reach.push_back({std::max(0L, b.xBegin - halo), std::min(width, b.xEnd + halo)});
    }
    const long rows = static_cast<long>(world.getLength()) * static_cast<long>(world.getDepth());
    std::vector<std::size_t> slabOfX(static_cast<std::size_t>(width));
    for (std::size_t j = 0; j < n; ++j) {
        for (long x = bounds[j].xBegin; x < bounds[j].xEnd; ++x) {
            slabOfX[static_cast<std::size_t>(x)] = j;
        }
    }
    std::vector<std::vector<PausedWalk>> resuming(n);
    std::vector<std::vector<PausedWalk>> paused(n);
    std::vector<double> cpu(n + 1, 0.0);
    slabCost.resize(n + 1, 0.0);

    const auto walkers = [&] {
        // Only the walkers read the mate map: it is made here, beside the
        // first slabs, not before them.
        world.mateMap.build(world.cells, world.getGrid());
        const unsigned int stages = stageMask(REPRODUCING);
        UnitStream stream;
        UnitStreamScope scope(stream);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            if (k + 2 < cells.size()) {
                cells[k + 2]->prefetchContainers(stages);
            }
            if (k + 1 < cells.size()) {
                cells[k + 1]->prefetchAnimals(stages);
            }
            stream.start(seed, day, StreamPhase::WALK, k);
            cells[k]->moveReproducing(d, false);
        }
    };
    const auto slab = [&](std::size_t j, unsigned int round) {
        UnitStream stream;
        UnitStreamScope scope(stream);
        stream.start(seed, day, StreamPhase::RESUME, static_cast<std::uint64_t>(round) * n + j);
        for (const PausedWalk& w : resuming[j]) {
            TerrainCell::resumeWalk(w, d, reach[j], paused[j]);
        }
        resuming[j].clear();
        if (round >= 2) {
            return;
        }
        const unsigned int stages = stageMask(ACTIVE);
        const std::size_t span = static_cast<std::size_t>(bounds[j].xEnd - bounds[j].xBegin);
        // The slab's cells in storage order: its part of each row.
        const auto cellOf = [&](std::size_t i) {
            return static_cast<std::size_t>(static_cast<long>(i / span) * width + bounds[j].xBegin) + i % span;
        };
        const std::size_t count = span * static_cast<std::size_t>(rows);
        for (std::size_t i = 0; i < count; ++i) {
            if (i + 2 < count) {
                cells[cellOf(i + 2)]->prefetchContainers(stages);
            }
            if (i + 1 < count) {
                cells[cellOf(i + 1)]->prefetchAnimals(stages);
            }
            const std::size_t k = cellOf(i);
            stream.start(seed, day, StreamPhase::MOVE, k);
            cells[k]->moveActive(d, &reach[j], &paused[j]);
        }
    };

    // The walkers and the first two rounds as one graph. The odd slabs wait
    // for all the even ones (a walk may jump and pause in any slab), but the
    // walkers, who meet no active animal, wait for nothing and hold no one:
    // the costliest ready task going first, they are left to a thread that
    // would otherwise idle at the end of round 0. Graph tasks: 0 the walkers,
    // then the slabs in order (slab j is task j + 1, in round j % 2).
    std::vector<std::vector<std::size_t>> waitsFor(n + 1);
    std::vector<double> cost(n + 1);
    cost[0] = slabCost[n];
    for (std::size_t j = 0; j < n; ++j) {
        cost[j + 1] = slabCost[j];
        for (std::size_t k = 0; j % 2 == 1 && k < n; k += 2) {
            waitsFor[j + 1].push_back(k + 1);
        }
    }
    // The slab each paused walk stands in, found by its slab's task as the
    // round ends, while the walks' records are in that thread's cache (and
    // before round 1 moves those paused in round 0 on).
    std::vector<std::vector<std::size_t>> destination(n);
    const auto slabTask = [&](std::size_t j, unsigned int round) {
        const double start = threadCpuSeconds();
        slab(j, round);
        destination[j].clear();
        for (const PausedWalk& w : paused[j]) {
            destination[j].push_back(slabOfX[static_cast<std::size_t>(w.animal->getCell()->getPoint().X())]);
        }
        cpu[j] += threadCpuSeconds() - start;
    };
    pool.forGraph(waitsFor, cost, [&](std::size_t t) {
        if (t == 0) {
            const double start = threadCpuSeconds();
            walkers();
            cpu[n] += threadCpuSeconds() - start;
            return;
        }
        const std::size_t j = t - 1;
        if (j % 2 == 1) {
            // The walks paused into this slab: by the slab they paused in,
            // then in the order they paused.
            for (std::size_t k = 0; k < n; k += 2) {
                for (std::size_t i = 0; i < paused[k].size(); ++i) {
                    if (destination[k][i] == j) {
                        resuming[j].push_back(paused[k][i]);
                    }
                }
            }
        }
        slabTask(j, static_cast<unsigned int>(j % 2));
    });
    // The paused walks of the last round go to the slab they stand in, slab
    // by slab in order, each slab's in the order they paused (after round 1,
    // those of round 0 that went to even slabs first, then round 1's).
    const auto route = [&](std::size_t j, bool evenOnly) {
        pauses += paused[j].size();
        for (std::size_t i = 0; i < paused[j].size(); ++i) {
            if (!evenOnly || destination[j][i] % 2 == 0) {
                resuming[destination[j][i]].push_back(paused[j][i]);
            }
        }
        paused[j].clear();
    };
    for (std::size_t k = 0; k < n; k += 2) {
        route(k, true);
    }
    std::vector<std::size_t> tasks;
    for (std::size_t j = 1; j < n; j += 2) {
        tasks.push_back(j);
    }
    for (unsigned int round = 2;; ++round) {
        for (std::size_t j : tasks) {
            route(j, false);
        }
        tasks.clear();
        for (std::size_t j = round % 2; j < n; j += 2) {
            if (!resuming[j].empty()) {
                tasks.push_back(j);
            }
        }
        if (tasks.empty()) {
            break;
        }
        pool.forEach(tasks.size(), [&](std::size_t t) { slabTask(tasks[t], round); });
    }
    times[8].cpu += cpu[n];
    for (std::size_t j = 0; j < n; ++j) {
        times[9].cpu += cpu[j];
    }
    slabCost = cpu;
    world.endMovement();
}

void ParallelDay::feedMetabolizeAndBreed(unsigned int day) {
    const int d = static_cast<int>(day);
    logsWanted = world.openAnimalLogsOnce();
    world.animalGuard.beginBreeding();
    // Each run's entries are set by its own task (every cell's first new egg
    // included), on its own thread.
    firstNewEgg.resize(world.cells.size());
    idsUsed.assign(chunks(), 0);
    traitLines.resize(chunks());
    guards.resize(chunks());
    fed = std::vector<std::atomic<char>>(chunks());
    numbered = 0;
    census.resize(chunks());
    censusDay = static_cast<long>(day);
    SharedPool shared(world.pool);
    // Per run of cells: the provisional numbers of its new animals, its
    // trait-log lines, and its guard (new eggs are checked once numbered).
    pool.forEach(chunks(), [&](std::size_t chunk) {
        Pool::Local local(world.pool);
        guards[chunk].beginDay(world.animalSpeciesList);
        world.emptyCensus(census[chunk].fungi, census[chunk].animals);
        int ids = 0;
        LocalIds numbering(ids);
        std::ostringstream& lines = traitLines[chunk];
        std::ostream none(nullptr);
        std::ostream& traits = logsWanted ? static_cast<std::ostream&>(lines) : none;
        const std::uint32_t seed = world.generators.seed();
        UnitStream stream;
        UnitStreamScope scope(stream);
        RunGuard guard(guards[chunk]);
        struct GuardScope {
            explicit GuardScope(AnimalGuard& g) { AnimalGuard::onThisThread = &g; }
            ~GuardScope() { AnimalGuard::onThisThread = nullptr; }
        } guardScope(guard.local);
        const std::size_t end = chunkEnd(chunk);
        const unsigned int stages = stageMask(ACTIVE) | stageMask(REPRODUCING);
        for (std::size_t k = chunkBegin(chunk); k < end; ++k) {
            if (k + 2 < end) {
                world.cells[k + 2]->prefetchContainers(stages);
            }
            if (k + 1 < end) {
                world.cells[k + 1]->prefetchAnimals(stages);
            }
            stream.start(seed, day, StreamPhase::LIFE, k);
            TerrainCell& cell = *world.cells[k];
            firstNewEgg[k] = static_cast<const TerrainCell&>(cell).getAnimals(UNBORN).size();
            cell.feedFungivores();
            cell.diePredatorsFromBackground(d);
            cell.assimPredators();
            cell.metabolizeAnimals(d);
            cell.breedAnimals(d, world.animalSpeciesList, none, traits);
            guard.local.afterBreeding(cell, static_cast<const TerrainCell&>(cell).getAnimals(UNBORN).size());
            // Nothing changes a cell's fungi or animals after its own step
            // until the census is written, so it is taken now, while the
            // records are in the cache, not in a pass of its own.
            cell.updateWorldFungiBiomassAndAnimalsPopulation(census[chunk].fungi, census[chunk].animals);
        }
        guard.close();
        idsUsed[chunk] = ids;
        // Numbered as soon as the runs before it are, so that only the runs
        // done out of order hold their log lines (a day's lines of a large
        // soil are tens of megabytes), and the numbering overlaps the work:
        // by whichever thread finds the numbering free; a thread that finds
        // it taken goes on to its next run rather than wait.
        fed[chunk].store(1, std::memory_order_release);
        std::unique_lock<std::mutex> hold(numberingLock, std::try_to_lock);
        if (hold.owns_lock()) {
            numberReadyRuns();
        }
    });
}

void ParallelDay::numberNewAnimals() {
    std::lock_guard<std::mutex> hold(numberingLock);
    numberReadyRuns();
}

void ParallelDay::numberReadyRuns() {
    while (numbered < fed.size() && fed[numbered].load(std::memory_order_acquire) != 0) {
        numberRun(numbered++);
    }
}

void ParallelDay::numberRun(std::size_t chunk) {
    // The new animals' lasting numbers, their log lines and their check, in
    // storage order.
    const std::vector<TerrainCell*>& cells = world.cells;
    const int base = Animal::animalID;
    AnimalGuard& guard = guards[chunk];
    for (std::size_t k = chunkBegin(chunk); k < chunkEnd(chunk); ++k) {
        const std::vector<Animal*>& eggs = static_cast<const TerrainCell&>(*cells[k]).getAnimals(UNBORN);
        for (std::size_t i = firstNewEgg[k]; i < eggs.size(); ++i) {
            eggs[i]->renumber(base + eggs[i]->getId());
        }
        guard.afterNewEggs(*cells[k], firstNewEgg[k]);
    }
    world.animalGuard.absorb(guard);
    if (logsWanted) {
        writeRenumbered(*world.traitsLog, traitLines[chunk].str(), base);
        traitLines[chunk] = std::ostringstream();  // its memory too, not only its text
    }
    Animal::animalID += idsUsed[chunk];
}

void ParallelDay::writeDailyOutputs(unsigned int day) {
    // The census run by run of cells (taken by the feeding phase, when it ran
    // this day); the runs' sums are added in their order, so the totals are
    // the same for any number of threads.
    const int d = static_cast<int>(day);
    world.writeDailyTables(d);
    if (censusDay != static_cast<long>(day)) {
        census.resize(chunks());
        pool.forEach(chunks(), [&](std::size_t chunk) {
            Census& c = census[chunk];
            world.emptyCensus(c.fungi, c.animals);
            const std::size_t end = chunkEnd(chunk);
            for (std::size_t k = chunkBegin(chunk); k < end; ++k) {
                if (k + 2 < end) {
                    world.cells[k + 2]->prefetchContainers(ALL_STAGES);
                }
                if (k + 1 < end) {
                    world.cells[k + 1]->prefetchAnimals(ALL_STAGES);
                }
                world.cells[k]->updateWorldFungiBiomassAndAnimalsPopulation(c.fungi, c.animals);
            }
        });
    }
    censusDay = -1;
    Census total;
    world.emptyCensus(total.fungi, total.animals);
    for (const Census& c : census) {
        for (const auto& f : c.fungi) {
            total.fungi[f.first] += f.second;
        }
        for (const auto& a : c.animals) {
            std::vector<unsigned int>& counts = total.animals[a.first];
            for (std::size_t s = 0; s < counts.size(); ++s) {
                counts[s] += a.second[s];
            }
        }
    }
    world.writeDailySummaries(d, total.fungi, total.animals);
}

void ParallelDay::purgeDead() {
    SharedPool shared(world.pool);
    pool.forEach(chunks(), [this](std::size_t chunk) {
        Pool::Local local(world.pool);
        for (std::size_t k = chunkBegin(chunk); k < chunkEnd(chunk); ++k) {
            world.cells[k]->purgeDeadAnimals();
        }
    });
}
