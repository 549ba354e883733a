/*
 * End-to-end tests that run the program's binary through RunDir and check its exit status,
 * standard output, standard error and the files it leaves under the output directory. Most tests
 * write the golden run_params into a fresh directory, with runDays shortened, and then run one
 * command line against it. Helpers in the anonymous namespace build that configuration, read
 * run.json manifests, and compare two output trees byte for byte apart from run.json. Tests skip
 * themselves when they lack root for mounting a tmpfs or when /dev/shm is absent.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "e2e/ConfigBuilder.h"
#include "e2e/OutputFiles.h"
#include "e2e/RunHarness.h"
#include "e2e/TidyTables.h"

namespace fs = boost::filesystem;

namespace {
// Parses the golden run_params from the source tree, overwrites simulation.runDays with the given
// text, and returns the reserialized JSON. Tests use this text both as the input and as the
// byte-for-byte copy they expect back.
std::string goldenParams(const std::string& days = "6") {
    ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params"));
    config.set("simulation.runDays", days);
    return config.json();
}

// Returns an empty string instead of throwing when output/run.json is missing, is not valid JSON,
// or has no status key. A run that filled its disk may have left no manifest at all.
std::string manifestStatusOrEmpty(const RunDir& dir) {
    try {
        return nlohmann::json::parse(dir.read("output/run.json")).at("status").get<std::string>();
    } catch (const std::exception&) {
        return "";
    }
}

// Throws when <output>/run.json is absent or unparsable, and the throw fails the calling test.
nlohmann::json manifestOf(const RunDir& dir, const std::string& output) {
    return nlohmann::json::parse(dir.read(output + "/run.json"));
}

// Two output trees hold the same bytes, run.json (times) aside.
void expectSameTree(const fs::path& a, const fs::path& b) {
    auto filesA = readTree(a);
    auto filesB = readTree(b);
    filesA.erase("run.json");
    filesB.erase("run.json");
    // Requiring more than ten files besides run.json stops two empty or truncated trees from
    // matching trivially.
    ASSERT_GT(filesA.size(), 10u);
    std::set<std::string> namesA, namesB;
    for (const auto& e : filesA) namesA.insert(e.first);
    for (const auto& e : filesB) namesB.insert(e.first);
    // Comparing the name sets first reports a missing or extra file by its name. Contents are then
    // compared only for names present on both sides.
    EXPECT_EQ(namesA, namesB);
    for (const auto& e : filesA) {
        auto other = filesB.find(e.first);
        if (other != filesB.end()) {
            EXPECT_TRUE(e.second == other->second) << e.first << " differs";
        }
    }
}
}  // namespace

TEST(CommandLine, NoArgumentsIsTheSameRunAsRunWithTheSameConfiguration) {
    RunDir plain, explicitRun;
    plain.write("run_params", goldenParams());
    explicitRun.write("params.json", goldenParams());
    // The explicit flags give the same output directory and seed 2026 that the golden
    // configuration holds, so both runs must compute the same results.
    RunResult a = plain.run();
    RunResult b = explicitRun.run("run params.json --output output --seed 2026");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(b.err, "");
    // Standard output differs only in the elapsed time.
    const std::regex time("Time: [0-9.e+-]+ secs\\.");
    // Deleting the "Time: ... secs." text from both outputs leaves the rest to be compared
    // exactly.
    EXPECT_EQ(std::regex_replace(a.out, time, ""), std::regex_replace(b.out, time, ""));
    // --output and --seed are changes: the copy holds the changed tree, so
    // everything else must match.
    auto filesA = readTree(plain.path() / "output");
    auto filesB = readTree(explicitRun.path() / "output");
    for (const char* name : {"run.json", "run_params"}) {
        filesA.erase(name);
        filesB.erase(name);
    }
    ASSERT_EQ(filesA.size(), filesB.size());
    for (const auto& e : filesA) {
        EXPECT_TRUE(filesB.count(e.first) && filesB.at(e.first) == e.second) << e.first;
    }
    // Without changes the copy is the user's file, byte for byte.
    EXPECT_EQ(plain.read("output/run_params"), goldenParams());
}

TEST(CommandLine, HelpVersionAndCommandHelp) {
    RunDir dir;
    struct Case {
        const char* arguments;
        const char* shows;
    } cases[] = {{"--help", "sweep"}, {"--version", "edaphon "}, {"run --help", "--set"},
                 {"check --help", "CONFIG"}, {"sweep --help", "--jobs"}, {"collect --help", "--output"}};
    // Each case pairs an argument string with a substring that its standard output must contain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        RunResult r = dir.run(c.arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
    }
    // None of the help or version commands may create an output directory.
    EXPECT_FALSE(dir.exists("output"));
    // The version text must end with a commit hash of at least seven hex digits, or with "commit
    // unknown".
    EXPECT_TRUE(std::regex_search(dir.run("--version").out, std::regex("commit [0-9a-f]{7,}|commit unknown")));
}

TEST(CommandLine, SetChangesKeysByPathAndTheCopyAloneReproducesTheRun) {
    struct Case {
        const char* name;
        std::string set;
        const char* key;  // as boost reads it back from the copy
        const char* value;
    } cases[] = {
        {"scalar", "world.soil.temperature=15", "world.soil.temperature", "15"},
        {"array element", "world.life.animals[1].ecosystemSize=40", "", "40"},
        {"nested in an array", "world.soil.moisture.patches[0].value=40", "", "40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.write("run_params", goldenParams("3"));
        // Single quotes keep the brackets in array paths away from the shell. --quiet must silence
        // standard output completely, as the next line checks.
        RunResult r = dir.run("run --quiet --set '" + c.set + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        const nlohmann::json m = manifestOf(dir, "output");
        // The manifest records each --set argument verbatim, here as a one-element array.
        EXPECT_EQ(m.at("overrides"), nlohmann::json::array({c.set}));
        // The copy holds the new value...
        ConfigBuilder copy(dir.read("output/run_params"));
        // Array elements have empty names in a property tree, so a path like animals[1] cannot be
        // read back with get. For those cases the test searches the copy's raw text for the quoted
        // value instead.
        if (std::string(c.key).empty()) {
            const std::string key = c.set.substr(0, c.set.find('='));
            EXPECT_NE(dir.read("output/run_params").find(std::string("\"") + c.value + "\""), std::string::npos);
            (void)key;
        } else {
            EXPECT_EQ(copy.tree().get<std::string>(c.key), c.value);
        }
        // ... and run alone, it gives the same results.
        RunDir again;
        // The copy, run with no overrides, must rebuild exactly the tree that the overridden run
        // produced.
        again.write("run_params", dir.read("output/run_params"));
        ASSERT_EQ(again.run("run --quiet").status, 0);
        expectSameTree(dir.path() / "output", again.path() / "output");
        // A changed run differs from the plain one.
        RunDir plain;
        plain.write("run_params", goldenParams("3"));
        ASSERT_EQ(plain.run("run --quiet").status, 0);
        // The summary must differ from that of a plain run, which shows the override was not
        // silently ignored.
        EXPECT_NE(plain.read("output/low_T_extendedDailySummary_w_preds.txt"),
                  dir.read("output/low_T_extendedDailySummary_w_preds.txt"));
    }
}

TEST(CommandLine, SetOfAKeyThatDoesNotExistIsRefusedBeforeAnyOutput) {
    struct Case {
        const char* set;
        const char* named;
    } cases[] = {{"world.soil.temprature=15", "world.soil.temprature"},
                 {"world.life.animals[7].ecosystemSize=1", "world.life.animals[7].ecosystemSize"},
                 {"world.life.animals[0].nothing=1", "world.life.animals[0].nothing"},
                 {"noequals", "noequals"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        // Each bad override is tried with both run and check. The cases are a misspelt key, an
        // array index past the end, an unknown key inside an existing element, and an argument
        // with no '='. Every one must exit 255, name the offending key, and create no output
        // directory.
        for (const std::string command : {"run", "check run_params"}) {
            RunDir dir;
            dir.write("run_params", goldenParams());
            RunResult r = dir.run(command + " --set '" + c.set + "'");
            EXPECT_EQ(r.status, 255);
            EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
            EXPECT_FALSE(dir.exists("output"));
        }
    }
}

TEST(CommandLine, CheckPrintsWhatTheRunWouldBeAndFailsLikeTheRun) {
    RunDir dir;
    dir.write("run_params", goldenParams());
    // Days must show the override's 9, not the golden 6, which proves that check applies --set
    // before it reports.
    RunResult r = dir.run("check run_params --set simulation.runDays=9");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* shown : {"Grid: 5 x 5 x 2", "Days: 9", "Seed: 2026", "Folsomia candida", "Pergamasus crassipes",
                              "Mortierella alpina", "Expected memory: "}) {
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
    }
    // check only reports what a run would do and must never create the output directory.
    EXPECT_FALSE(dir.exists("output"));

    // Both a truncated JSON document and a file that does not exist must make check fail with 255.
    dir.write("broken", "{ \"world\": ");
    EXPECT_EQ(dir.run("check broken").status, 255);
    EXPECT_EQ(dir.run("check missing_file").status, 255);

    // A change that makes the configuration wrong: the same refusal, word
    // for word, from both.
    for (const char* set : {"simulation.runDays=-1", "world.life.animals[0].assignedForGrowth=0",
                            "world.life.fungi[1].patches[1].maxAmplitude=-1", "world.soil.dimensions.width=0"}) {
        SCOPED_TRACE(set);
        // run and check must print identical standard error for each invalid override, which
        // indicates they share the same validation.
        const RunResult checked = dir.run(std::string("check run_params --set ") + set);
        const RunResult run = dir.run(std::string("run --set ") + set);
        EXPECT_EQ(checked.status, 255) << checked.err;
        EXPECT_EQ(run.status, 255) << run.err;
        EXPECT_FALSE(checked.err.empty());
        EXPECT_EQ(checked.err, run.err);
        EXPECT_FALSE(dir.exists("output"));
    }
}

TEST(Manifest, StatusThroughACompleteAFailedAndARerunIntoTheSameDirectory) {
    RunDir dir;
    dir.write("run_params", goldenParams("4"));
    // A four-day run from the golden configuration, which carries seed 2026.
    ASSERT_EQ(dir.run("run --quiet").status, 0);
    const nlohmann::json first = manifestOf(dir, "output");
    EXPECT_EQ(first.at("status"), "complete");
    EXPECT_EQ(first.at("seed"), 2026);
    EXPECT_EQ(first.at("daysRequested"), 4);
    EXPECT_EQ(first.at("daysCompleted"), 4);
    // started must be a UTC timestamp to the second in the form 2026-01-02T03:04:05Z. configDigest
    // must be "sha256:" followed by 64 hex digits.
    EXPECT_TRUE(std::regex_match(first.at("started").get<std::string>(),
                                 std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
    EXPECT_TRUE(std::regex_match(first.at("configDigest").get<std::string>(), std::regex("sha256:[0-9a-f]{64}")));
    expectCompleteManifest(readTree(dir.path() / "output"), 4);
    expectTidyTablesMatchTheSummary(readTree(dir.path() / "output"));

    // A file the run did not write survives the rerun; the first run's
    // files that the second does not write again are gone.
    dir.write("output/notes.txt", "mine");
    dir.write("output/Snapshots/mine.dat", "mine");
    // Confirms the day-4 snapshot exists, so that its absence after the two-day rerun means
    // something.
    ASSERT_TRUE(dir.exists("output/Snapshots/Water_final_day_4.dat"));
    ASSERT_EQ(dir.run("run --quiet --days 2").status, 0);
    EXPECT_EQ(dir.read("output/notes.txt"), "mine");
    EXPECT_EQ(dir.read("output/Snapshots/mine.dat"), "mine");
    EXPECT_FALSE(dir.exists("output/Snapshots/Water_final_day_4.dat"));
    EXPECT_FALSE(dir.exists("output/animals_each_day_end/animals_day_3.txt"));
    auto files = readTree(dir.path() / "output");
    files.erase("notes.txt");
    files.erase("Snapshots/mine.dat");
    // Once the user's two files are set aside, what remains must be a complete two-day tree.
    expectCompleteManifest(files, 2);

    // A write that fails marks the manifest failed. (A link is replaced,
    // never written through: a directory in the temporary name's place
    // makes the write fail.)
    fs::create_directories(dir.file("output/Matrices/predationEventsOnOtherSpecies.txt.tmp/x"));
    // Write failures end with status 1, which keeps them apart from the configuration refusals
    // that return 255.
    RunResult failed = dir.run("run");
    EXPECT_EQ(failed.status, 1);
    const nlohmann::json third = manifestOf(dir, "output");
    EXPECT_EQ(third.at("status"), "failed");
    // Even a failed run records its finish time.
    EXPECT_TRUE(third.at("finished").is_string());
}

TEST(CheckedWrites, AFullDiskEndsTheRunWithStatusOneNamingTheFile) {
    // The output directory on a file system small enough to fill up; the
    // sizes make different files the first that cannot be written. (A link
    // to /dev/full in a file's place is replaced, not written through.)
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    // Each size fills the tmpfs at a different point, so a different file becomes the first write
    // that fails.
    for (const char* size : {"12k", "40k", "96k"}) {
        SCOPED_TRACE(size);
        RunDir dir;
        dir.write("run_params", goldenParams("3"));
        fs::create_directories(dir.file("output"));
        // Mounting a small tmpfs over the output directory makes writes run out of space.
        if (::mount("tmpfs", dir.file("output").c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here";
        }
        RunResult r = dir.run();
        // The manifest is read before unmounting, because afterwards the path shows the empty
        // directory underneath the mount.
        const std::string status = manifestStatusOrEmpty(dir);
        ::umount(dir.file("output").c_str());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("output/"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(": No space left on device"), std::string::npos) << r.err;
        // A missing "Time: " line shows the run stopped before it reported its elapsed time.
        EXPECT_EQ(r.out.find("Time: "), std::string::npos);
        // Either the manifest says failed, or, when even run.json could not be written, standard
        // error says so.
        EXPECT_TRUE(status == "failed" || r.err.find("run.json cannot say so") != std::string::npos) << status;
    }
}

TEST(CheckedWrites, OutputOnAnotherFileSystemKeepsTheConfigurationCopy) {
    if (!fs::is_directory("/dev/shm")) {
        GTEST_SKIP() << "no /dev/shm";
    }
    RunDir dir;
    // unique_path fills each % with a random hex digit, so parallel test runs get distinct
    // directories.
    const fs::path elsewhere = fs::path("/dev/shm") / fs::unique_path("edaphon-e2e-%%%%-%%%%");
    dir.write("run_params", goldenParams("2"));
    RunResult r = dir.run("run --quiet --output " + elsewhere.string());
    EXPECT_EQ(r.status, 0) << r.err;
    ConfigBuilder copy(RunDir::slurp((elsewhere / "run_params").string()));
    // Because --output is an override, the copy stores the new directory in
    // simulation.outputDirectory. The size check confirms the whole configuration arrived, not a
    // fragment.
    EXPECT_EQ(copy.tree().get<std::string>("simulation.outputDirectory"), elsewhere.string());
    EXPECT_GT(RunDir::slurp((elsewhere / "run_params").string()).size(), 1000u);
    fs::remove_all(elsewhere);

    // The unchanged file is copied byte for byte.
    RunDir plain;
    const fs::path other = fs::path("/dev/shm") / fs::unique_path("edaphon-e2e-%%%%-%%%%");
    // In this second half the other directory is written into the file itself, with no override.
    // The copy across file systems must then match the input exactly.
    ConfigBuilder config(goldenParams("1"));
    config.set("simulation.outputDirectory", other.string());
    plain.write("run_params", config.json());
    EXPECT_EQ(plain.run().status, 0);
    EXPECT_EQ(RunDir::slurp((other / "run_params").string()), config.json());
    fs::remove_all(other);
}

TEST(Seeds, RunsStartedTogetherGetDifferentClockSeeds) {
    RunDir a, b;
    // Zero-day runs with randomSeed removed make each process pick its seed from the clock.
    ConfigBuilder config(goldenParams("0"));
    config.remove("simulation.randomSeed");
    a.write("run_params", config.json());
    b.write("run_params", config.json());
    // The shell starts the first run in the background and the second in the foreground, then
    // waits. This makes the two runs start at nearly the same moment.
    const std::string both = "cd '" + a.path().string() + "' && ('" + EDAPHON_BINARY + "' run --quiet & cd '" +
                             b.path().string() + "' && '" + EDAPHON_BINARY + "' run --quiet; wait)";
    ASSERT_EQ(std::system(both.c_str()), 0);
    const std::string seedA = a.read("output/random_seed");
    ASSERT_FALSE(seedA.empty());
    EXPECT_NE(seedA, b.read("output/random_seed"));
    // random_seed holds the seed as decimal text followed by a newline, and it must agree with the
    // manifest's seed.
    EXPECT_EQ(std::to_string(manifestOf(a, "output").at("seed").get<unsigned int>()) + "\n", seedA);
}
