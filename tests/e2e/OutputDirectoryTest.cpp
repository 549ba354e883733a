#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "e2e/ConfigBuilder.h"
#include "e2e/RunHarness.h"
#include "e2e/Spawn.h"

// One output directory, one run: concurrent runs and sweeps, links planted in
// the directory, special files given as inputs, and a disk that fills up.

namespace fs = boost::filesystem;

namespace {
// The golden configuration, slow enough (a wide soil, many days) that a
// second command can be tried while it runs.
std::string slowParams() {
    ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params"));
    config.set("simulation.runDays", "100000");
    config.set("world.soil.dimensions.width", "60");
    return config.json();
}

std::string goldenParams(const std::string& days, bool checkpoints = false) {
    ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params"));
    config.set("simulation.runDays", days);
    if (checkpoints) {
        config.set("simulation.checkpointPeriodicity", "1");
    }
    return config.json();
}

std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

std::string status(const RunDir& dir, const std::string& manifest) {
    try {
        return nlohmann::json::parse(dir.read(manifest)).at("status").get<std::string>();
    } catch (const std::exception&) {
        return "";
    }
}
}  // namespace

// While a run holds its directory, every other run or sweep there is refused
// at once, names the holder and changes nothing; the holder goes on.
TEST(OutputDirectory, ASecondRunOrSweepOnTheSamePlaceIsRefusedNamingTheHolder) {
    const struct {
        const char* what;
        const char* holder;   // arguments of the command that holds the place
        const char* held;     // the directory it holds
        const char* second;   // the command refused
    } cases[] = {
        {"run then run", "run --quiet", "output", "run --quiet --days 3"},
        {"run then resume", "run --quiet", "output", "run --quiet --resume output --days 3"},
        {"sweep then sweep", "sweep design.json --jobs 1", "runs", "sweep design.json --jobs 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunDir dir;
        dir.write("run_params", slowParams());
        dir.write("design.json", R"({"base": "run_params", "output": "runs", "replicates": 2, "seed": 7})");
        std::vector<std::string> holderArguments;
        std::istringstream words(c.holder);
        for (std::string w; words >> w;) {
            holderArguments.push_back(w);
        }
        Spawned holder(dir.path().string(), holderArguments);
        const std::string manifest = std::string(c.held) + (std::string(c.held) == "runs" ? "/run_0000/run.json" : "/run.json");
        ASSERT_TRUE(waitFor([&] { return status(dir, manifest) == "running"; }, 60));
        // Paused, the holder keeps its lock but writes nothing: any change of
        // the place is then the second command's.
        holder.signal(SIGSTOP);
        const auto before = fs::last_write_time(dir.file(c.held));

        const RunResult second = dir.run(c.second);
        EXPECT_EQ(second.status, 1);
        EXPECT_NE(second.err.find(std::string("is in use by process ")), std::string::npos) << second.err;
        EXPECT_NE(second.err.find(" on " + hostName()), std::string::npos) << second.err;
        EXPECT_EQ(fs::last_write_time(dir.file(c.held)), before);
        holder.signal(SIGCONT);
        EXPECT_TRUE(holder.running());
        // Terminated, not killed: a sweep passes it on to its runs.
        holder.signal(SIGTERM);
        holder.wait();
    }
}

// A lock dies with its process: after kill -9 the next run goes ahead.
TEST(OutputDirectory, ALockLeftByAKilledRunNeverBlocks) {
    RunDir dir;
    dir.write("run_params", slowParams());
    {
        Spawned killed(dir.path().string(), {"run", "--quiet"});
        ASSERT_TRUE(waitFor([&] { return status(dir, "output/run.json") == "running"; }, 60));
        killed.signal(SIGKILL);
        killed.wait();
    }
    const RunResult next = dir.run("run --quiet --days 2 --set world.soil.dimensions.width=10");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(status(dir, "output/run.json"), "complete");
}

// Links planted in the output directory: nothing outside it is written or
// removed, and a rerun still ends complete.
TEST(OutputDirectory, NothingOutsideIsReachedThroughALink) {
    const struct {
        const char* what;
        const char* link;    // made in the output directory before the rerun
        const char* target;  // relative to the run's directory
        const char* manifestEntry;  // added to the earlier run's manifest, or empty
    } cases[] = {
        {"a table linked to a file outside", "output/fungi.csv", "victim.txt", ""},
        {"the manifest linked to a file outside", "output/run.json", "victim.txt", ""},
        {"a listed file behind a linked directory", "output/lnk", "elsewhere", "lnk/victim.txt"},
        {"a listed file that is the link itself", "output/extra.txt", "victim.txt", "extra.txt"},
        {"the directory itself listed", "", "", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunDir dir;
        dir.write("run_params", goldenParams("2"));
        ASSERT_EQ(dir.run("run --quiet").status, 0);
        fs::create_directories(dir.file("elsewhere"));
        dir.write("victim.txt", "theirs\n");
        dir.write("elsewhere/victim.txt", "theirs\n");
        if (*c.manifestEntry != '\0') {
            nlohmann::json m = nlohmann::json::parse(dir.read("output/run.json"));
            m["files"].push_back(c.manifestEntry);
            dir.write("output/run.json", m.dump(2));
        }
        if (*c.link != '\0') {
            fs::remove(dir.file(c.link));
            fs::create_symlink(dir.file(c.target), dir.file(c.link));
        }
        const RunResult again = dir.run("run --quiet");
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(dir.read("victim.txt"), "theirs\n");
        EXPECT_EQ(dir.read("elsewhere/victim.txt"), "theirs\n");
        EXPECT_EQ(status(dir, "output/run.json"), "complete");
        EXPECT_FALSE(fs::is_symlink(dir.file("output/fungi.csv")));
    }
}

// Inputs that are not regular files are refused with 255 instead of read
// forever; a hang shows as the command still running after a minute.
TEST(OutputDirectory, SpecialFilesAsInputsAreRefused) {
    const struct {
        const char* what;
        const char* command;
        const char* message;
    } cases[] = {
        {"check on a FIFO", "check fifo", "fifo is not a regular file"},
        {"run on a FIFO", "run fifo", "fifo is not a regular file"},
        {"check on /dev/zero", "check /dev/zero", "/dev/zero is not a regular file"},
        {"check on a directory", "check output", "output is a directory"},
        {"resume from a FIFO checkpoint", "run --resume output --days 5", "checkpoint is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunDir dir;
        dir.write("run_params", goldenParams("2", true));
        ASSERT_EQ(dir.run("run --quiet").status, 0);
        fs::remove(dir.file("output/checkpoint"));
        ASSERT_EQ(::mkfifo(dir.file("output/checkpoint").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
        std::vector<std::string> arguments;
        std::istringstream words(c.command);
        for (std::string w; words >> w;) {
            arguments.push_back(w);
        }
        Spawned command(dir.path().string(), arguments);
        ASSERT_TRUE(waitFor([&] { return !command.running(); }, 60)) << "still running";
        ASSERT_TRUE(WIFEXITED(command.status()));
        EXPECT_EQ(WEXITSTATUS(command.status()), 255);
        EXPECT_NE(dir.read(".stderr").find(c.message), std::string::npos) << dir.read(".stderr");
    }
}

// A disk that fills up at any point of the run: status 1 naming the file,
// and the manifest says "failed", or standard error says it could not.
TEST(OutputDirectory, AFullDiskEndsTheRunFailed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    for (const char* size : {"8k", "16k", "64k", "256k"}) {
        SCOPED_TRACE(size);
        RunDir dir;
        dir.write("run_params", goldenParams("30"));
        const std::string disk = dir.file("disk");
        fs::create_directories(disk);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here";
        }
        const RunResult r = dir.run("run --quiet --output disk/out");
        const std::string manifestStatus = status(dir, "disk/out/run.json");
        ::umount(disk.c_str());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_TRUE(manifestStatus == "failed" || r.err.find("run.json cannot say so") != std::string::npos)
            << manifestStatus << "\n" << r.err;
    }
}
