/*
 * End-to-end tests of the sweep, sweep-task and collect commands, run against the real binary.
 * Each test writes a base run_params from a fixture and a JSON design naming the base, the output
 * folder, the replicates, a master seed and lists of parameter values, then runs sweep and checks
 * design.csv, the folders run_NNNN with their own run_params and run.json, the exit status and
 * what collect gathers. Refusals must exit with 255 and leave no output folder. Tests that stop a
 * sweep part way start it with Spawned, poll run.json with waitFor, then signal the sweep or kill
 * the run found through /proc.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/ConfigBuilder.h"
#include "e2e/OutputFiles.h"
#include "e2e/RunHarness.h"
#include "e2e/Spawn.h"
#include "e2e/TidyTables.h"

namespace fs = boost::filesystem;
using json = nlohmann::ordered_json;

namespace {
// Three days by default, so a run finishes quickly; the result is the configuration as JSON text,
// ready to write as run_params.
std::string baseParams(const std::string& days = "3") {
    ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params"));
    config.set("simulation.runDays", days);
    return config.json();
}

// Two temperatures times one ecosystemSize times two replicates gives four runs; the index in
// animals[1] picks the second entry of the animals list.
json design() {
    return json::parse(R"({"base": "run_params", "output": "runs", "replicates": 2, "seed": 42,
        "parameters": {"world.soil.temperature": [15, 20],
                       "world.life.animals[1].ecosystemSize": ["2"]}})");
}

void writeDesign(const RunDir& dir, const json& d, const std::string& name = "design.json") {
    dir.write(name, d.dump());
}

std::vector<std::vector<std::string>> csv(const std::string& text) { return splitRows(text, ','); }

// Comparing this start time before and after a second sweep shows whether a run was started again.
std::string startedOf(const RunDir& dir, const std::string& run) {
    return json::parse(dir.read("runs/" + run + "/run.json")).at("started");
}
}  // namespace

// Laying out the same design in two separate directories must give byte-identical tables, so the
// seeds depend on the design alone.
TEST(Sweep, DryRunLaysOutOneDirectoryPerRunWithUniqueReproducibleSeeds) {
    RunDir a, b;
    for (const RunDir* dir : {&a, &b}) {
        dir->write("run_params", baseParams());
        writeDesign(*dir, design());
        RunResult r = dir->run("sweep design.json --dry-run");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string designCsv = a.read("runs/design.csv");
    EXPECT_EQ(designCsv, b.read("runs/design.csv"));
    const auto rows = csv(designCsv);
    // A header plus 2 temperatures times 1 size times 2 replicates.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"run", "world.soil.temperature", "world.life.animals[1].ecosystemSize",
                                                 "replicate", "seed"}));
    std::set<std::string> seeds;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string>& row = rows[i];
        EXPECT_EQ(row[0], std::to_string(i - 1));
        // Row i is run i - 1, the replicate varies fastest: for example row 3 is run 2,
        // temperature 20, replicate 0.
        EXPECT_EQ(row[1], i <= 2 ? "15" : "20");
        EXPECT_EQ(row[3], std::to_string((i - 1) % 2));
        seeds.insert(row[4]);
        // The run's own configuration holds its values and seed, so it runs
        // on its own.
        const std::string dirName = "runs/run_000" + std::to_string(i - 1);
        // The folder name is run_000 followed by one digit, which matches the runs' names for runs
        // 0 to 9, enough for every design in this file.
        ConfigBuilder params(a.read(dirName + "/run_params"));
        EXPECT_EQ(params.tree().get<std::string>("world.soil.temperature"), row[1]);
        EXPECT_EQ(params.tree().get<std::string>("simulation.randomSeed"), row[4]);
        // "." makes each run write into its own folder, so it can be started from there alone.
        EXPECT_EQ(params.tree().get<std::string>("simulation.outputDirectory"), ".");
        // A dry run lays out folders and configurations but starts nothing, so no manifest exists
        // yet.
        EXPECT_FALSE(a.exists(dirName + "/run.json"));
    }
    // Four runs, four different seeds, across both replicates and both temperatures.
    EXPECT_EQ(seeds.size(), 4u);

    // Another master seed gives other seeds.
    RunDir c;
    c.write("run_params", baseParams());
    json other = design();
    other["seed"] = 43;
    writeDesign(c, other);
    ASSERT_EQ(c.run("sweep design.json --dry-run").status, 0);
    const auto otherRows = csv(c.read("runs/design.csv"));
    for (std::size_t i = 1; i < otherRows.size(); ++i) {
        // None of the seeds from master seed 43 is among those from 42.
        EXPECT_FALSE(seeds.count(otherRows[i][4]));
    }

    // Two values of each parameter: the first varies slowest, the
    // replicates fastest, in the table and in the runs' configurations.
    RunDir d;
    d.write("run_params", baseParams());
    json two = design();
    two["parameters"]["world.life.animals[1].ecosystemSize"] = {"2", "3"};
    writeDesign(d, two);
    ASSERT_EQ(d.run("sweep design.json --dry-run").status, 0);
    const auto twoRows = csv(d.read("runs/design.csv"));
    // A header plus 2 times 2 times 2 runs.
    ASSERT_EQ(twoRows.size(), 9u);
    for (std::size_t run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        const std::vector<std::string>& row = twoRows[run + 1];
        // The run index splits as temperature = run / 4, size = (run % 4) / 2, replicate = run %
        // 2; for example run 5 is temperature 20, size 2, replicate 1.
        const std::string temperature = run < 4 ? "15" : "20";
        const std::string size = run % 4 < 2 ? "2" : "3";
        EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 4),
                  (std::vector<std::string>{std::to_string(run), temperature, size, std::to_string(run % 2)}));
        ConfigBuilder params(d.read("runs/run_000" + std::to_string(run) + "/run_params"));
        EXPECT_EQ(params.tree().get<std::string>("world.soil.temperature"), temperature);
        // std::next on the child list reaches its second entry, the one animals[1] names.
        EXPECT_EQ(std::next(params.tree().get_child("world.life.animals").begin())->second.get<std::string>("ecosystemSize"),
                  size);
    }
}

// Each case changes the default design in one way; the sweep must exit with 255, name the
// offending key or value in its error, and create no runs folder.
TEST(Sweep, BadDesignsAreRefusedBeforeAnyRunDirectory) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        const char* named;
    } cases[] = {
        {"unknown key", [](json& d) { d["parameters"]["world.soil.temprature"] = {1, 2}; }, "world.soil.temprature"},
        {"unknown index", [](json& d) { d["parameters"]["world.life.animals[5].ecosystemSize"] = {1}; },
         "world.life.animals[5].ecosystemSize"},
        {"empty list", [](json& d) { d["parameters"]["world.soil.temperature"] = json::array(); },
         "world.soil.temperature"},
        {"rejected value", [](json& d) { d["parameters"]["world.soil.dimensions.width"] = {2, 0}; },
         "world.soil.dimensions.width=0"},
        {"zero replicates", [](json& d) { d["replicates"] = 0; }, "replicates"},
        {"no seed", [](json& d) { d.erase("seed"); }, "seed"},
        {"missing base", [](json& d) { d["base"] = "nothere"; }, "nothere"},
        {"unknown member", [](json& d) { d["replicate"] = 2; }, "replicate"},
        {"value that only warns", [](json& d) { d["parameters"]["world.soil.temperature"] = {15, "warm"}; },
         "run 2 (world.soil.temperature=warm, world.life.animals[1].ecosystemSize=2) is rejected"},
        {"mistyped name", [](json& d) { d["parameters"]["world.life.animals[name=Folsomia candda].A"] = {1}; },
         "did you mean \"Folsomia candida\"?"},
        {"unknown slurm setting", [](json& d) { d["slurm"] = {{"qos", "low"}}; }, "slurm.qos"},
        {"output budget below a byte per run", [](json& d) { d["outputBudget"] = 1; }, "\"outputBudget\""},
        {"base value that only warns", [](json& d) { d["base"] = "warning_params"; },
         "unknown key \"simulation.randomseed\""},
        // Nothing a design holds reaches a script or table as a second line.
        {"output with a line break", [](json& d) { d["output"] = "runs\ntouch X\n#"; }, "\"output\""},
        {"slurm value with a tab", [](json& d) { d["slurm"] = {{"time", "01:00:00\t--chdir=/"}}; }, "slurm.time"},
        {"slurm value with a NUL", [](json& d) { d["slurm"] = {{"partition", std::string("a\0b", 3)}}; },
         "slurm.partition"},
        {"slurm option with a line break", [](json& d) { d["slurm"] = {{"extra", {"--qos=low\n#SBATCH --chdir=/"}}}; },
         "slurm.extra"},
        {"slurm value with a quote", [](json& d) { d["slurm"] = {{"account", "lab\" --chdir=\"/"}}; }, "slurm.account"},
        {"slurm throttle 0", [](json& d) { d["slurm"] = {{"maxRunning", 0}}; }, "slurm.maxRunning"},
        {"missing labels file", [](json& d) { d["labels"] = "labels.json"; }, "the labels file"},
        {"labels not a path", [](json& d) { d["labels"] = {{"a", "b"}}; }, "\"labels\" must be the path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.write("run_params", baseParams());
        // warning_params differs from the base only by the key simulation.randomseed, which the
        // "base value that only warns" case names as its base.
        ConfigBuilder warning(baseParams());
        warning.set("simulation.randomseed", "3");
        dir.write("warning_params", warning.json());
        json d = design();
        c.change(d);
        writeDesign(dir, d);
        // No --lenient here, so values that would only warn are refused; with temperature [15,
        // "warm"] and two replicates, runs 0 and 1 take 15 and run 2 is the first with "warm",
        // hence "run 2" in that case's message.
        RunResult r = dir.run("sweep design.json");
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // Every check runs before the output folder is made.
        EXPECT_FALSE(dir.exists("runs"));
    }
}

// A second design with another replicate count, aimed at the same output folder, is refused and
// the message names both design files.
TEST(Sweep, AFolderHoldingAnotherDesignIsRefusedNamingBoth) {
    RunDir dir;
    dir.write("run_params", baseParams());
    writeDesign(dir, design(), "first.json");
    ASSERT_EQ(dir.run("sweep first.json --dry-run").status, 0);
    json changed = design();
    changed["replicates"] = 3;
    writeDesign(dir, changed, "second.json");
    RunResult r = dir.run("sweep second.json --dry-run");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("first.json"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("second.json"), std::string::npos) << r.err;
    // design.csv still holds the first design's header and four runs.
    EXPECT_EQ(csv(dir.read("runs/design.csv")).size(), 5u);
}

// Two runs at a time locally, then a resume that starts only runs not complete, then collect.
TEST(Sweep, RunsLocallyTwoAtATimeResumesOnlyMissingRunsAndCollects) {
    RunDir dir;
    dir.write("run_params", baseParams("3"));
    writeDesign(dir, design());
    RunResult r = dir.run("sweep design.json --jobs 2");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    for (int i = 0; i < 4; ++i) {
        const std::string run = "runs/run_000" + std::to_string(i);
        const json m = json::parse(dir.read(run + "/run.json"));
        EXPECT_EQ(m.at("status"), "complete") << run;
        expectTidyTablesMatchTheSummary(readTree(dir.path() / run));
    }
    // Replicates differ; the same run again is the same.
    EXPECT_NE(dir.read("runs/run_0000/populations.csv"), dir.read("runs/run_0001/populations.csv"));

    // Resume: only the runs that are not complete run again.
    const std::string kept = startedOf(dir, "run_0000");
    json unfinished = json::parse(dir.read("runs/run_0002/run.json"));
    // One run marked aborted and one folder deleted leave two of four runs to do, which the next
    // sweep reports.
    unfinished["status"] = "aborted";
    dir.write("runs/run_0002/run.json", unfinished.dump());
    fs::remove_all(dir.file("runs/run_0003"));
    RunResult again = dir.run("sweep design.json --jobs 2");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("2 already complete, 2 to run"), std::string::npos) << again.out;
    // The complete run_0000 was not started again, so its start time is unchanged.
    EXPECT_EQ(startedOf(dir, "run_0000"), kept);
    EXPECT_EQ(json::parse(dir.read("runs/run_0002/run.json")).at("status"), "complete");
    EXPECT_EQ(json::parse(dir.read("runs/run_0003/run.json")).at("status"), "complete");
    // A third sweep finds all four complete and runs nothing.
    RunResult nothing = dir.run("sweep design.json");
    EXPECT_EQ(nothing.status, 0);
    EXPECT_NE(nothing.out.find("4 already complete, 0 to run"), std::string::npos) << nothing.out;

    // Collect: the design columns, then day, species, stage and count; one
    // row per run, day, species and stage.
    RunResult collected = dir.run("collect runs --output all.csv");
    ASSERT_EQ(collected.status, 0) << collected.err;
    const auto rows = csv(dir.read("all.csv"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"run", "world.soil.temperature", "world.life.animals[1].ecosystemSize",
                                                 "replicate", "seed", "day", "species", "stage", "count"}));
    // One header plus 168 data rows, one for each run, day, species and stage.
    EXPECT_EQ(rows.size(), 1u + 4u * 3u * 2u * 7u);
    const auto design = csv(dir.read("runs/design.csv"));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 9u);
        const std::size_t run = std::stoul(rows[i][0]);
        // The first five columns repeat the run's row of design.csv, which is offset by one for
        // its header.
        EXPECT_EQ(std::vector<std::string>(rows[i].begin(), rows[i].begin() + 5), design[run + 1]);
    }
    // To standard output without --output.
    EXPECT_EQ(dir.run("collect runs").out, dir.read("all.csv"));
}

TEST(Sweep, ASignalStopsTheRunningRunsCleanlyAndStartsNoOther) {
    RunDir dir;
    // 5000 days keeps both runs going until the signal.
    dir.write("run_params", baseParams("5000"));
    json d = design();
    // No parameters and three replicates give three runs; with --jobs 2 the third waits for a free
    // slot, so the signal finds it unstarted.
    d["parameters"] = json::object();
    d["replicates"] = 3;
    writeDesign(dir, d);
    Spawned sweep(dir.path().string(), {"sweep", "design.json", "--jobs", "2"});
    // While run.json is absent or half written the parse throws, and the poll reads that as 0
    // days.
    auto daysOf = [&](const std::string& run) -> unsigned int {
        try {
            return json::parse(dir.read("runs/" + run + "/run.json")).at("daysCompleted").get<unsigned int>();
        } catch (const std::exception&) {
            return 0;
        }
    };
    // Both running runs must be at least two days in, within 60 seconds, before the sweep is
    // signalled.
    ASSERT_TRUE(waitFor([&] { return daysOf("run_0000") >= 2 && daysOf("run_0001") >= 2; }, 60));
    sweep.signal(SIGTERM);
    const int status = sweep.wait();
    ASSERT_TRUE(WIFEXITED(status));
    // The sweep handles SIGTERM and exits normally with 128 plus the signal number rather than
    // dying from the signal.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    for (const char* run : {"run_0000", "run_0001"}) {
        EXPECT_EQ(json::parse(dir.read(std::string("runs/") + run + "/run.json")).at("status"), "aborted") << run;
    }
    // The third run never started, so it has no manifest.
    EXPECT_FALSE(dir.exists("runs/run_0002/run.json"));
    // The sweep's standard error mentions resume.
    EXPECT_NE(dir.read(".stderr").find("resume"), std::string::npos);

    // Collect: a line per reason, a summary at the end.
    RunResult collected = dir.run("collect runs --output all.csv");
    ASSERT_EQ(collected.status, 0) << collected.err;
    EXPECT_EQ(collected.out, "Collected 3 runs of runs: 0 complete, 1 not started (left out), 2 aborted (days so far "
                             "included); the table is all.csv\n");
    // Two warning lines on standard error, one per reason; the summary goes to standard output
    // because --output is given.
    EXPECT_EQ(std::count(collected.err.begin(), collected.err.end(), '\n'), 2) << collected.err;
    EXPECT_NE(collected.err.find("Warning: 2 aborted, days so far included: run_0000 (aborted after "),
              std::string::npos) << collected.err;
    EXPECT_NE(collected.err.find("Warning: 1 not started, left out: run_0002 (not started)"), std::string::npos)
        << collected.err;
    RunResult verbose = dir.run("collect runs --verbose");
    // --verbose prints four lines to standard error instead of two.
    EXPECT_EQ(std::count(verbose.err.begin(), verbose.err.end(), '\n'), 4) << verbose.err;
}

TEST(Sweep, LenientLetsValuesThatWarnThroughAndOptionalKeysAreAdded) {
    RunDir dir;
    dir.write("run_params", baseParams());
    json d = design();
    // "warm" is the value the refusal test rejects; --lenient must let it through.
    d["parameters"]["world.soil.temperature"] = {15, "warm"};
    // The name= selector picks an animal by name rather than by index.
    d["parameters"]["world.life.animals[name=Folsomia candida].ecosystemSize"] = {3};
    d["parameters"]["simulation.animalTablesPeriodicity"] = {0};
    d["outputBudget"] = 1000003;  // shared out equally, the remainder dropped
    writeDesign(dir, d);
    RunResult r = dir.run("sweep design.json --dry-run --lenient");
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned int runs = 0;
    // Only subfolders count; design.csv sits beside them.
    for (fs::directory_iterator it(dir.path() / "runs"), end; it != end; ++it) {
        runs += fs::is_directory(it->path()) ? 1 : 0;
    }
    ASSERT_GT(runs, 2u);
    ConfigBuilder params(dir.read("runs/run_0002/run_params"));
    // The budget is split by integer division: two temperatures and two replicates give 4 runs,
    // and 1000003 / 4 = 250000, the remainder 3 dropped.
    EXPECT_EQ(params.tree().get<std::string>("simulation.maxOutputBytes"), std::to_string(1000003 / runs));
    // Runs 0 and 1 take 15, so run 2 is the first with "warm".
    EXPECT_EQ(params.tree().get<std::string>("world.soil.temperature"), "warm");
    EXPECT_EQ(params.tree().get<std::string>("simulation.animalTablesPeriodicity"), "0");
    const auto& animals = params.tree().get_child("world.life.animals");
    // The first animal entry is the one named Folsomia candida, so the selector changed that
    // entry.
    EXPECT_EQ(animals.begin()->second.get<std::string>("name"), "Folsomia candida");
    EXPECT_EQ(animals.begin()->second.get<std::string>("ecosystemSize"), "3");
}

namespace {
// The process of the run working in `directory`, found by its working
// directory; 0 when there is none.
pid_t runIn(const fs::path& directory) {
    // Every all-digit entry of /proc is a process; its cwd link is read and compared with
    // `directory`, and the first match is returned.
    for (fs::directory_iterator it("/proc"), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        boost::system::error_code error;
        const fs::path cwd = fs::read_symlink(it->path() / "cwd", error);
        // equivalent compares file identity, so two different spellings of the same folder match;
        // an entry whose link cannot be read, such as a process that has ended, leaves `error` set
        // and is skipped.
        if (!error && fs::equivalent(cwd, directory, error)) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return 0;
}
}  // namespace

// A run stopped part way, by a signal to the sweep or killed outright, goes
// on from its last checkpoint when the sweep is started again, and ends as
// the run that was never stopped.
TEST(Sweep, AStoppedRunResumesFromItsCheckpoint) {
    json d = design();
    d["replicates"] = 1;
    // A single run with a checkpoint every 3 days, so a stopped run has a checkpoint to resume
    // from.
    d["parameters"] = {{"simulation.checkpointPeriodicity", {3}}};
    RunDir whole;
    whole.write("run_params", baseParams("60"));
    writeDesign(whole, d);
    // The never-stopped reference whose output each resumed run must equal byte for byte.
    ASSERT_EQ(whole.run("sweep design.json --jobs 1").status, 0);

    struct Case {
        const char* name;
        bool killRun;  // SIGKILL to the run itself, else SIGTERM to the sweep
        bool loseCheckpoint;  // the checkpoint removed after the stop
        const char* reported;
        const char* status;
        const char* shown;  // how the sweep and collect show the run afterwards
    } cases[] = {
        {"sweep stopped", false, false, "run 0 (run_0000): aborted after", "aborted", "aborted after"},
        {"run killed", true, false, "run 0 (run_0000): ended by signal 9", "running", "interrupted after"},
        // A run that died without a checkpoint starts over cleanly.
        {"run killed, no checkpoint", true, true, "run 0 (run_0000): ended by signal 9", "running",
         "interrupted after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir stopped;
        stopped.write("run_params", baseParams("60"));
        writeDesign(stopped, d);
        Spawned sweep(stopped.path().string(), {"sweep", "design.json", "--jobs", "1"});
        auto daysDone = [&]() -> unsigned int {
            try {
                return json::parse(stopped.read("runs/run_0000/run.json")).at("daysCompleted").get<unsigned int>();
            } catch (const std::exception&) {
                return 0;
            }
        };
        // Day 7 lies beyond two 3-day checkpoint periods, and 120 seconds is the limit for
        // reaching it.
        ASSERT_TRUE(waitFor([&] { return daysDone() >= 7; }, 120));
        if (c.killRun) {
            // The run is found by its working directory; a run killed outright cannot update its
            // manifest, which stays at "running".
            const pid_t run = runIn(stopped.path() / "runs/run_0000");
            ASSERT_NE(run, 0);
            ::kill(run, SIGKILL);
        } else {
            sweep.signal(SIGTERM);
        }
        sweep.wait();
        const json first = json::parse(stopped.read("runs/run_0000/run.json"));
        ASSERT_EQ(first.at("status"), c.status);
        // If the run reached all 60 days before the stop, the case would test nothing.
        ASSERT_LT(first.at("daysCompleted").get<unsigned int>(), 60u) << "the run ended before it was stopped";
        EXPECT_NE(stopped.read(".stdout").find(c.reported), std::string::npos) << stopped.read(".stdout");
        if (c.loseCheckpoint) {
            // Without the checkpoint the next sweep has to start the run again from day 0.
            fs::remove(stopped.file("runs/run_0000/checkpoint"));
        }
        // For example "aborted after 8 of 60 days, with a checkpoint", with the day count taken
        // from the manifest.
        const std::string days = c.shown + std::string(" ") + first.at("daysCompleted").dump() + " of 60 days" +
                                 (c.loseCheckpoint ? ", without" : ", with") + " a checkpoint";
        RunResult collected = stopped.run("collect runs --output all.csv");
        ASSERT_EQ(collected.status, 0) << collected.err;
        EXPECT_NE(collected.err.find("run_0000 (" + days + ")"), std::string::npos) << collected.err;
        // The first seven characters, "aborted" or "interru", must appear in collect's summary
        // line.
        EXPECT_NE(collected.out.find(std::string(c.shown).substr(0, 7)), std::string::npos) << collected.out;

        RunResult again = stopped.run("sweep design.json --jobs 1");
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.out.find("run_0000 (" + days + ")"), std::string::npos) << again.out;
        const json done = json::parse(stopped.read("runs/run_0000/run.json"));
        EXPECT_EQ(done.at("status"), "complete");
        const std::string out = stopped.read("runs/run_0000/stdout.txt");
        auto count = [&](const std::string& text) {
            std::size_t n = 0;
            // Each find starts one character after the last match, so every occurrence is counted.
            for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
                ++n;
            }
            return n;
        };
        if (c.loseCheckpoint) {
            // Started over: the first part's output is gone.
            EXPECT_EQ(count("Reading configuration"), 1u);
        } else {
            // Went on, not started over: the manifest keeps its first start,
            // and the run's standard output holds both parts but day 0 once.
            EXPECT_EQ(done.at("started"), first.at("started"));
            // Two starts appended to the same stdout.txt, one for each part.
            EXPECT_EQ(count("Reading configuration"), 2u);
        }
        // Day 0 appears once either way: a resumed run goes on past its checkpoint, and a run
        // started again has lost its first part's output.
        EXPECT_EQ(count("Running on day 0 out of"), 1u);
        // Every case must end with the same tables as the run that was never stopped.
        for (const char* file : {"populations.csv", "fungi.csv", "low_T_dailySummary_w_preds.txt"}) {
            EXPECT_EQ(stopped.read(std::string("runs/run_0000/") + file),
                      whole.read(std::string("runs/run_0000/") + file))
                << file;
        }
    }
}

// A run started by hand into a sweep's run folder is not the sweep's: the
// sweep neither counts it complete nor touches it, and says so.
TEST(Sweep, ARunStartedIntoARunningSweepsFolderIsLeftAloneAndNotCounted) {
    RunDir dir, elsewhere;
    dir.write("run_params", baseParams());
    json d = design();
    d["replicates"] = 1;
    // Run 0 lasts 200 days, leaving time to act while it runs; run 1 lasts 3.
    d["parameters"] = {{"simulation.runDays", {"200", "3"}}};
    writeDesign(dir, d);
    Spawned sweep(dir.path().string(), {"sweep", "design.json", "--jobs", "1"});
    // Once run_0000 has a manifest it is running; with --jobs 1, run_0001 has not started yet.
    ASSERT_TRUE(waitFor([&] { return dir.exists("runs/run_0000/run.json"); }, 60));
    // A hand-made run of the base with seed 99 and 2 days, into whichever folder follows --output.
    const std::string by = "run " + dir.file("run_params") + " --seed 99 --days 2 --quiet --output ";
    // Into the run going on: refused by its lock.
    RunResult busy = elsewhere.run(by + dir.file("runs/run_0000"));
    // Exit 1 and "in use by process": the folder's lock holds while its run goes on.
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("in use by process"), std::string::npos) << busy.err;
    // Into the next run's folder: it runs, and the sweep leaves it alone.
    RunResult foreign = elsewhere.run(by + dir.file("runs/run_0001"));
    ASSERT_EQ(foreign.status, 0) << foreign.err;
    // Kept so that later reads can show the sweep never rewrote the foreign run's configuration.
    const std::string foreignParams = dir.read("runs/run_0001/run_params");
    const int status = sweep.wait();
    // The sweep finishes its own runs but exits with 1 because it left a run alone.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(dir.read(".stdout").find("run 1 (run_0001): left alone"), std::string::npos) << dir.read(".stdout");
    EXPECT_NE(dir.read(".stderr").find("holds a run this sweep did not lay out (its seed is 99"), std::string::npos)
        << dir.read(".stderr");
    const json m = json::parse(dir.read("runs/run_0001/run.json"));
    EXPECT_EQ(m.at("seed"), 99);
    EXPECT_EQ(m.at("daysCompleted"), 2);
    EXPECT_EQ(dir.read("runs/run_0001/run_params"), foreignParams);
    EXPECT_EQ(json::parse(dir.read("runs/run_0000/run.json")).at("status"), "complete");

    // Again: still not counted, still untouched.
    RunResult again = dir.run("sweep design.json --jobs 1");
    EXPECT_EQ(again.status, 1);
    // A second sweep counts one complete, none to run and one left alone, and exits 1 again.
    EXPECT_NE(again.out.find("1 already complete, 0 to run, 1 left alone"), std::string::npos) << again.out;
    EXPECT_NE(again.err.find("run_0001"), std::string::npos) << again.err;
    EXPECT_EQ(dir.read("runs/run_0001/run_params"), foreignParams);
    // sweep-task on that folder with --strict also refuses it.
    RunResult task = dir.run("sweep-task runs/run_0001 --strict");
    EXPECT_EQ(task.status, 1);
    EXPECT_NE(task.err.find("did not lay out"), std::string::npos) << task.err;
    RunResult collected = dir.run("collect runs --output all.csv");
    EXPECT_NE(collected.out.find("1 complete, 1 another run's (left out)"), std::string::npos) << collected.out;
    // "\n1," would start a row of run 1; none may exist, so that run contributes nothing to the
    // table.
    EXPECT_EQ(dir.read("all.csv").find("\n1,"), std::string::npos);
}

// A stop rule given by the design ends some runs early; they are complete,
// and collect gathers each run's own days.
TEST(Sweep, RunsOfDifferentLengthsAreCompleteAndCollected) {
    RunDir dir;
    ConfigBuilder base(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden2/run_params"));
    base.set("simulation.runDays", "30");
    dir.write("run_params", base.json());
    json d = design();
    // Two stop rules as the values of one parameter, one replicate: two runs, each stopping on a
    // different species' extinction.
    d["parameters"] = {{"simulation.stopWhen", {{{"extinct", "Pergamasus crassipes"}}, {{"extinct", "Folsomia candida"}}}}};
    d["replicates"] = 1;
    writeDesign(dir, d);
    RunResult r = dir.run("sweep design.json --jobs 2");
    ASSERT_EQ(r.status, 0) << r.err;
    RunResult collected = dir.run("collect runs");
    ASSERT_EQ(collected.status, 0) << collected.err;
    // Nothing to warn about: the summary alone.
    EXPECT_EQ(collected.err, "Collected 2 runs of runs: 2 complete\n");
    std::map<std::string, unsigned int> lastDay;
    const auto rows = csv(collected.out);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // With one design parameter the columns are run, simulation.stopWhen, replicate, seed,
        // day, so index 4 is the day.
        lastDay[rows[i][0]] = std::max(lastDay[rows[i][0]], static_cast<unsigned int>(std::stoul(rows[i][4])));
    }
    std::set<unsigned int> lengths;
    for (const char* run : {"0", "1"}) {
        const json m = json::parse(dir.read(std::string("runs/run_000") + run + "/run.json"));
        EXPECT_EQ(m.at("status"), "complete");
        ASSERT_TRUE(m.contains("stoppedEarly")) << run;
        EXPECT_EQ(lastDay[run], m.at("stoppedEarly").at("day").get<unsigned int>()) << run;
        // Days count from 0, so the number of days completed is the stop day plus one.
        EXPECT_EQ(lastDay[run] + 1, m.at("daysCompleted").get<unsigned int>()) << run;
        lengths.insert(lastDay[run]);
    }
    // Two equal stop days would not show collect handling runs of different lengths.
    EXPECT_EQ(lengths.size(), 2u) << "the fixture's runs must differ in length";
}

// Resources reach the array script from the design or the command line (the
// command line wins); a split at MaxArraySize writes one script per array.
TEST(Sweep, SlurmScriptsCarryTheResourcesAndSplitAtMaxArraySize) {
    RunDir dir;
    dir.write("run_params", baseParams());
    json d = design();
    d["replicates"] = 3;
    d["slurm"] = {{"partition", "short"}, {"time", "00:30:00"}, {"maxRunning", 2}, {"extra", {"--qos=low"}}};
    writeDesign(dir, d);
    // --time overrides the design's 00:30:00; 2 temperatures times 3 replicates gives 6 runs,
    // which --max-array-size 4 splits into arrays of 4 and 2.
    RunResult r = dir.run("sweep design.json --slurm --dry-run --time 02:00:00 --account lab --sbatch=--constraint=fast "
                          "--max-array-size 4 --sbatch='--comment=a b #c'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("split into 2 arrays"), std::string::npos) << r.out;
    // A split writes numbered scripts and no unnumbered one.
    EXPECT_FALSE(dir.exists("runs/sweep.sbatch"));
    const std::string first = dir.read("runs/sweep-1.sbatch"), second = dir.read("runs/sweep-2.sbatch");
    for (const char* line : {"#SBATCH --partition=short\n", "#SBATCH --time=02:00:00\n", "#SBATCH --account=lab\n",
                             "#SBATCH --qos=low\n", "#SBATCH --constraint=fast\n", "#SBATCH --array=0-3%2\n",
                             "#SBATCH \"--comment=a b #c\"\n", "#SBATCH --signal=B:TERM@120\n",
                             "$((0 + SLURM_ARRAY_TASK_ID))", "--strict"}) {
        // Each line must appear in the first script: %2 is the design's maxRunning, and an option
        // holding spaces and # is written inside quotes.
        EXPECT_NE(first.find(line), std::string::npos) << line << " in\n" << first;
    }
    EXPECT_NE(second.find("#SBATCH --array=0-1%2\n"), std::string::npos) << second;
    // The second array's task ids 0 and 1 are offset by 4 to reach runs 4 and 5.
    EXPECT_NE(second.find("$((4 + SLURM_ARRAY_TASK_ID))"), std::string::npos) << second;

    // Without the split, one script again; the earlier ones are gone.
    ASSERT_EQ(dir.run("sweep design.json --slurm --dry-run --max-array-size 100").status, 0);
    // 6 runs fit one array of size 100.
    EXPECT_TRUE(dir.exists("runs/sweep.sbatch"));
    EXPECT_FALSE(dir.exists("runs/sweep-1.sbatch"));

    // The throttle holds for the whole sweep: the arrays wait for each other.
    EXPECT_NE(r.out.find("each started when the one before has ended"), std::string::npos) << r.out;
    // Checked on the output of the split sweep above: each array depends on the one before with
    // afterany.
    EXPECT_NE(r.out.find("--dependency=afterany:"), std::string::npos) << r.out;

    // Refused before any folder, naming the option.
    const std::pair<const char*, const char*> refusals[] = {
        {"--slurm --sbatch=\"$(printf 'a\\nb')\"", "--sbatch"},
        {"--slurm --time \"$(printf '01:00:00\\t--chdir=/')\"", "--time"},
        {"--slurm --partition 'a\" --chdir=\"/'", "--partition"},
        {"--jobs 0", "--jobs"},
        {"--slurm --max-running 0", "--max-running"},
        {"--slurm --max-array-size 0", "--max-array-size"},
        {"--slurm --cpus 0", "--cpus"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.first);
        RunDir other;
        other.write("run_params", baseParams());
        writeDesign(other, design());
        // The printf substitutions put a real newline or tab into the option's value.
        RunResult refused = other.run(std::string("sweep design.json --dry-run ") + refusal.first);
        EXPECT_EQ(refused.status, 255);
        EXPECT_NE(refused.err.find(refusal.second), std::string::npos) << refused.err;
        EXPECT_FALSE(other.exists("runs"));
    }
}

// A parallel run keeps as many cores busy as its threads: a sweep writes the
// number into every parallel run's configuration (1 when the base names
// none), starts runs locally only while their threads fit in the cores, and
// asks Slurm for that many CPUs per task.
TEST(Sweep, ParallelRunsShareOutTheCoresAndAskSlurmForTheirThreads) {
    // hardware_concurrency may return 0; at least 1 is used.
    const unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
    const struct {
        const char* name;
        const char* schedule;  // "" for none
        std::string threads;   // simulation.threads of the base, "" for none
        std::string cpusPerTask;
    } cases[] = {
        {"sequential", "", "", "1"},
        {"parallel without threads", "parallel", "", "1"},
        {"parallel with all the cores", "parallel", std::to_string(cores), std::to_string(cores)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        ConfigBuilder config(baseParams());
        // An empty schedule leaves the base's own setting unchanged.
        if (*c.schedule != '\0') {
            config.set("simulation.schedule", c.schedule);
        }
        if (!c.threads.empty()) {
            config.set("simulation.threads", c.threads);
        }
        dir.write("run_params", config.json());
        writeDesign(dir, design());
        RunResult r = dir.run("sweep design.json --slurm --dry-run");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(dir.read("runs/sweep.sbatch").find("#SBATCH --cpus-per-task=" + c.cpusPerTask + "\n"),
                  std::string::npos);
        const json params = json::parse(dir.read("runs/run_0000/run_params"));
        if (*c.schedule == '\0') {
            // A sequential run's configuration gets no threads key.
            EXPECT_FALSE(params.at("simulation").contains("threads"));
        } else {
            // A parallel run gets the base's thread count, or 1 when the base names none.
            EXPECT_EQ(params.at("simulation").at("threads").get<std::string>(), c.threads.empty() ? "1" : c.threads);
        }
    }

    // Fewer CPUs than a run's threads are refused before any folder.
    RunDir dir;
    ConfigBuilder config(baseParams());
    config.set("simulation.schedule", "parallel");
    config.set("simulation.threads", "2");
    dir.write("run_params", config.json());
    json d = design();
    writeDesign(dir, d);
    RunResult refused = dir.run("sweep design.json --slurm --dry-run --cpus 1");
    EXPECT_EQ(refused.status, 255);
    EXPECT_NE(refused.err.find("--cpus 1 asks for fewer CPUs per task than the 2 threads"), std::string::npos)
        << refused.err;
    d["slurm"] = {{"cpus", 1}};
    writeDesign(dir, d);
    // The same shortfall given as slurm.cpus in the design is refused as well, naming the design's
    // key.
    refused = dir.run("sweep design.json --slurm --dry-run");
    EXPECT_EQ(refused.status, 255);
    EXPECT_NE(refused.err.find("\"slurm.cpus\": 1 of the design"), std::string::npos) << refused.err;
    EXPECT_FALSE(dir.exists("runs"));

    // Locally, runs of all the cores' threads go one at a time whatever
    // --jobs asks (runs of over a second, so that run.json's times in whole
    // seconds show an overlap).
    RunDir slow;
    // A larger fixture, 80 days, with animal tables off, so each run lasts over a second.
    ConfigBuilder s(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/bench/S/run_params"));
    s.set("simulation.runDays", "80");
    s.set("simulation.animalTablesPeriodicity", "0");
    s.set("simulation.schedule", "parallel");
    s.set("simulation.threads", std::to_string(cores));
    slow.write("run_params", s.json());
    writeDesign(slow, json::parse(R"({"base": "run_params", "output": "runs", "replicates": 2, "seed": 42,
        "parameters": {"world.soil.temperature": [20]}})"));
    RunResult local = slow.run("sweep design.json --jobs 2");
    ASSERT_EQ(local.status, 0) << local.err;
    if (cores > 1) {
        // The warning is checked only when the machine has more than one core.
        EXPECT_NE(local.err.find("at most 1 of them at a time, not 2 (--jobs)"), std::string::npos) << local.err;
    }
    const auto timeOf = [&](const char* run, const char* key) {
        return json::parse(slow.read(std::string("runs/") + run + "/run.json")).at(key).get<std::string>();
    };
    // The first run finished no later than the second started, so they did not overlap.
    EXPECT_LE(timeOf("run_0000", "finished"), timeOf("run_0001", "started"));

    // The results are those of any number of threads.
    config.set("simulation.threads", std::to_string(cores));
    dir.write("run_params", config.json());
    writeDesign(dir, design());
    ASSERT_EQ(dir.run("sweep design.json").status, 0);
    RunDir single;
    ConfigBuilder one(baseParams());
    one.set("simulation.schedule", "parallel");
    one.set("simulation.threads", "1");
    single.write("run_params", one.json());
    writeDesign(single, design());
    ASSERT_EQ(single.run("sweep design.json --jobs 2").status, 0);
    // Runs 0 and 3 must have the same populations with all the cores' threads as with one thread.
    for (const char* run : {"run_0000", "run_0003"}) {
        EXPECT_EQ(dir.read(std::string("runs/") + run + "/populations.csv"),
                  single.read(std::string("runs/") + run + "/populations.csv"));
    }
}
