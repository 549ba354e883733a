/*
 * Checks the configuration layer against the golden run parameters. It covers lenient numeric
 * reads, which print a warning once or throw ConfigError in strict mode, and suggestions for
 * misspelt keys. It also covers structural checks, parse errors that name the file and line, the
 * nesting limit, and whether the summary from checkConfiguration agrees with a World actually
 * built from the same tree. Each case makes its own ConfigWarnings, since that object holds both
 * the strict flag and the set of warnings already printed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include <boost/property_tree/json_parser.hpp>

#include "numerics/ConfigError.h"
#include "numerics/Random.h"
#include "organisms/Animal.h"
#include "organisms/Fungus.h"
#include "organisms/LifeStage.h"
#include "simulation/ConfigCheck.h"
#include "simulation/ConfigReader.h"
#include "simulation/ConfigStructure.h"
#include "simulation/ConfigWarnings.h"
#include "simulation/World.h"
#include "support/TempDir.h"
#include "terrain/TerrainCell.h"

using boost::property_tree::ptree;

namespace {
// Every case starts from this known-good tree and changes one or two keys, so any refusal comes
// from the key it changed.
ptree golden() { return readConfigurationFile(std::string(EDAPHON_TEST_SOURCE_DIR) + "/e2e/golden/run_params"); }

// Runs `f` and returns what it printed on standard error.
template <typename F>
std::string stderrOf(F f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}
}  // namespace

// The integer and real reads of each text are compared with one table. For "1e3" the integer read
// stops at the "e" and warns with 1, while the real read takes the whole text as 1000 without a
// warning.
TEST(LenientReads, SameValuesAsBeforeAndReportWhatTheyDropped) {
    const struct {
        const char* text;
        int integer;
        const char* integerWarning;  // "" when the text is a plain integer
        double real;
        // A real read warns only when trailing or leading characters are dropped, so "10.5" and
        // "1e3" are silent but " 7" and "20C" are not.
        bool realWarns;
    } cases[] = {
        {"12", 12, "", 12.0, false},
        {"-3", -3, "", -3.0, false},
        {"10.5", 10, "not a whole number (read as 10)", 10.5, false},
        {"1e3", 1, "not a whole number (read as 1)", 1000.0, false},
        {"warm", 0, "not a number (read as 0)", 0.0, true},
        {"20C", 20, "not a number (read as 20)", 20.0, true},
        {"", 0, "not a number (read as 0)", 0.0, true},
        {" 7", 7, "not a number (read as 7)", 7.0, true},
        {"0x10", 0, "not a number (read as 0)", 16.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int integer = -1;
        ConfigWarnings forInteger;
        std::string err = stderrOf([&] { integer = lenientInteger(c.text, "a.b", forInteger); });
        EXPECT_EQ(integer, c.integer);
        // An empty integerWarning means no output is expected. find("") returns 0, so the check
        // below it passes trivially in that case.
        EXPECT_EQ(err.empty(), *c.integerWarning == '\0') << err;
        EXPECT_NE(err.find(c.integerWarning), std::string::npos) << err;
        if (!err.empty()) {
            // Any warning quotes both the key path and the raw text it could not read cleanly.
            EXPECT_NE(err.find("\"a.b\""), std::string::npos) << err;
            EXPECT_NE(err.find(std::string("\"") + c.text + "\""), std::string::npos) << err;
        }
        double real = -1;
        ConfigWarnings forReal;
        err = stderrOf([&] { real = lenientReal(c.text, "a.b", forReal); });
        EXPECT_EQ(real, c.real);
        EXPECT_EQ(!err.empty(), c.realWarns) << err;
    }
    // Non-finite or out-of-range values are refused even in lenient mode, whichever read is used.
    ConfigWarnings lenient;
    for (const char* text : {"nan", "inf", "-infinity", "1e400", "-1e400"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(lenientReal(text, "a.b", lenient), ConfigError);
        EXPECT_THROW(lenientInteger(text, "a.b", lenient), ConfigError);
    }
    // This is one past the largest 32-bit int, so it cannot be read as an int.
    EXPECT_THROW(lenientInteger("2147483648", "a.b", lenient), ConfigError);
    // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in an
    // int before it is negated.
    EXPECT_EQ(lenientInteger("-2147483648", "a.b", lenient), -2147483647 - 1);
}

// Repeating the same read with the same key and text through one ConfigWarnings prints nothing
// more.
TEST(LenientReads, AWarningIsPrintedOnceAndStrictModeRaisesIt) {
    ConfigWarnings lenient;
    std::string err = stderrOf([&] {
        lenientReal("warm", "world.soil.temperature", lenient);
        lenientReal("warm", "world.soil.temperature", lenient);
    });
    EXPECT_EQ(err, "Warning: the value \"warm\" of \"world.soil.temperature\" is not a number (read as 0)\n");

    // In strict mode the same text is not warned about but thrown, carrying the key path and exit
    // status 255.
    ConfigWarnings strict(true);
    try {
        lenientReal("warm", "world.soil.temperature", strict);
        FAIL() << "no error in strict mode";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.keyPath(), "world.soil.temperature");
        EXPECT_EQ(e.exitStatus(), 255);
    }
    // The lowercase key is unknown to the structure check, which suggests the known key closest to
    // it.
    ptree tree = golden();
    tree.put("simulation.randomseed", "42");
    try {
        checkConfiguration(tree, strict);
        FAIL() << "no error in strict mode";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.keyPath(), "simulation.randomseed");
        EXPECT_NE(std::string(e.what()).find("did you mean \"randomSeed\""), std::string::npos) << e.what();
    }
    // The lenient check accepts the same tree, so the misspelling alone is what strict mode
    // refuses.
    EXPECT_NO_THROW(checkConfiguration(tree, lenient));
}

// Two runs built one after the other in one process: neither the strict mode
// nor the list of warnings already printed passes from one to the next.
TEST(LenientReads, EachRunHasItsOwnModeAndItsOwnReportedWarnings) {
    TempDir dir;
    ptree tree = golden();
    tree.put("simulation.outputDirectory", dir.file("output"));
    // A fractional value for an integer key gives exactly one known warning.
    tree.put("world.soil.timelapseForChemostatEffect", "10.5");
    const std::string warning =
        "Warning: the value \"10.5\" of \"world.soil.timelapseForChemostatEffect\" is not a whole number (read as 10)\n";
    const struct {
        bool strict;
        const char* outcome;  // "refused", or what the build prints on standard error
    } runs[] = {
        {true, "refused"}, {false, "warned"}, {false, "warned"}, {true, "refused"}, {false, "warned"},
    };
    for (std::size_t i = 0; i < sizeof runs / sizeof runs[0]; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        // A fresh ConfigWarnings per run; the World gets it by reference.
        ConfigWarnings warnings(runs[i].strict);
        bool refused = false;
        // The build's progress output on stdout is captured only to keep it out of the test
        // output, and is discarded.
        testing::internal::CaptureStdout();
        const std::string err = stderrOf([&] {
            try {
                World world(tree, 1, warnings);
            } catch (const ConfigError& e) {
                refused = true;
                EXPECT_EQ(e.keyPath(), "world.soil.timelapseForChemostatEffect");
            }
        });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(refused, std::string(runs[i].outcome) == "refused");
        // Checked, then read again to build: printed once all the same.
        EXPECT_EQ(err, refused ? "" : warning);
    }
}

// closestKnown returns "" when no key is close enough. A case change, one missing letter or one
// changed letter still match, but unrelated words do not.
TEST(ConfigStructure, SuggestsOnlyCloseKeys) {
    const std::vector<std::string> known = {"randomSeed", "runDays", "saveIntermidiateVolumes", "outputDirectory"};
    EXPECT_EQ(closestKnown("randomseed", known), "randomSeed");
    EXPECT_EQ(closestKnown("runDay", known), "runDays");
    EXPECT_EQ(closestKnown("saveIntermediateVolumes", known), "saveIntermidiateVolumes");
    EXPECT_EQ(closestKnown("temperature", known), "");
    EXPECT_EQ(closestKnown("x", known), "");
}

TEST(ConfigStructure, EmptyListObjectAndTextAreOneShape) {
    // The reader turns [], {} and "" into the same empty node; each is taken
    // where any of them is expected.
    for (const char* empty : {"[]", "{}", "\"\""}) {
        SCOPED_TRACE(empty);
        ptree tree = golden();
        // Parsing a tiny document and taking its "v" child gives exactly the node the reader
        // produces for that empty value.
        ptree node = parseConfigurationText(std::string("{\"v\": ") + empty + "}", "text").get_child("v");
        tree.put_child("world.life.animals", node);
        ConfigWarnings lenient;
        EXPECT_NO_THROW(checkConfigurationStructure(tree, lenient));
    }
}

TEST(ConfigFile, ParseErrorsNameTheFileAndLine) {
    try {
        // The syntax error sits on the third line, which the message reports as "params.json(3)".
        // The key path of the error is the file name itself.
        parseConfigurationText("{\n\"a\": 1,\n\"b\": }", "params.json");
        FAIL();
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.keyPath(), "params.json");
        EXPECT_NE(std::string(e.what()).find("params.json(3)"), std::string::npos) << e.what();
    }
    // The outer object is the first level.
    const std::string deep = std::string(kMaxConfigurationNesting - 1, '[') + std::string(kMaxConfigurationNesting - 1, ']');
    EXPECT_NO_THROW(parseConfigurationText("{\"a\": " + deep + "}", "t"));
    // One more array level than the accepted case reaches kMaxConfigurationNesting + 1 and is
    // refused.
    EXPECT_THROW(parseConfigurationText("{\"a\": [" + deep + "]}", "t"), ConfigError);
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(parseConfigurationText("{\"a\": \"" + std::string(1000, '[') + "\\\"\"}", "t"));
}

TEST(ConfigCheck, SummaryMatchesTheWorldThatIsBuilt) {
    const ptree tree = golden();
    ConfigWarnings lenient;
    const ConfigSummary s = checkConfiguration(tree, lenient);
    EXPECT_EQ(s.width, 5u);
    EXPECT_EQ(s.length, 5u);
    EXPECT_EQ(s.depth, 2u);
    EXPECT_EQ(s.runDays, tree.get<unsigned int>("simulation.runDays"));
    EXPECT_TRUE(s.hasSeed);
    EXPECT_EQ(s.seed, tree.get<unsigned int>("simulation.randomSeed"));
    EXPECT_EQ(s.outputDirectory, tree.get<std::string>("simulation.outputDirectory"));
    ASSERT_EQ(s.fungusSpecies.size(), 2u);
    ASSERT_EQ(s.animalSpecies.size(), 2u);

    TempDir dir;
    // The World is built inside a temporary working directory, and the original is restored once
    // the world is destroyed.
    const boost::filesystem::path previous = boost::filesystem::current_path();
    boost::filesystem::current_path(dir.str());
    std::map<std::string, unsigned long long> built;
    std::size_t fungi = 0;
    {
        testing::internal::CaptureStdout();
        // The world is built with seed 1, not the configured seed, so the per-species initial
        // numbers in the summary must not depend on the seed.
        World world(tree, 1);
        testing::internal::GetCapturedStdout();
        for (const TerrainCell* cell : world.getCells()) {
            fungi += cell->getFungi().size();
            for (unsigned int stage = 0; stage < NUMBER_OF_LIFE_STAGES; ++stage) {
                // getAnimals is called through a non-const pointer, hence the cast on the const
                // cell.
                for (const Animal* a : const_cast<TerrainCell*>(cell)->getAnimals(stage)) {
                    ++built[a->getSpecies()->getScientificName()];
                }
            }
        }
    }
    boost::filesystem::current_path(previous);
    unsigned long long animals = 0;
    for (const auto& a : s.animalSpecies) {
        // operator[] yields 0 for a species that was never built, so a missing species fails here
        // rather than being skipped.
        EXPECT_EQ(a.initialNumber, built[a.name]) << a.name;
        EXPECT_GT(a.initialNumber, 0u);
        animals += a.initialNumber;
    }
    // The estimate covers what was allocated, without being far above it.
    const std::size_t cells = 5 * 5 * 2;
    // The lower bound is the raw size of every cell, fungus and animal the build actually made.
    EXPECT_GE(s.estimatedBytes, cells * sizeof(TerrainCell) + fungi * sizeof(Fungus) + animals * sizeof(Animal));
    // The upper bound uses the per-object estimates, allowing up to two fungi per cell and the
    // genetics of two species.
    EXPECT_LE(s.estimatedBytes, cells * bytesPerCell() + cells * 2 * bytesPerFungus() + animals * bytesPerAnimal(13, 10, 8) +
                                    2 * bytesOfSpeciesGenetics(13, 10, 8));
}

TEST(ConfigCheck, PhysicalMemoryIsKnown) { EXPECT_GT(physicalMemoryBytes(), 0u); }
