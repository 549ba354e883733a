/*
 * Runs the built program in a fresh RunDir and checks how bad input is turned away: exit status
 * 255, a message in standard error, and no output directory left behind. Each case starts from the
 * golden run_params and changes one argument or key, so any refusal can only come from that
 * change. The last test runs once to completion and then tries resuming that output directory with
 * different lengths.
 */
#include <gtest/gtest.h>

#include "e2e/ConfigBuilder.h"
#include "e2e/RunHarness.h"

// What the command line and the configuration accept: numbers on the command
// line as strictly as the keys they replace, names that would give the same
// file refused, and messages that show what was given, control characters
// escaped.

namespace {
// Read from the source tree every time, so each case starts from the same unchanged configuration.
std::string golden() { return RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params"); }
}  // namespace

TEST(InputRules, SeedAndDaysTakePlainDecimalOnly) {
    // Each row pairs a command-line fragment with the option the message must name. The rejected
    // forms are an empty string, hex, signs, a leading blank, exponents, decimals, and values one
    // past the range: 4294967296 is 2^32 and 2147483648 is 2^31.
    const struct {
        const char* arguments;
        const char* option;
    } cases[] = {
        {"--seed ''", "--seed"},           {"--seed 0x1", "--seed"},        {"--seed -1", "--seed"},
        {"--seed ' 1'", "--seed"},         {"--seed 4294967296", "--seed"}, {"--seed 1e3", "--seed"},
        {"--days ''", "--days"},           {"--days 0x10", "--days"},       {"--days +3", "--days"},
        {"--days 2147483648", "--days"},   {"--days 3.0", "--days"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        RunDir dir;
        dir.write("run_params", golden());
        const RunResult r = dir.run(std::string("run --quiet ") + c.arguments);
        EXPECT_EQ(r.status, 255);
        // Comparing find with 0 requires the message to open standard error, not merely appear
        // somewhere in it.
        EXPECT_EQ(r.err.find("Error, " + std::string(c.option) + " must be a whole number"), 0u) << r.err;
        EXPECT_FALSE(dir.exists("output"));
    }
    // The largest values the keys take are taken here too.
    RunDir dir;
    dir.write("run_params", golden());
    // 4294967295 is 2^32 - 1, the largest value that passes, and it is written back unchanged to
    // output/random_seed.
    const RunResult r = dir.run("run --quiet --seed 4294967295 --days 1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("output/random_seed"), "4294967295\n");
}

TEST(InputRules, NamesThatGiveTheSameFileAreRefusedNamingBoth) {
    const struct {
        const char* key;
        const char* value;
        const char* message;
    } cases[] = {
        {"world.life.fungi.1.name", "Mortierella_alpina",
         "the fungus species names \"Mortierella alpina\" and \"Mortierella_alpina\" give the same file name"},
        {"world.life.animals.1.name", "Folsomia_candida",
         "the animal species names \"Folsomia candida\" and \"Folsomia_candida\" give the same file name"},
        {"simulation.predationEventsOnOtherSpeciesFilename", ".", "is \".\", which names a directory"},
        {"simulation.predationEventsOnOtherSpeciesFilename", "..", "is \"..\", which names a directory"},
        {"world.life.fungi.1.name", "..", "is \"..\", which names a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        ConfigBuilder config(golden());
        std::string key = c.key;
        // A key holding ".1." addresses the second element of an array. For
        // "world.life.fungi.1.name" the array is "world.life.fungi", the element is its begin()
        // advanced by one, and "name" (taken from index + 3, past the three characters of ".1.")
        // is put into it. That makes it clash with the first element's name.
        const std::size_t index = key.find(".1.");
        if (index != std::string::npos) {
            auto element = config.tree().get_child(key.substr(0, index)).begin();
            std::advance(element, 1);
            element->second.put(key.substr(index + 3), c.value);
        } else {
            config.set(key, c.value);
        }
        RunDir dir;
        dir.write("run_params", config.json());
        // The strict check and a run must both refuse the same configuration with the same
        // message, before any output is made.
        for (const char* command : {"check run_params --strict", "run --quiet"}) {
            const RunResult r = dir.run(command);
            EXPECT_EQ(r.status, 255) << command;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << command << ": " << r.err;
            EXPECT_FALSE(dir.exists("output")) << command;
        }
    }
}

TEST(InputRules, MessagesShowWhatWasGivenWithControlCharactersEscaped) {
    const struct {
        const char* what;
        std::string arguments;
        const char* shown;
    } cases[] = {
        {"a line break in a key", "--set \"$(printf 'world.soil.temp\\nerature=3')\"", "world.soil.temp\\x0Aerature"},
        {"an escape sequence in a value", "--seed \"$(printf '1\\033[2J')\"", "1\\x1B[2J"},
        {"a grid dimension without its key", "--set world.soil.dimensions.depth=0",
         "(must be positive) (\"world.soil.dimensions.depth\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunDir dir;
        dir.write("run_params", golden());
        const RunResult r = dir.run("run --quiet " + c.arguments);
        EXPECT_EQ(r.status, 255) << r.err;
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        for (const char ch : r.err) {
            // Any byte below 0x20 other than the line break fails the case, so control characters
            // may reach standard error only in escaped form such as \x0A.
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << r.err;
        }
    }
}

// A complete run has nothing to resume, with or without --days; a longer run
// goes on from its checkpoint.
TEST(InputRules, ResumingACompleteRunIsRefusedUnlessItGoesLonger) {
    RunDir dir;
    ConfigBuilder config(golden());
    config.set("simulation.runDays", "2");
    config.set("simulation.checkpointPeriodicity", "1");
    dir.write("run_params", config.json());
    ASSERT_EQ(dir.run("run --quiet").status, 0);
    const std::string before = dir.read("output/populations.csv");
    for (const char* arguments : {"run --quiet --resume output", "run --quiet --resume output --days 2",
                                  "run --quiet --resume output --days 1"}) {
        SCOPED_TRACE(arguments);
        const RunResult r = dir.run(arguments);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("holds 2 days, the run asks for"), std::string::npos) << r.err;
        EXPECT_EQ(dir.read("output/populations.csv"), before);
    }
    // --days 3 is the only request longer than the two days held, so it alone goes on and changes
    // the table.
    const RunResult longer = dir.run("run --quiet --resume output --days 3");
    EXPECT_EQ(longer.status, 0) << longer.err;
    EXPECT_NE(dir.read("output/populations.csv"), before);
}
