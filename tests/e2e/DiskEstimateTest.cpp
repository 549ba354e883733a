/*
 * Compares the disk use that `check` predicts with the bytes a run then writes, and tests that a
 * sweep larger than its file system's free space is refused. `estimated` takes the predicted total
 * from check's standard output. `bytesUnder` sums regular file sizes under a directory. `fromFile`
 * loads a configuration from the source tree with fixed days, output directory and seed, so the
 * two commands see the same run.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <regex>

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include "e2e/ConfigBuilder.h"
#include "e2e/RunHarness.h"

namespace fs = boost::filesystem;
using json = nlohmann::ordered_json;

namespace {
std::uint64_t estimated(const RunResult& check) {
    std::smatch m;
    // `[^=]*` skips to the first '=', and the digits before " bytes" are captured: "Expected disk
    // use: 4 files = 12345 bytes" gives 12345.
    if (!std::regex_search(check.out, m, std::regex("Expected disk use: [^=]*= ([0-9]+) bytes"))) {
        ADD_FAILURE() << "no disk estimate in: " << check.out;
        // A missing estimate records a failure but returns 0, so the test goes on and its ratio
        // check fails as well.
        return 0;
    }
    return std::stoull(m[1]);
}

std::uint64_t bytesUnder(const fs::path& directory) {
    std::uint64_t bytes = 0;
    for (fs::recursive_directory_iterator it(directory), end; it != end; ++it) {
        // Only regular files count; directories and other entries add nothing to the total.
        if (fs::is_regular_file(it->status())) {
            bytes += fs::file_size(it->path());
        }
    }
    return bytes;
}

ConfigBuilder fromFile(const std::string& relative, unsigned int days) {
    ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/" + relative));
    config.set("simulation.runDays", std::to_string(days));
    config.set("simulation.outputDirectory", "out");
    // A fixed seed makes the populations, and so the bytes written, the same on every run.
    config.set("simulation.randomSeed", "11");
    return config;
}
}  // namespace

// What check expects a run to write, against what the run then writes, over
// outputs switched on and off; the populations of these few days stay near
// their initial sizes, as the estimate assumes.
TEST(DiskEstimate, CheckForeseesTheBytesARunWrites) {
    struct Case {
        const char* name;
        ConfigBuilder config;
    } cases[] = {
        {"example", fromFile("examples/run_params", 3)},
        {"example without tables",
         fromFile("examples/run_params", 4).set("simulation.animalTablesPeriodicity", "0")},
        {"example with a checkpoint", fromFile("examples/run_params", 3).set("simulation.checkpointPeriodicity", "2")},
        {"tables every other day, volumes daily",
         fromFile("tests/e2e/golden/run_params", 4)
             .set("simulation.animalTablesPeriodicity", "2")
             .set("simulation.saveIntermidiateVolumes", "true")
             .set("simulation.saveIntermidiateVolumesPeriodicity", "1")},
        {"small soil, three species", fromFile("tests/e2e/golden2/run_params", 2)},
        // Days 0, 2 and 4 get a table: the periodicity need not divide the days.
        {"tables every other day over five days",
         fromFile("tests/e2e/golden/run_params", 5).set("simulation.animalTablesPeriodicity", "2")},
        {"example without the trait log", fromFile("examples/run_params", 3).set("simulation.traitLog", "false")},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.write("run_params", c.config.json());
        const RunResult check = dir.run("check run_params");
        ASSERT_EQ(check.status, 0) << check.err;
        const RunResult run = dir.run("run");
        ASSERT_EQ(run.status, 0) << run.err;
        const double expected = static_cast<double>(estimated(check));
        // Standard output is added to the files, so the estimate is compared with console text
        // plus everything under "out".
        const double written = static_cast<double>(bytesUnder(dir.path() / "out") + run.out.size());
        // The ratio must lie between 0.8 and 1.2: an estimate of 1.1 MB against 1.0 MB written
        // passes, 1.25 MB fails.
        EXPECT_NEAR(expected / written, 1.0, 0.2) << "expected " << expected << ", written " << written;
    }
}

// A sweep that would not fit on its file system is refused before it writes
// anything, unless told to go on.
TEST(DiskEstimate, ASweepLargerThanTheFreeSpaceIsRefused) {
    RunDir dir;
    const fs::path small = dir.path() / "small";
    fs::create_directories(small);
    // A 512 KiB tmpfs gives a file system too small for the sweep. Mounting needs privileges, so
    // the test skips without them.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    struct Unmount {
        std::string path;
        // The destructor detaches the mount on every exit from the test, including a failed
        // assertion.
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small.string()};
    dir.write("run_params", fromFile("examples/run_params", 10).json());
    // Four replicates of a ten-day example, all written under the small mount.
    dir.write("design.json", R"({"base": "run_params", "output": "small/runs", "replicates": 4, "seed": 1})");
    const RunResult refused = dir.run("sweep design.json --dry-run");
    EXPECT_EQ(refused.status, 255);
    EXPECT_NE(refused.err.find("--ignore-disk-space"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("free"), std::string::npos) << refused.err;
    // The refusal must come before any run directory is created.
    EXPECT_FALSE(dir.exists("small/runs"));
    const RunResult forced = dir.run("sweep design.json --dry-run --ignore-disk-space");
    EXPECT_EQ(forced.status, 0) << forced.err;
    // run_0003 is the fourth replicate counted from zero, so its presence shows every replicate
    // was laid out.
    EXPECT_TRUE(dir.exists("small/runs/run_0003/run_params"));
}
