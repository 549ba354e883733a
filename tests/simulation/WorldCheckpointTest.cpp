#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "numerics/BinaryRecord.h"
#include "organisms/Animal.h"
#include "simulation/Checkpoint.h"
#include "simulation/RunCheckpoints.h"
#include "simulation/World.h"
#include "species/Species.h"
#include "support/TempDir.h"

namespace {
using boost::property_tree::ptree;

ptree goldenConfig(const std::string& folder) {
    ptree tree;
    boost::property_tree::read_json(std::string(EDAPHON_TEST_SOURCE_DIR) + "/e2e/" + folder + "/run_params", tree);
    return tree;
}

// A world built from `tree` in its own directory, as a run builds it: the
// class-wide counters start where a fresh process starts them.
class BuiltWorld {
public:
    BuiltWorld(const ptree& tree, unsigned int seed) {
        ptree here = tree;
        here.put("simulation.outputDirectory", dir_.file("output"));
        Species::speciesCounter = 0;
        Animal::animalID = 0;
        testing::internal::CaptureStdout();
        world_.reset(new World(here, seed));
        world_->setConfigurationCopy(dir_.file("given_params"), "{}");
        testing::internal::GetCapturedStdout();
    }
    World& operator*() { return *world_; }
    World* operator->() { return world_.get(); }

private:
    TempDir dir_;
    std::unique_ptr<World> world_;
};

std::vector<char> saved(const World& world) {
    SectionWriter out;
    world.saveState(out);
    return out.bytes();
}

struct Fixture {
    std::string name;
    std::string folder;
    unsigned int days;
    std::function<void(ptree&)> change;
};
}  // namespace

// Whatever a world saves, a world of the same configuration that loads it
// saves again byte for byte: no part of the state is left out on one side
// only, and nothing depends on where the records happen to lie in memory.
TEST(WorldCheckpoint, SaveLoadSaveGivesTheSameBytes) {
    const std::vector<Fixture> fixtures = {
        {"food web, as built", "golden", 0, nullptr},
        {"food web after 9 days", "golden", 9, nullptr},
        {"sit-and-wait hunter after 9 days", "golden", 9,
         [](ptree& t) {
             for (auto& a : t.get_child("world.life.animals")) {
                 if (a.second.get<std::string>("name") == "Pergamasus crassipes") {
                     a.second.put("huntingMode", "sit_and_wait");
                 }
             }
         }},
        {"hunter extinct on day 8, after 9 days", "golden", 9,
         [](ptree& t) {
             for (auto& a : t.get_child("world.life.animals")) {
                 if (a.second.get<std::string>("name") == "Pergamasus crassipes") {
                     a.second.put("probabilityDeathFromBackground", "1");
                 }
             }
         }},
        {"patches and three species after 7 days", "golden2", 7, nullptr},
        {"other patches after 5 days", "golden3", 5, nullptr},
    };
    for (const Fixture& f : fixtures) {
        ptree tree = goldenConfig(f.folder);
        if (f.change) {
            f.change(tree);
        }
        const unsigned int seed = tree.get<unsigned int>("simulation.randomSeed");
        std::vector<char> first;
        int nextId = 0;
        {
            BuiltWorld ran(tree, seed);
            if (f.days > 0) {
                testing::internal::CaptureStdout();
                ran->evolveWorld(f.days);
                testing::internal::GetCapturedStdout();
            }
            first = saved(*ran);
            nextId = Animal::animalID;
        }
        BuiltWorld loaded(tree, seed);
        loaded->loadState(SectionReader(first.data(), first.size()));
        EXPECT_EQ(Animal::animalID, nextId) << f.name;
        const std::vector<char> again = saved(*loaded);
        EXPECT_GT(first.size(), 1000u) << f.name;
        EXPECT_TRUE(again == first) << f.name << ": " << first.size() << " bytes saved, " << again.size()
                                    << " after loading them";
    }
}

namespace {
// The sections of a saved world, rewritten by `edit` (name, version, bytes).
struct Section {
    std::string name;
    std::uint32_t version;
    std::vector<char> bytes;
};

std::vector<Section> split(const std::vector<char>& record) {
    std::vector<Section> sections;
    BinaryReader in(record.data(), record.size());
    while (!in.atEnd()) {
        Section s;
        s.name = in.getString();
        s.version = in.get<std::uint32_t>();
        s.bytes = in.getVector<char>();
        sections.push_back(std::move(s));
    }
    return sections;
}

// Where the first fungus, and the first animal, of a saved world's "fungi"
// and "animals" sections start (cell by cell, and stage by stage).
std::size_t firstRecord(const std::vector<char>& bytes, std::size_t lists, std::size_t recordBytes) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < lists; ++k) {
        std::uint64_t n;
        std::memcpy(&n, &bytes[at], 8);
        at += 8;
        if (n > 0) {
            return at;
        }
        at += n * recordBytes;
    }
    throw std::logic_error("no record");
}

template <typename T>
void putAt(std::vector<char>& bytes, std::size_t at, T value) {
    std::memcpy(&bytes[at], &value, sizeof value);
}

std::vector<char> join(const std::vector<Section>& sections) {
    SectionWriter out;
    for (const Section& s : sections) {
        out.add(s.name, s.version, [&s](BinaryWriter& w) { w.putBytes(s.bytes); });
    }
    return out.bytes();
}
}  // namespace

// A saved state that does not fit is refused naming what does not fit,
// before the world is half replaced where that can be told in advance.
TEST(WorldCheckpoint, StatesThatDoNotFitAreRefusedNamingTheProblem) {
    const ptree tree = goldenConfig("golden");
    const unsigned int seed = tree.get<unsigned int>("simulation.randomSeed");
    std::vector<char> good;
    {
        BuiltWorld ran(tree, seed);
        testing::internal::CaptureStdout();
        ran->evolveWorld(3);
        testing::internal::GetCapturedStdout();
        good = saved(*ran);
    }
    struct Damage {
        std::string name;
        std::function<void(std::vector<Section>&)> apply;
        std::function<void(ptree&)> change;
        std::string message;
    };
    const auto find = [](std::vector<Section>& sections, const std::string& name) -> Section& {
        for (Section& s : sections) {
            if (s.name == name) {
                return s;
            }
        }
        throw std::logic_error("no section " + name);
    };
    const auto cellsOf = [&](std::vector<Section>& sections) {
        std::uint64_t n;
        std::memcpy(&n, find(sections, "cells").bytes.data(), 8);
        return static_cast<std::size_t>(n);
    };
    const std::vector<Damage> damages = {
        {"missing section", [&](std::vector<Section>& s) { s.erase(s.begin() + (&find(s, "fungi") - s.data())); },
         nullptr,
         "has no section \"fungi\""},
        {"section of a later layout", [&](std::vector<Section>& s) { find(s, "cells").version = 2; }, nullptr,
         "has section \"cells\" in version 2, this program reads version 1"},
        {"section cut short", [&](std::vector<Section>& s) { find(s, "animals").bytes.resize(100); }, nullptr,
         "is corrupt (its section \"animals\" ends early)"},
        {"section with more than its owner reads", [&](std::vector<Section>& s) { find(s, "world").bytes.push_back(0); },
         nullptr, "is corrupt (its section \"world\" has bytes after its end)"},
        {"section twice", [&](std::vector<Section>& s) { s.push_back(s.front()); }, nullptr,
         "has two sections \"generators\""},
        {"generator out of its range",
         [&](std::vector<Section>& s) {
             std::vector<char>& b = find(s, "generators").bytes;
             b[4] = 31;  // the rear position of a table of 31 words
         },
         nullptr, "its random generator state is invalid"},
        {"zeroed generator words",
         [&](std::vector<Section>& s) {
             std::vector<char>& b = find(s, "generators").bytes;
             std::fill(b.begin() + 8, b.begin() + 8 + 31 * 4, 0);  // after the seed and rear position
         },
         nullptr, "checkpoint section \"generators\": is corrupt (its random generator state is invalid)"},
        {"water that is not a number",
         [&](std::vector<Section>& s) {
             putAt(find(s, "cells").bytes, 8 + 4 * 4, std::numeric_limits<float>::quiet_NaN());  // cell 0's water
         },
         nullptr, "checkpoint section \"cells\": holds a cell (0, 0, 0) whose water nan is not the"},
        {"negative water",
         [&](std::vector<Section>& s) { putAt(find(s, "cells").bytes, 8 + 48 * 7 + 4 * 4, -1.0f); }, nullptr,
         "checkpoint section \"cells\": holds a cell (2, 1, 0) whose water -1 is not the"},
        {"negative fungus biomass",
         [&](std::vector<Section>& s) {
             std::vector<char>& b = find(s, "fungi").bytes;
             putAt(b, firstRecord(b, cellsOf(s), 12) + 4, -1.0f);
         },
         nullptr, "checkpoint section \"fungi\": holds a fungus of"},
        {"animal outside the grid",
         [&](std::vector<Section>& s) {
             std::vector<char>& b = find(s, "animals").bytes;
             const std::size_t at = firstRecord(b, cellsOf(s) * NUMBER_OF_LIFE_STAGES, 0);
             std::uint64_t genes, traits;
             std::memcpy(&genes, &b[at + 12], 8);
             std::memcpy(&traits, &b[at + 20 + genes], 8);
             putAt(b, at + 28 + genes + 8 * traits, 0xFFFFFFFFu);  // its cell's number
         },
         nullptr, "checkpoint section \"animals\": holds an animal (id"},
        {"allele outside its locus",
         [&](std::vector<Section>& s) {
             std::vector<char>& b = find(s, "animals").bytes;
             b[firstRecord(b, cellsOf(s) * NUMBER_OF_LIFE_STAGES, 0) + 20] = 8;  // one past the 8 alleles of the locus
         },
         nullptr, "checkpoint section \"animals\": holds a genome that does not fit its species"},
        {"other grid", nullptr, [](ptree& t) { t.put("world.soil.dimensions.width", 6); }, "holds a grid of another size"},
        {"other species name", nullptr,
         [](ptree& t) {
             for (auto& a : t.get_child("world.life.animals")) {
                 if (a.second.get<std::string>("name") == "Pergamasus crassipes") {
                     a.second.put("name", "Pergamasus quisquiliarum");
                 }
             }
         },
         "holds other animal species"},
        {"generators of another seed",
         [&](std::vector<Section>& s) { putAt(find(s, "generators").bytes, 0, seed + 1); }, nullptr,
         "checkpoint section \"generators\": holds the seed 2027, the run's is 2026"},
        // The world is built with the next seed, which the generators say too.
        {"other loci", [&](std::vector<Section>& s) { putAt(find(s, "generators").bytes, 0, seed + 1); },
         [](ptree&) {}, "was written with other genetic loci for"},
    };
    for (const Damage& d : damages) {
        std::vector<Section> sections = split(good);
        if (d.apply) {
            d.apply(sections);
        }
        const std::vector<char> bytes = join(sections);
        ptree other = tree;
        if (d.change) {
            d.change(other);
        }
        // The loci are drawn from the seed.
        BuiltWorld target(other, d.name == "other loci" ? seed + 1 : seed);
        try {
            target->loadState(SectionReader(bytes.data(), bytes.size()));
            ADD_FAILURE() << d.name << ": loaded";
        } catch (const StateMismatch& e) {
            EXPECT_NE(std::string(e.what()).find(d.message), std::string::npos) << d.name << ": " << e.what();
        }
    }
}

// A stop asked for while a day ends (a signal between the moment the
// checkpoint is decided and the moment the run asks whether to stop) must
// not stop the run without the checkpoint of its last day: the run stops at
// the end of a day whose checkpoint it wrote.
TEST(WorldCheckpoint, AStopAskedForAsADayEndsStopsWithThatDaysCheckpoint) {
    const ptree tree = goldenConfig("golden");
    BuiltWorld world(tree, tree.get<unsigned int>("simulation.randomSeed"));
    // The stop is asked for from the second reading on: the first is the one
    // made at the end of day 0.
    int readings = 0;
    RunHooks hooks;
    hooks.stopRequested = [&readings] { return ++readings > 1; };
    const std::uint32_t digest = configurationDigest(tree);
    const RunHooks checked = withCheckpoints(*world, hooks, 100, digest, 10);
    testing::internal::CaptureStdout();
    const unsigned int completed = world->evolveWorld(10, checked);
    testing::internal::GetCapturedStdout();
    ASSERT_LT(completed, 10u);
    const std::string path = world->getOutputDirectory() + "/" + CHECKPOINT_FILE_NAME;
    ASSERT_TRUE(boost::filesystem::exists(path)) << "stopped after " << completed << " days without a checkpoint";
    EXPECT_EQ(Checkpoint(path, digest).day() + 1, completed);
}
