/*
 * Tests how key=value overrides are parsed and applied to a JSON configuration tree, and how a
 * sweep derives seeds, run directory names and Slurm array specifications. Each override test
 * builds a fresh tree from tree(), passes parseOverride results to applyOverrides, and then reads
 * values back through boost ptree paths or by walking array children. Refusals are expected as
 * ConfigError with exit status 255 and a message that quotes the offending key or describes what
 * exists. The sweep and array tests check determinism, uniqueness and prefix stability, and how
 * runs are split into arrays below a size limit.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>

#include "app/Overrides.h"
#include "app/Sweep.h"
#include "numerics/ConfigError.h"

using boost::property_tree::ptree;

namespace {
// Builds the same small configuration on each call, so every case starts unmodified. Soil has a
// scalar temperature and a two-element patches array, life holds animals named a and b with sizes
// 1 and 2, and simulation has only runDays.
ptree tree() {
    std::istringstream in(R"({"world": {"soil": {"temperature": 20, "patches": [{"value": 1}, {"value": 2}]},
        "life": {"animals": [{"name": "a", "size": 1}, {"name": "b", "size": 2}]}},
        "simulation": {"runDays": 3}})");
    ptree t;
    boost::property_tree::read_json(in, t);
    return t;
}
}  // namespace

TEST(Overrides, ChangeKeysByPathWithArrayIndices) {
    struct Case {
        std::string set;
        std::string key;  // read back by ptree path, indices spelled out below
        std::string value;
    } cases[] = {
        {"world.soil.temperature=15", "world.soil.temperature", "15"},
        {"world.life.animals[1].size=40", "b", "40"},
        {"world.soil.patches[0].value=7.5", "patch0", "7.5"},
        {"simulation.runDays=", "simulation.runDays", ""},
    };
    // The last case shows that empty text after the equals sign is a valid value and is stored as
    // an empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        ptree t = tree();
        applyOverrides(t, {parseOverride(c.set)});
        // A ptree path cannot index an array, so the sentinels b and patch0 select a walk over the
        // array children instead. For b, the first animal must keep size 1 and only the second
        // takes the new value.
        if (c.key == "b") {
            auto it = t.get_child("world.life.animals").begin();
            EXPECT_EQ(it->second.get<std::string>("size"), "1");
            ++it;
            EXPECT_EQ(it->second.get<std::string>("size"), c.value);
        } else if (c.key == "patch0") {
            EXPECT_EQ(t.get_child("world.soil.patches").begin()->second.get<std::string>("value"), c.value);
        } else {
            EXPECT_EQ(t.get<std::string>(c.key), c.value);
        }
    }
}

TEST(Overrides, AJsonValueReplacesTheWholeSubtree) {
    ptree t = tree();
    // A value that parses as JSON replaces the node: the two-element patches array becomes one
    // element whose value is 9.
    applyOverrides(t, {parseOverride("world.soil.patches=[{\"value\": 9}]")});
    ASSERT_EQ(t.get_child("world.soil.patches").size(), 1u);
    EXPECT_EQ(t.get_child("world.soil.patches").begin()->second.get<std::string>("value"), "9");
    // Malformed JSON after the equals sign must raise ConfigError rather than be stored as text;
    // the expression covers both parsing and applying.
    EXPECT_THROW(applyOverrides(t, {parseOverride("world.soil.patches=[{")}), ConfigError);
}

TEST(Overrides, MissingKeysAreRefusedNamingThem) {
    // Each key fails in a different way: a misspelt leaf, index 2 of a two-element list,
    // non-numeric and empty indices, an empty path segment, an unknown top-level key and a path
    // continuing below a scalar.
    for (const std::string key : {"world.soil.temprature", "world.life.animals[2].size", "world.life.animals[x].size",
                                  "world.life.animals[].size", "world..soil", "nothing", "world.soil.temperature.deeper"}) {
        SCOPED_TRACE(key);
        ptree t = tree();
        try {
            applyOverrides(t, {parseOverride(key + "=1")});
            ADD_FAILURE() << "accepted";
        } catch (const ConfigError& e) {
            EXPECT_EQ(e.exitStatus(), 255);
            // The message must contain the whole key in double quotes, so the user sees exactly
            // what was typed.
            EXPECT_NE(std::string(e.what()).find("\"" + key + "\""), std::string::npos) << e.what();
        }
    }
    // parseOverride itself refuses text without an equals sign and text with an empty key, before
    // any tree is touched.
    EXPECT_THROW(parseOverride("no-equals-sign"), ConfigError);
    EXPECT_THROW(parseOverride("=1"), ConfigError);
    // An optional key may be added when the change says so.
    ptree t = tree();
    // The third member set to true lets applyOverrides add a key the tree lacks; without it, the
    // same absent key would be refused as in the cases above.
    applyOverrides(t, {{"simulation.randomSeed", "5", true}});
    EXPECT_EQ(t.get<std::string>("simulation.randomSeed"), "5");
}

// How a user addresses keys: elements by number or by name, optional keys
// added when absent; every refusal says what exists instead.
TEST(Overrides, AddressingByNameOptionalKeysAndWhatExists) {
    struct Case {
        std::string set;
        std::string readBack;  // ptree path whose value must then be "7"; empty: refused
        std::string message;   // a part of the refusal
    } cases[] = {
        {"world.life.animals[name=b].size=7", "life.b", ""},
        {"world.life.animals[name=a].size=7", "life.a", ""},
        {"simulation.checkpointPeriodicity=7", "simulation.checkpointPeriodicity", ""},
        {"simulation.animalTablesPeriodicity=7", "simulation.animalTablesPeriodicity", ""},
        {"simulation.randomSeed=7", "simulation.randomSeed", ""},
        {"simulation.runDays=7", "simulation.runDays", ""},
        {"simulation.traitLog=7", "simulation.traitLog", ""},
        {"simulation.maxOutputBytes=7", "simulation.maxOutputBytes", ""},
        {"simulation.threads=7", "simulation.threads", ""},
        // A member of the optional object, which is added with it.
        {"simulation.stopWhen.noAnimalAlive=7", "simulation.stopWhen.noAnimalAlive", ""},
        {"simulation.stopWhen.extinct=7", "simulation.stopWhen.extinct", ""},
        {"simulation.stopWhen.extinct.deeper=7", "", "does not exist"},
        {"simulation.randomSeed.deeper=7", "", "does not exist"},
        {"simulation.outputDirectoryy=7", "", "does not exist in the configuration"},
        {"world.soil.temprature=7", "", "did you mean \"world.soil.temperature\"?"},
        {"simulation.randomseed=7", "", "did you mean \"simulation.randomSeed\"?"},
        {"world.life.animals[name=Zebra].size=7", "", "no element of \"world.life.animals\" has name \"Zebra\""},
        {"world.life.animals[nme=a].size=7", "", "no element of \"world.life.animals\" has nme \"a\""},
        {"world.life.animals[2].size=7", "", "\"world.life.animals\" has 2 elements (0 to 1)"},
        {"world.life.animals[18446744073709551617].size=7", "", "\"world.life.animals\" has 2 elements (0 to 1)"},
        {"world.life.animals[0x1].size=7", "", "must be a number from 0"},
        {"world.life.animals[-1].size=7", "", "must be a number from 0"},
        {"world.life.animals[1.size=7", "", "without \"]\""},
        {"world.soil[0].temperature=7", "", "\"world.soil\" is not a list"},
        {"world.soil.temperature.deeper=7", "", "does not exist"},
    };
    // A readBack starting with life. names the one animal that alone must change. Other readBack
    // values are ptree paths whose value must become 7. An empty readBack expects a refusal whose
    // text contains message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        ptree t = tree();
        if (c.readBack.empty()) {
            try {
                applyOverrides(t, {parseOverride(c.set)});
                ADD_FAILURE() << "accepted";
            } catch (const ConfigError& e) {
                // Every kind of refusal shares exit status 255. Index 18446744073709551617 is 2 to
                // the 64th plus one and would wrap to 1 in 64-bit arithmetic, yet it must still be
                // reported as beyond the two animals.
                EXPECT_EQ(e.exitStatus(), 255);
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
            continue;
        }
        applyOverrides(t, {parseOverride(c.set)});
        if (c.readBack.rfind("life.", 0) == 0) {
            for (const auto& animal : t.get_child("world.life.animals")) {
                // substr(5) strips the life. prefix, leaving the animal name. Every animal is
                // checked, so setting a by name must leave b at size 2, and the reverse.
                const bool chosen = animal.second.get<std::string>("name") == c.readBack.substr(5);
                EXPECT_EQ(animal.second.get<std::string>("size") == "7", chosen);
            }
        } else {
            EXPECT_EQ(t.get<std::string>(c.readBack), "7");
        }
    }
}

TEST(Overrides, AnOptionalObjectIsAddedWhole) {
    ptree t = tree();
    // A JSON object given for an absent optional key is inserted as a whole subtree.
    applyOverrides(t, {parseOverride("simulation.stopWhen={\"extinct\": \"b\"}")});
    EXPECT_EQ(t.get<std::string>("simulation.stopWhen.extinct"), "b");
    // Another member joins the object; a member set again is replaced.
    applyOverrides(t, {parseOverride("simulation.stopWhen.noAnimalAlive=true"),
                       parseOverride("simulation.stopWhen.extinct=[\"a\", \"b\"]")});
    EXPECT_EQ(t.get<std::string>("simulation.stopWhen.noAnimalAlive"), "true");
    EXPECT_EQ(t.get_child("simulation.stopWhen.extinct").size(), 2u);
    // Exactly two children show that the second override replaced extinct instead of adding a
    // duplicate child, and that both overrides in one call took effect.
    EXPECT_EQ(t.get_child("simulation.stopWhen").size(), 2u);
}

TEST(SweepSeeds, UniqueWithinASweepAndTheSameEveryTime) {
    // All 20000 seeds from master seed 42 must differ; any repeat would make the set smaller than
    // the vector.
    const std::vector<unsigned int> seeds = sweepSeeds(42, 20000);
    EXPECT_EQ(std::set<unsigned int>(seeds.begin(), seeds.end()).size(), seeds.size());
    EXPECT_EQ(sweepSeeds(42, 20000), seeds);
    // A longer sweep starts with the same seeds; another master seed differs.
    const std::vector<unsigned int> longer = sweepSeeds(42, 20001);
    // std::equal over the shorter range checks that a 20001-run sweep starts with the same 20000
    // seeds, so growing a sweep keeps earlier runs reproducible.
    EXPECT_TRUE(std::equal(seeds.begin(), seeds.end(), longer.begin()));
    EXPECT_NE(sweepSeeds(43, 5), sweepSeeds(42, 5));
    // Run numbers are zero-padded to four digits, but longer numbers are written in full, as 12345
    // shows.
    EXPECT_EQ(runDirectoryName(7), "run_0007");
    EXPECT_EQ(runDirectoryName(12345), "run_12345");
}

// Array tasks for Slurm: ranges, a throttle, and arrays split so that no
// task index reaches MaxArraySize and no --array text grows without bound.
TEST(SlurmArrays, RangesThrottleAndSplitting) {
    // Returns the runs 0 to n-1 in order.
    auto upTo = [](unsigned int n) {
        std::vector<unsigned int> runs(n);
        for (unsigned int i = 0; i < n; ++i) {
            runs[i] = i;
        }
        return runs;
    };
    struct Case {
        const char* name;
        std::vector<unsigned int> runs;
        unsigned int maxArraySize, maxRunning;
        std::vector<std::string> expected;  // "offset:indices"
    } cases[] = {
        {"one range", upTo(1200), 2000, 0, {"0:0-1199"}},
        {"throttled", upTo(5), 1001, 2, {"0:0-4%2"}},
        {"gaps", {0, 1, 2, 5, 7, 8}, 1001, 0, {"0:0-2,5,7-8"}},
        {"default limit", upTo(1200), 1001, 0, {"0:0-1000", "1001:0-198"}},
        {"small limit", upTo(10), 4, 3, {"0:0-3%3", "4:0-3%3", "8:0-1%3"}},
        {"late runs", {2000, 2001, 2003}, 4, 0, {"2000:0-1,3"}},
        {"index reaches the limit", {0, 4}, 4, 0, {"0:0", "4:0"}},
    };
    // Each expected entry has the form offset:indices, where indices are task numbers relative to
    // offset and %N is the throttle. In default limit, 1200 runs with limit 1001 give offset 0
    // with indices 0-1000, then offset 1001 with indices 0-198, because index 1001 would reach the
    // limit; 1001 + 199 = 1200 tasks. In index reaches the limit, run 4 would be index 4 against
    // limit 4, so it starts a new array at offset 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        unsigned int tasks = 0;
        for (const SlurmArray& a : slurmArrays(c.runs, c.maxArraySize, c.maxRunning)) {
            got.push_back(std::to_string(a.offset) + ":" + a.indices);
            tasks += a.tasks;
        }
        EXPECT_EQ(got, c.expected);
        // The tasks summed over all arrays must equal the run count, so no run is dropped or
        // submitted twice.
        EXPECT_EQ(tasks, c.runs.size());
    }
    // Every other run of a large sweep: the --array texts stay short.
    std::vector<unsigned int> scattered;
    // The 2000 even runs from 0 to 3998 fit one array by size under the 100000 limit, but listed
    // one by one their text would be long. The split must therefore also keep each indices text
    // below 1100 characters.
    for (unsigned int i = 0; i < 4000; i += 2) {
        scattered.push_back(i);
    }
    for (const SlurmArray& a : slurmArrays(scattered, 100000, 0)) {
        EXPECT_LT(a.indices.size(), 1100u);
    }
}
