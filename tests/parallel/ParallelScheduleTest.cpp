#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "numerics/CounterStream.h"
#include "numerics/Random.h"
#include "organisms/Animal.h"
#include "simulation/ParallelDay.h"
#include "simulation/World.h"
#include "species/Species.h"
#include "support/TempDir.h"
#include "support/TinyWorld.h"

namespace {
using boost::property_tree::ptree;

std::map<std::string, std::string> readTree(const boost::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (boost::filesystem::recursive_directory_iterator it(root), end; it != end; ++it) {
        if (boost::filesystem::is_regular_file(it->path())) {
            std::ifstream in(it->path().string(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[boost::filesystem::relative(it->path(), root).generic_string()] = bytes.str();
        }
    }
    return files;
}

ptree goldenConfig(const std::string& folder) {
    ptree tree;
    boost::property_tree::read_json(std::string(EDAPHON_TEST_SOURCE_DIR) + "/e2e/" + folder + "/run_params", tree);
    return tree;
}

// Every output file of `days` days of `tree` in the parallel schedule on
// `threads` threads, as a fresh process would write them.
std::map<std::string, std::string> runParallel(ptree tree, unsigned int seed, unsigned int days, unsigned int threads) {
    TempDir dir;
    tree.put("simulation.outputDirectory", dir.file("output"));
    tree.put("simulation.schedule", "parallel");
    tree.put("simulation.threads", threads);
    Species::speciesCounter = 0;
    Animal::animalID = 0;
    testing::internal::CaptureStdout();
    {
        World world(tree, seed);
        world.setConfigurationCopy(dir.file("given_params"), "{}");
        EXPECT_EQ(world.getThreads(), threads);
        world.evolveWorld(days);
    }
    testing::internal::GetCapturedStdout();
    return readTree(dir.file("output"));
}

FungusSpecies* addUnitRateSpecies(TinyWorld& tw, const std::string& name) {
    FungusSpecies* s = new FungusSpecies(name, 0.0, 0.0);
    s->setGrowingRateParams(0.0, 100.0, 10.0);
    s->setZeroFungi(10.0);
    tw.world().addFungusSpecies(s);
    return s;
}

// Never grows at the water levels used here; it only takes room.
FungusSpecies* addIdleSpecies(TinyWorld& tw, const std::string& name) {
    FungusSpecies* s = new FungusSpecies(name, 0.0, 0.0);
    s->setGrowingRateParams(200.0, 300.0, 10.0);
    tw.world().addFungusSpecies(s);
    return s;
}

// A line of ten cells with a fungus three times richer in every next cell, so
// that a grazer steps one cell to the right each time; with `killer`, a
// sit-and-wait hunter in cell 5 kills whoever walks in.
struct GradientLine {
    TinyWorld w{10, 1, 1};
    Animal* grazer = nullptr;
    GradientLine(unsigned int from, double steps, bool killer) {
        FungusSpecies* f = w.addFungusSpecies("fungus");
        AnimalSpecies* g = w.addAnimalSpecies("grazer", DOES_NOT_HUNT);
        g->addEdibleFungusSpecies(f);
        AnimalSpecies* top = w.addAnimalSpecies("top", SIT_AND_WAIT);
        top->addEdibleAnimalSpecies(g);
        w.finishSpecies();
        setRandomBounds(g, killer ? 0.0 : 1.0, killer ? 0.0 : 1.0);
        setRandomBounds(top, 1.0, 1.0);
        float biomass = 1.0f;
        for (unsigned int x = 0; x < 10; ++x, biomass *= 3.0f) {
            w.addFungus(w.cell(x, 0, 0), f, biomass);
        }
        if (killer) {
            w.addAnimal(w.cell(5, 0, 0), top, ACTIVE,
                        TinyWorld::traitsWith(
                            {{SEARCH_AREA, 0.0}, {ENERGY_TANK, 1.0}, {BODY_SIZE, 1.0}, {VORACITY, 5.0}}));
        }
        grazer = w.addAnimal(w.cell(from, 0, 0), g, ACTIVE,
                             TinyWorld::traitsWith(
                                 {{SEARCH_AREA, steps}, {ENERGY_TANK, 0.05}, {BODY_SIZE, 0.1}, {VORACITY, 0.1}}));
    }
    void moveSequentially() {
        for (TerrainCell* cell : w.world().getCells()) {
            cell->moveAnimals(0);
        }
    }
};
}  // namespace

// The known-answer vectors published with Random123 (kat_vectors) for
// Philox4x32 with 10 rounds: counter, key, result.
TEST(CounterStream, Philox4x32x10GivesThePublishedAnswers) {
    struct Case {
        std::array<std::uint32_t, 4> counter;
        std::array<std::uint32_t, 2> key;
        std::array<std::uint32_t, 4> expected;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
        {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
         {0xffffffff, 0xffffffff},
         {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
        {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
         {0xa4093822, 0x299f31d0},
         {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(philox4x32x10(c.counter, c.key), c.expected) << std::hex << c.counter[0];
    }
}

// A unit's draws are a function of (seed, day, phase, unit) alone: the same
// key gives the same draws however the stream is reached, and a change in any
// one part gives others.
TEST(CounterStream, AUnitsDrawsDependOnItsKeyAlone) {
    struct Key {
        std::uint32_t seed, day;
        StreamPhase phase;
        std::uint64_t unit;
    };
    const auto draws = [](const Key& k) {
        RandomGenerators g(12345);
        UnitStream::seedGenerators(g, k.seed, k.day, k.phase, k.unit);
        std::vector<double> out;
        for (int i = 0; i < 40; ++i) {
            out.push_back(g.integers.next());
            out.push_back(randomUniform(g));
        }
        return out;
    };
    const Key base = {7, 3, StreamPhase::LIFE, 12};
    const std::vector<double> expected = draws(base);
    struct Case {
        std::string name;
        Key key;
        bool same;
    };
    const std::vector<Case> cases = {
        {"the same key", base, true},
        {"another seed", {8, 3, StreamPhase::LIFE, 12}, false},
        {"another day", {7, 4, StreamPhase::LIFE, 12}, false},
        {"another phase", {7, 3, StreamPhase::HATCH, 12}, false},
        {"another unit", {7, 3, StreamPhase::LIFE, 13}, false},
        {"a unit 2^32 further", {7, 3, StreamPhase::LIFE, 12 + (std::uint64_t(1) << 32)}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draws(c.key) == expected, c.same) << c.name;
    }
    // Through a UnitStream, started again after other units drew.
    UnitStream stream;
    stream.start(9, 9, StreamPhase::MOVE, 1);
    stream.generators().integers.next();
    stream.start(base.seed, base.day, base.phase, base.unit);
    RandomGenerators& g = stream.generators();
    for (std::size_t i = 0; i < expected.size(); i += 2) {
        ASSERT_EQ(g.integers.next(), expected[i]) << i;
        ASSERT_EQ(randomUniform(g), expected[i + 1]) << i;
    }
}

// The goldens' food webs (an active hunter; a sit-and-wait and an active
// hunter; other patches), and the first with a sit-and-wait hunter: every
// output file is the same on 1, 2 and 3 threads.
TEST(ParallelSchedule, OutputsDoNotDependOnTheNumberOfThreads) {
    struct Case {
        std::string name;
        std::string folder;
        unsigned int seed;
        unsigned int days;
        std::function<void(ptree&)> change;
    };
    const std::vector<Case> cases = {
        {"active hunter", "golden", 2026, 12, nullptr},
        {"sit-and-wait hunter", "golden", 77, 12,
         [](ptree& t) {
             for (auto& a : t.get_child("world.life.animals")) {
                 if (a.second.get<std::string>("name") == "Pergamasus crassipes") {
                     a.second.put("huntingMode", "sit_and_wait");
                 }
             }
         }},
        {"both hunting modes", "golden2", 5, 10, nullptr},
        {"other patches, snapshots", "golden3", 11, 8, nullptr},
        // Wide enough for four slabs: two move side by side in each round.
        {"both hunting modes, four slabs", "golden2", 5, 10,
         [](ptree& t) { t.put("world.soil.dimensions.width", 4 * ParallelDay::SLAB + 3); }},
    };
    for (const Case& c : cases) {
        ptree tree = goldenConfig(c.folder);
        if (c.change) {
            c.change(tree);
        }
        const std::map<std::string, std::string> one = runParallel(tree, c.seed, c.days, 1);
        ASSERT_GT(one.size(), 10u) << c.name;
        for (unsigned int threads : {2u, 3u}) {
            const std::map<std::string, std::string> more = runParallel(tree, c.seed, c.days, threads);
            ASSERT_EQ(more.size(), one.size()) << c.name << ", " << threads << " threads";
            for (const auto& file : one) {
                const auto other = more.find(file.first);
                ASSERT_NE(other, more.end()) << c.name << ": " << file.first;
                EXPECT_TRUE(other->second == file.second)
                    << c.name << ": " << file.first << " differs on " << threads << " threads";
            }
        }
    }
}

// The rules of docs/parallel.md on worlds small enough to follow by hand.
// Growth, then spill-over: a cell takes the spill of the cells around only
// after every cell grew. In a row of three cells (cap 9.9) both ends hold F
// at 1 beside an idle G at 8.9, so each sheds its growth of 0.9 into its only
// neighbour, the middle. There F is new: made from the first share taken (the
// cell before it in storage order), the second added and committed: 1.8, and
// it does not grow that day. The sequential day makes it when the first end
// grows and grows it in its own turn.
TEST(ParallelRules, SpillIsTakenAfterAllGrowthInStorageOrder) {
    for (bool parallel : {true, false}) {
        TinyWorld tw(3, 1, 1, 20.0f, 1.0, 10.0);
        FungusSpecies* f = addUnitRateSpecies(tw, "F");
        FungusSpecies* g = addIdleSpecies(tw, "G");
        for (unsigned int x = 0; x < 3; ++x) {
            tw.cell(x, 0, 0)->setWater(50.0f);
        }
        for (unsigned int x : {0u, 2u}) {
            tw.addFungus(tw.cell(x, 0, 0), f, 1.0f);
            tw.addFungus(tw.cell(x, 0, 0), g, 8.9f);
        }
        if (parallel) {
            ParallelDay day(tw.world(), 2);
            day.growFungi(0);
        } else {
            for (TerrainCell* c : tw.world().getCells()) c->growFungi();
            for (TerrainCell* c : tw.world().getCells()) c->commitFungiSpread();
        }
        const float middle = tw.cell(1, 0, 0)->getFungusBiomass(*f);
        if (parallel) {
            EXPECT_EQ(middle, 0.9f + 0.9f);
            EXPECT_NEAR(tw.cell(0, 0, 0)->getFungusBiomass(*f), 1.0f, 1e-5);
            EXPECT_NEAR(tw.cell(2, 0, 0)->getFungusBiomass(*f), 1.0f, 1e-5);
        } else {
            EXPECT_GT(middle, 1.8f + 0.01f);
        }
    }
}

// A cell's draws come from its own stream (seed, day, phase, cell): two
// species at 4 in a cell with cap 9.9, the one shuffled first fills the cell.
// Which one it is follows from the first integer draw of that stream, whatever
// the other cells draw.
TEST(ParallelRules, ACellDrawsFromItsOwnStream) {
    for (unsigned int day = 0; day < 12; ++day) {
        for (bool busyNeighbour : {false, true}) {
            TinyWorld tw(2, 1, 1, 20.0f, 1.0, 10.0);
            FungusSpecies* f = addUnitRateSpecies(tw, "F");
            FungusSpecies* h = addUnitRateSpecies(tw, "H");
            TerrainCell* cell = tw.cell(1, 0, 0);
            cell->setWater(50.0f);
            Fungus* first = tw.addFungus(cell, f, 4.0f);
            Fungus* second = tw.addFungus(cell, h, 4.0f);
            if (busyNeighbour) {
                tw.addFungus(tw.cell(0, 0, 0), f, 0.5f);
                tw.addFungus(tw.cell(0, 0, 0), h, 0.5f);
            }
            RandomGenerators expected;
            UnitStream::seedGenerators(expected, tw.world().getRandomSeed(), day, StreamPhase::GROW, 1);
            const bool swap = expected.integers.next() % 2 == 0;
            ParallelDay(tw.world(), 2).growFungi(day);
            Fungus* winner = swap ? second : first;
            Fungus* loser = swap ? first : second;
            const std::string label = "day " + std::to_string(day) + (busyNeighbour ? ", busy neighbour" : "");
            ASSERT_EQ(cell->getFungi().size(), 2u) << label;
            EXPECT_EQ(cell->getFungi()[0], winner) << label;
            EXPECT_NEAR(winner->getBiomass(), 5.9f, 1e-5) << label;
            EXPECT_NEAR(loser->getBiomass(), 4.0f, 1e-5) << label;
        }
    }
}

// New animals are numbered after the phase, run of cells by run of cells in
// storage order, from where the class-wide count stood: a pair in cell 69
// (the second run of 64 cells) and one in cell 0, each paying for two eggs:
// cell 0's eggs take N and N + 1, cell 69's N + 2 and N + 3, whichever thread
// bred first.
TEST(ParallelRules, NewAnimalsAreNumberedInStorageOrder) {
    for (unsigned int threads : {1u, 2u, 3u}) {
        TinyWorld tw(70, 1, 1, 15.0f);
        AnimalSpecies* s = tw.addAnimalSpecies("Fertilis", DOES_NOT_HUNT);
        s->setDeadlyTank(0.25);
        s->setKeepForSurv(2.0);
        s->setMaxReproductionEvents(3);
        for (unsigned int i = 0; i < s->getNTraits(); ++i) {
            s->setMinObservedTrait(i, 0.0);
            s->setMaxObservedTrait(i, 8.0);
        }
        tw.finishSpecies();
        const auto breeder = [&](TerrainCell* where, unsigned int gender) {
            Animal* a = new Animal(s->getChromosomesGenerator().getChromosomes(tw.world().random()), where, 0, 0, 0, -1,
                                   -1, s, gender, s->getDefaultHuntingMode(), 3);
            const std::vector<double> t = TinyWorld::defaultTraits();
            for (unsigned int i = 0; i < t.size(); ++i) {
                a->setTrait(i, t[i]);
            }
            a->setTrait(BODY_SIZE, 1.0);
            a->setTrait(ENERGY_TANK, 0.5 + 1.0);
            a->setBaseValues(0.5, 1.0, 1.0, 0.6, 0.02, 3.0);
            a->setLifeStage(REPRODUCING);
            where->addAnimal(a);
        };
        for (unsigned int x : {69u, 0u}) {
            breeder(tw.cell(x, 0, 0), 0);
            breeder(tw.cell(x, 0, 0), 1);
        }
        ParallelDay day(tw.world(), threads);
        day.hatchAndTune(4);
        const int n = Animal::animalID;
        day.feedMetabolizeAndBreed(4);
        day.numberNewAnimals();
        const auto ids = [&](unsigned int x) {
            std::vector<int> out;
            for (const Animal* a : static_cast<const TerrainCell*>(tw.cell(x, 0, 0))->getAnimals(UNBORN)) {
                out.push_back(a->getId());
            }
            return out;
        };
        EXPECT_EQ(ids(0), (std::vector<int>{n, n + 1})) << threads << " threads";
        EXPECT_EQ(ids(69), (std::vector<int>{n + 2, n + 3})) << threads << " threads";
        EXPECT_EQ(Animal::animalID, n + 4) << threads << " threads";
    }
}

// A walk that steps out of its bounds pauses before its encounters in the
// cell it stepped into and goes on from there within the bounds of that
// cell's slab; it ends where and as the sequential walk does. On the gradient
// line, bounds [0, 5) and [5, 10).
TEST(ParallelRules, AWalkPausesWhereItLeavesItsSlabAndEndsAsTheSequentialWalk) {
    struct Case {
        std::string name;
        unsigned int from;
        double steps;
        bool killer;
        int pausedAt;  // -1: never leaves its slab
        unsigned int end;
        unsigned int stepsTaken;
    };
    const std::vector<Case> cases = {
        {"stays within its slab", 1, 3.0, false, -1, 4, 3},
        {"leaves on its second step", 3, 3.0, false, 1, 6, 3},
        {"leaves on its last step", 2, 3.0, false, 2, 5, 3},
        {"killed where it stepped out", 3, 3.0, true, 1, 5, 2},
    };
    const WalkBounds left{0, 5};
    const WalkBounds right{5, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GradientLine sequential(c.from, c.steps, c.killer);
        sequential.moveSequentially();

        GradientLine parallel(c.from, c.steps, c.killer);
        std::vector<PausedWalk> paused;
        parallel.w.cell(c.from, 0, 0)->moveActive(0, &left, &paused);
        EXPECT_TRUE(parallel.w.cell(c.from, 0, 0)->getAnimals(ACTIVE).empty());
        if (c.pausedAt >= 0) {
            ASSERT_EQ(paused.size(), 1u);
            EXPECT_EQ(paused[0].animal, parallel.grazer);
            EXPECT_EQ(paused[0].step, c.pausedAt);
            EXPECT_EQ(parallel.grazer->getCell(), parallel.w.cell(5, 0, 0));
            // It stands in no container and has met no one there yet.
            for (TerrainCell* cell : parallel.w.world().getCells()) {
                const std::vector<Animal*>& active = cell->getAnimals(ACTIVE);
                EXPECT_EQ(std::count(active.begin(), active.end(), parallel.grazer), 0);
            }
            EXPECT_EQ(parallel.grazer->getLifeStage(), ACTIVE);
            std::vector<PausedWalk> again;
            TerrainCell::resumeWalk(paused[0], 0, right, again);
            EXPECT_TRUE(again.empty());
        } else {
            EXPECT_TRUE(paused.empty());
        }

        for (GradientLine* line : {&sequential, &parallel}) {
            SCOPED_TRACE(line == &sequential ? "sequential" : "parallel");
            TerrainCell* end = line->grazer->getCell();
            EXPECT_EQ(end, line->w.cell(c.end, 0, 0));
            EXPECT_EQ(line->grazer->getStepsToday(), c.stepsTaken);
            const LifeStage stage = c.killer ? PREDATED : ACTIVE;
            EXPECT_EQ(line->grazer->getLifeStage(), stage);
            const std::vector<Animal*>& there = end->getAnimals(stage);
            EXPECT_EQ(std::count(there.begin(), there.end(), line->grazer), 1);
            EXPECT_EQ(line->grazer->getLastDayMoved(), 0);
        }
    }
}

// The schedule's own movement on the gradient line: two slabs, [0, 5) and
// [5, 10), each walking one column beyond itself before a walk pauses. The
// grazer pauses only where it steps two columns past its slab, and ends where
// the sequential walk ends.
TEST(ParallelRules, AWalkPausesOnlyOneColumnPastItsSlab) {
    struct Case {
        std::string name;
        unsigned int from;
        double steps;
        std::size_t pauses;
        unsigned int end;
    };
    const std::vector<Case> cases = {
        {"within its slab", 0, 3.0, 0, 3},
        {"one column past it", 3, 2.0, 0, 5},
        {"two columns past it", 3, 3.0, 1, 6},
        {"from the second slab to the end of the line", 6, 5.0, 0, 9},
        {"across the whole first slab and on", 0, 8.0, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned int> ends;
        for (bool parallel : {false, true}) {
            GradientLine line(c.from, c.steps, false);
            if (parallel) {
                ParallelDay day(line.w.world(), 2);
                day.moveAnimals(0);
                EXPECT_EQ(day.pausedWalks(), c.pauses);
            } else {
                line.moveSequentially();
            }
            ends.push_back(static_cast<unsigned int>(line.grazer->getCell()->getPoint().X()));
            const std::vector<Animal*>& there = line.grazer->getCell()->getAnimals(ACTIVE);
            EXPECT_EQ(std::count(there.begin(), there.end(), line.grazer), 1);
        }
        EXPECT_EQ(ends, (std::vector<unsigned int>{c.end, c.end}));
    }
}
