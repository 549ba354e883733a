#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <boost/crc.hpp>
#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include "e2e/ConfigBuilder.h"
#include "e2e/OutputFiles.h"
#include "e2e/RunHarness.h"
#include "e2e/Spawn.h"

namespace fs = boost::filesystem;

namespace {
// How the binary is asked to continue the run kept in a directory.
const std::string RESUME = "run --resume output";

enum class Predator { None, ActiveHunter, SitAndWait };

// The golden food web: a fungivore and a predator that hunts it.
ConfigBuilder foodWeb(Predator predator, const std::string& seed, unsigned int days, unsigned int periodicity,
                      bool parallel = false) {
    std::ifstream in(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params");
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ConfigBuilder config(json);
    boost::property_tree::ptree& animals = config.tree().get_child("world.life.animals");
    for (auto it = animals.begin(); it != animals.end(); ++it) {
        if (it->second.get<std::string>("name") != "Pergamasus crassipes") {
            continue;
        }
        if (predator == Predator::None) {
            animals.erase(it);
        } else {
            it->second.put("huntingMode", predator == Predator::SitAndWait ? "sit_and_wait" : "active_hunting");
        }
        break;
    }
    config.set("simulation.randomSeed", seed);
    config.set("simulation.runDays", std::to_string(days));
    config.set("simulation.checkpointPeriodicity", std::to_string(periodicity));
    if (parallel) {
        config.set("simulation.schedule", "parallel");
    }
    return config;
}

void expectSameTree(const fs::path& expected, const fs::path& actual, const std::string& label,
                    const std::set<std::string>& besides = {}) {
    auto a = readTree(expected);
    auto b = readTree(actual);
    // The manifest holds times: what it says of the run must match.
    ASSERT_TRUE(a.count("run.json") && b.count("run.json")) << label;
    nlohmann::json ma = nlohmann::json::parse(a["run.json"]);
    nlohmann::json mb = nlohmann::json::parse(b["run.json"]);
    // Left out of the comparison, the checkpoint is also left out of the list.
    for (const std::string& name : besides) {
        for (nlohmann::json* m : {&ma, &mb}) {
            nlohmann::json& files = m->at("files");
            files.erase(std::remove(files.begin(), files.end(), name), files.end());
        }
    }
    std::vector<std::string> keys = {"status", "daysCompleted", "daysRequested", "files", "seed", "version", "commit"};
    if (!besides.count("run_params")) {
        keys.push_back("configDigest");
    }
    for (const std::string& key : keys) {
        EXPECT_EQ(ma.at(key), mb.at(key)) << label << ": run.json " << key;
    }
    a.erase("run.json");
    b.erase("run.json");
    for (const std::string& name : besides) {
        a.erase(name);
        b.erase(name);
    }
    EXPECT_GT(a.size(), 10u) << label;
    for (const auto& entry : a) {
        auto other = b.find(entry.first);
        if (other == b.end()) {
            ADD_FAILURE() << label << ": " << entry.first << " missing after resume";
        } else if (other->second != entry.second) {
            ADD_FAILURE() << label << ": " << entry.first << " differs after resume";
        }
    }
    for (const auto& entry : b) {
        EXPECT_TRUE(a.count(entry.first)) << label << ": " << entry.first << " should not be there";
    }
}

struct ResumeCase {
    std::string name;
    Predator predator;
    std::string seed;
    // The run is first stopped after stops[0] days, then resumed up to each
    // following entry; the last is the uninterrupted run's length.
    std::vector<unsigned int> stops;
    // A change of the configuration beyond the predator's hunting.
    std::function<void(ConfigBuilder&)> change;
    // The parallel schedule: the whole run on 1 thread, the pieces on 2, 3, ...
    bool parallel = false;
};

// The predator dies of background mortality within days: extinct on day 8.
void predatorDoomed(ConfigBuilder& config) {
    for (auto& a : config.tree().get_child("world.life.animals")) {
        if (a.second.get<std::string>("name") == "Pergamasus crassipes") {
            a.second.put("probabilityDeathFromBackground", "1");
        }
    }
}
}  // namespace

// Checkpoints every 7 days: a run stopped after 17 days continues from its
// day-14 checkpoint. Stopping right at a checkpoint, and resuming a resumed
// run, are in the table too.
TEST(CheckpointResume, ResumedRunIsByteIdenticalToTheUninterruptedOne) {
    const std::vector<ResumeCase> cases = {
        {"fungivore only", Predator::None, "2026", {17, 30}},
        {"fungivore only, other seed", Predator::None, "77", {17, 30}},
        {"active hunter", Predator::ActiveHunter, "2026", {17, 30}},
        {"active hunter, other seed", Predator::ActiveHunter, "4242", {14, 21, 30}},
        {"sit-and-wait hunter", Predator::SitAndWait, "2026", {17, 30}},
        {"sit-and-wait hunter, other seed", Predator::SitAndWait, "9", {20, 26, 30}},
        {"hunter extinct before the checkpoint", Predator::ActiveHunter, "2026", {17, 30}, predatorDoomed},
        {"parallel schedule, active hunter", Predator::ActiveHunter, "2026", {17, 30}, nullptr, true},
        {"parallel schedule, sit-and-wait hunter", Predator::SitAndWait, "9", {20, 26, 30}, nullptr, true},
    };
    for (const ResumeCase& c : cases) {
        const auto config = [&c](unsigned int days) {
            ConfigBuilder built = foodWeb(c.predator, c.seed, days, 7, c.parallel);
            if (c.change) {
                c.change(built);
            }
            return built.json();
        };
        const auto threads = [&c](std::size_t k) {
            return c.parallel ? " --threads " + std::to_string(k + 1) : std::string();
        };
        RunDir whole;
        whole.write("run_params", config(c.stops.back()));
        const RunResult reference = whole.run(c.parallel ? "run" + threads(0) : "");
        ASSERT_EQ(reference.status, 0) << c.name << ": " << reference.err;

        RunDir pieces;
        pieces.write("run_params", config(c.stops.front()));
        const RunResult first = pieces.run(c.parallel ? "run" + threads(1) : "");
        ASSERT_EQ(first.status, 0) << c.name << ": " << first.err;
        for (std::size_t k = 1; k < c.stops.size(); ++k) {
            // Asking for more days is an edit of the run's own copy.
            pieces.write("output/run_params", config(c.stops[k]));
            const RunResult resumed = pieces.run(RESUME + threads(k + 1));
            ASSERT_EQ(resumed.status, 0) << c.name << ": " << resumed.err;
            EXPECT_EQ(resumed.err, "") << c.name;
        }
        expectSameTree(whole.path() / "output", pieces.path() / "output", c.name);
    }
}

// A run killed outright (as by an out-of-memory killer or a node failure)
// while it works on a day continues from its last checkpoint; whatever was
// half written after it is cut away.
TEST(CheckpointResume, RunKilledMidDayResumesByteIdentical) {
    RunDir whole;
    whole.write("run_params", foodWeb(Predator::ActiveHunter, "31", 24, 5).json());
    ASSERT_EQ(whole.run().status, 0);
    for (int day : {11, 17, 23}) {
        RunDir killed;
        killed.write("run_params", foodWeb(Predator::ActiveHunter, "31", 24, 5).json());
        // The day's first line is printed before any of its work is done.
        const std::string command = "cd '" + killed.path().string() + "' && ('" + EDAPHON_BINARY +
                                    "' > log 2>&1 & pid=$!; until grep -q 'Running on day " + std::to_string(day) +
                                    " ' log || ! kill -0 $pid 2>/dev/null; do sleep 0.005; done;"
                                    " kill -9 $pid; wait $pid) >/dev/null 2>&1; rm -f log";
        std::system(command.c_str());
        ASSERT_TRUE(killed.exists("output/checkpoint")) << day;
        // The last day may end before the kill lands: a complete run has
        // nothing to resume (255) and is already the whole run.
        const bool complete = killed.read("output/run.json").find("\"complete\"") != std::string::npos;
        const RunResult resumed = killed.run(RESUME);
        ASSERT_EQ(resumed.status, complete ? 255 : 0) << day << ": " << resumed.err;
        expectSameTree(whole.path() / "output", killed.path() / "output", "killed on day " + std::to_string(day));
    }
}

// Without a fixed seed the run draws from the clock; the checkpoint keeps
// that seed, so the resumed run is the one the recorded seed replays.
TEST(CheckpointResume, ClockSeededRunContinuesWithItsOwnSeed) {
    RunDir pieces;
    pieces.write("run_params", foodWeb(Predator::ActiveHunter, "1", 17, 7).remove("simulation.randomSeed").json());
    ASSERT_EQ(pieces.run().status, 0);
    std::string seed = pieces.read("output/random_seed");
    ASSERT_FALSE(seed.empty());
    seed.pop_back();
    pieces.write("output/run_params",
                 foodWeb(Predator::ActiveHunter, "1", 30, 7).remove("simulation.randomSeed").json());
    const RunResult resumed = pieces.run(RESUME);
    ASSERT_EQ(resumed.status, 0) << resumed.err;

    RunDir whole;
    whole.write("run_params", foodWeb(Predator::ActiveHunter, seed, 30, 7).json());
    ASSERT_EQ(whole.run().status, 0);
    // The configurations differ by the seed key, and so do their digests.
    expectSameTree(whole.path() / "output", pieces.path() / "output", "clock seed " + seed,
                   {"run_params", "checkpoint"});
}

TEST(CheckpointResume, WrittenOnlyWhenAskedFor) {
    for (const char* periodicity : {"0", ""}) {
        RunDir dir;
        ConfigBuilder config = foodWeb(Predator::None, "1", 8, 0);
        if (std::string(periodicity).empty()) {
            config.remove("simulation.checkpointPeriodicity");
        }
        dir.write("run_params", config.json());
        ASSERT_EQ(dir.run().status, 0);
        EXPECT_FALSE(dir.exists("output/checkpoint")) << periodicity;
        const RunResult resumed = dir.run(RESUME);
        EXPECT_EQ(resumed.status, 1);
        EXPECT_NE(resumed.err.find("output/checkpoint"), std::string::npos) << resumed.err;
    }
}

// A checkpoint that cannot be written ends the run like any other failed
// write: the file's name and the system's reason, status 1.
TEST(CheckpointResume, FullDiskStopsTheRun) {
    RunDir dir;
    dir.write("run_params", foodWeb(Predator::None, "1", 4, 2).json());
    fs::create_directories(dir.file("output"));
    // A link in the temporary name's place is replaced, never written
    // through; a directory there cannot be.
    fs::create_directories(dir.file("output/checkpoint.tmp/x"));
    const RunResult r = dir.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("output/checkpoint.tmp"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("DONE\n", r.out.size() - 5), std::string::npos);
    EXPECT_FALSE(dir.exists("output/checkpoint"));
}

TEST(CheckpointResume, PeriodicityMustBeAWholeNumberOfDays) {
    for (const char* value : {"-1", "2.5", "seven", "99999999999"}) {
        RunDir dir;
        ConfigBuilder config;
        config.set("simulation.checkpointPeriodicity", value);
        dir.write("run_params", config.json());
        const RunResult r = dir.run();
        EXPECT_EQ(r.status, 255) << value;
        EXPECT_NE(r.err.find("simulation.checkpointPeriodicity"), std::string::npos) << value << ": " << r.err;
        EXPECT_FALSE(dir.exists("out")) << value << ": the output directory was prepared";
        const RunResult checked = dir.run("check --strict run_params");
        EXPECT_EQ(checked.status, 255) << value;
        EXPECT_NE(checked.err.find("simulation.checkpointPeriodicity"), std::string::npos) << value << ": " << checked.err;
    }
    // A known key: no warning, even under --strict.
    RunDir dir;
    ConfigBuilder config;
    config.set("simulation.checkpointPeriodicity", "7");
    dir.write("run_params", config.json());
    const RunResult checked = dir.run("check --strict run_params");
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.err, "");
}

namespace {
struct Damage {
    std::string name;
    std::function<void(RunDir&)> apply;
    int status;
    std::string message;
    // Given to the resume after "run --resume output".
    std::string arguments = {};
};

// A checkpoint whose sections are edited by `edit`, its length and checksum
// made right again, so only what the edit broke is wrong.
std::string withSections(const std::string& file,
                         const std::function<void(std::vector<std::pair<std::string, std::string>>&)>& edit) {
    std::size_t at = 12;  // magic and format version
    const auto take = [&](std::size_t n) {
        const std::string part = file.substr(at, n);
        at += n;
        return part;
    };
    const auto number = [&](std::size_t n) {
        std::uint64_t v = 0;
        std::memcpy(&v, take(n).data(), n);
        return v;
    };
    const std::size_t versionLength = number(8);
    at += versionLength + 4;  // program version, configuration digest
    const std::size_t lengthAt = at;
    const std::size_t bodyLength = number(8);
    const std::size_t end = at + bodyLength;
    std::vector<std::pair<std::string, std::string>> sections;
    while (at < end) {
        const std::size_t start = at;
        const std::string name = take(number(8));
        number(4);
        const std::size_t length = number(8);
        take(length);
        sections.push_back({name, file.substr(start, at - start)});
    }
    edit(sections);
    std::string body;
    for (const auto& s : sections) {
        body += s.second;
    }
    const std::uint64_t length = body.size();
    std::string out = file.substr(0, lengthAt) + std::string(reinterpret_cast<const char*>(&length), 8) + body;
    boost::crc_32_type crc;
    crc.process_bytes(out.data(), out.size());
    const std::uint32_t sum = crc.checksum();
    return out + std::string(reinterpret_cast<const char*>(&sum), 4);
}

// The same for the body of the one section `name`, its length made right too.
std::string withSectionBody(const std::string& file, const std::string& name,
                            const std::function<void(std::string&)>& edit) {
    return withSections(file, [&](std::vector<std::pair<std::string, std::string>>& sections) {
        for (auto& s : sections) {
            if (s.first == name) {
                const std::size_t bodyAt = 8 + name.size() + 4 + 8;
                std::string body = s.second.substr(bodyAt);
                edit(body);
                const std::uint64_t length = body.size();
                s.second = s.second.substr(0, bodyAt - 8) + std::string(reinterpret_cast<const char*>(&length), 8) + body;
            }
        }
    });
}

// The run section's file entry `from` renamed `to`.
void renameListed(std::string& run, const std::string& from, const std::string& to) {
    const std::uint64_t n = from.size();
    const std::string entry = std::string(reinterpret_cast<const char*>(&n), 8) + from;
    const std::size_t at = run.find(entry);
    ASSERT_NE(at, std::string::npos) << from;
    const std::uint64_t m = to.size();
    run.replace(at, entry.size(), std::string(reinterpret_cast<const char*>(&m), 8) + to);
}

template <typename T>
void putAt(std::string& bytes, std::size_t at, T value) {
    std::memcpy(&bytes[at], &value, sizeof value);
}

// A checkpoint of the run in `d`, asked to go on to day 20 so its state is
// read, with the body of section `name` changed by `edit`.
void damageSection(RunDir& d, const std::string& name, const std::function<void(std::string&)>& edit) {
    d.write("output/run_params", foodWeb(Predator::ActiveHunter, "2026", 20, 7).json());
    d.write("output/checkpoint", withSectionBody(d.read("output/checkpoint"), name, edit));
}

std::string replaced(std::string bytes, const std::string& from, const std::string& to) {
    const std::size_t at = bytes.find(from);
    if (at != std::string::npos) {
        bytes.replace(at, from.size(), to);
    }
    return bytes;
}
}  // namespace

// A checkpoint that does not belong to the run is refused before any output
// is touched, with a message naming what does not match.
TEST(CheckpointResume, MismatchedCheckpointsAreRefused) {
    const std::vector<Damage> damages = {
        {"other configuration",
         [](RunDir& d) { d.write("output/run_params", foodWeb(Predator::ActiveHunter, "2026", 20, 7)
                                                        .set("world.soil.temperature", "21")
                                                        .json()); },
         255, "belongs to another configuration"},
        {"other seed",
         [](RunDir& d) { d.write("output/run_params", foodWeb(Predator::ActiveHunter, "2027", 20, 7).json()); },
         255, "belongs to another configuration"},
        {"other program version",
         [](RunDir& d) { d.write("output/checkpoint", replaced(d.read("output/checkpoint"), EDAPHON_PROGRAM_VERSION, "0.0.9")); },
         255, "was written by program version 0.0.9"},
        {"not a checkpoint", [](RunDir& d) { d.write("output/checkpoint", "a few words\n"); }, 255,
         "is not a checkpoint file"},
        {"truncated",
         [](RunDir& d) {
             const std::string bytes = d.read("output/checkpoint");
             d.write("output/checkpoint", bytes.substr(0, bytes.size() / 2));
         },
         255, "is truncated"},
        {"cut in its header",
         [](RunDir& d) { d.write("output/checkpoint", d.read("output/checkpoint").substr(0, 12)); }, 255,
         "is truncated"},
        {"damaged byte",
         [](RunDir& d) {
             std::string bytes = d.read("output/checkpoint");
             bytes[bytes.size() / 2] ^= 0x10;
             d.write("output/checkpoint", bytes);
         },
         255, "is corrupt (checksum mismatch)"},
        {"missing", [](RunDir& d) { fs::remove(d.file("output/checkpoint")); }, 1, "output/checkpoint"},
        {"later format",
         [](RunDir& d) {
             std::string bytes = d.read("output/checkpoint");
             bytes[8] = 9;
             d.write("output/checkpoint", bytes);
         },
         255, "has format version 9, this program reads versions 2 to 4; resume it with the program version that wrote it"},
        {"missing section",
         [](RunDir& d) {
             // Asked to go further, so the state is read.
             d.write("output/run_params", foodWeb(Predator::ActiveHunter, "2026", 20, 7).json());
             d.write("output/checkpoint", withSections(d.read("output/checkpoint"), [](auto& sections) {
                         sections.erase(std::remove_if(sections.begin(), sections.end(),
                                                       [](const auto& s) { return s.first == "animals"; }),
                                        sections.end());
                     }));
         },
         255, "has no section \"animals\"; the run cannot be resumed"},
        {"section of a later layout",
         [](RunDir& d) {
             d.write("output/checkpoint", withSections(d.read("output/checkpoint"), [](auto& sections) {
                         for (auto& s : sections) {
                             if (s.first == "run") {
                                 s.second[8 + 3] = 7;  // after the name's length and name
                             }
                         }
                     }));
         },
         255, "has section \"run\" in version 7, this program reads version 1"},
        {"checksum made right over a damaged animal",
         [](RunDir& d) {
             // Asked to go further, so the state is read.
             d.write("output/run_params", foodWeb(Predator::ActiveHunter, "2026", 20, 7).json());
             d.write("output/checkpoint", withSections(d.read("output/checkpoint"), [](auto& sections) {
                         for (auto& s : sections) {
                             if (s.first == "animals") {
                                 s.second.resize(s.second.size() - 3);
                                 // The section's length says 3 bytes fewer.
                                 std::uint64_t n;
                                 std::memcpy(&n, &s.second[8 + 7 + 4], 8);
                                 n -= 3;
                                 std::memcpy(&s.second[8 + 7 + 4], &n, 8);
                             }
                         }
                     }));
         },
         255, "is corrupt (its section \"animals\" ends early)"},
        // Sections made to hold what no run writes, their checksum right.
        {"file outside the run directory",
         [](RunDir& d) {
             damageSection(d, "run", [](std::string& run) {
                 renameListed(run, "low_T_dailySummary_w_preds.txt", "../victim.txt");
             });
         },
         255, "checkpoint section \"run\": lists \"../victim.txt\", which is not a plain name inside the run directory"},
        {"file reached through ..",
         [](RunDir& d) {
             damageSection(d, "run", [](std::string& run) {
                 renameListed(run, "Snapshots/Water_day_9.dat", "Snapshots/../../victim.txt");
             });
         },
         255, "lists \"Snapshots/../../victim.txt\", which is not a plain name"},
        {"empty file list",
         [](RunDir& d) { damageSection(d, "run", [](std::string& run) { run = run.substr(0, 8) + std::string(8, '\0'); }); },
         255, "checkpoint section \"run\": lists no \"low_T_extendedDailySummary_w_preds.txt\""},
        {"day 0",
         [](RunDir& d) { damageSection(d, "run", [](std::string& run) { putAt<std::uint32_t>(run, 0, 0); }); }, 255,
         "checkpoint section \"run\": lists \"animals_each_day_end/animals_day_1.txt\", a file of a day after"},
        {"day earlier than the files",
         [](RunDir& d) { damageSection(d, "run", [](std::string& run) { putAt<std::uint32_t>(run, 0, 18); }); }, 255,
         "checkpoint section \"run\": holds day 18, but"},
        {"animal in no cell",
         [](RunDir& d) {
             damageSection(d, "animals", [](std::string& animals) {
                 // The first animal of the first cell that has one.
                 std::size_t at = 0;
                 std::uint64_t n = 0;
                 while (std::memcpy(&n, &animals[at], 8), at += 8, n == 0) {
                 }
                 std::uint64_t genes, traits;
                 std::memcpy(&genes, &animals[at + 12], 8);
                 std::memcpy(&traits, &animals[at + 20 + genes], 8);
                 putAt<std::uint32_t>(animals, at + 28 + genes + 8 * traits, 0xFFFFFFFFu);
             });
         },
         255, "checkpoint section \"animals\": holds an animal (id"},
        {"fewer days than done",
         [](RunDir& d) { d.write("output/run_params", foodWeb(Predator::ActiveHunter, "2026", 10, 7).json()); },
         // The 17-day run ends with a checkpoint after its last day.
         255, "holds 17 days, the run asks for 10"},
        {"one day fewer than the checkpoint holds",
         [](RunDir& d) { d.write("output/run_params", foodWeb(Predator::ActiveHunter, "2026", 16, 7).json()); },
         255, "holds 17 days, the run asks for 16"},
        {"stopped run asked for the days its checkpoint holds",
         [](RunDir& d) {
             // As a run of 20 days stopped by a signal after its day 16.
             nlohmann::json manifest = nlohmann::json::parse(d.read("output/run.json"));
             manifest["status"] = "aborted";
             manifest["daysRequested"] = 20;
             d.write("output/run.json", manifest.dump(2));
         },
         255, "holds 17 days, the run asks for 17", " --days 17"},
    };
    const std::string victim = "a file beside the run directory\n";
    for (const Damage& damage : damages) {
        RunDir dir;
        dir.write("run_params", foodWeb(Predator::ActiveHunter, "2026", 17, 7).json());
        ASSERT_EQ(dir.run().status, 0);
        dir.write("victim.txt", victim);
        damage.apply(dir);
        const auto before = readTree(dir.path() / "output");
        const RunResult r = dir.run(RESUME + damage.arguments);
        EXPECT_EQ(r.status, damage.status) << damage.name << ": " << r.err;
        EXPECT_NE(r.err.find(damage.message), std::string::npos) << damage.name << ": " << r.err;
        // No day ran (building the world ends some lines in DONE too).
        EXPECT_EQ(r.out.find("Time: "), std::string::npos) << damage.name;
        EXPECT_TRUE(readTree(dir.path() / "output") == before) << damage.name << ": outputs were touched";
        EXPECT_EQ(dir.read("victim.txt"), victim) << damage.name << ": a file outside was touched";
    }
}

// Outputs that lost days the checkpoint counts on cannot be continued, nor
// can a table of a day before it that has grown since.
TEST(CheckpointResume, OutputsShorterThanTheCheckpointAreRefused) {
    const struct {
        std::string file;
        std::function<std::string(const std::string&)> change;
    } cases[] = {
        {"output/animals_each_day_end/animals_day_3.txt", [](const std::string& b) { return b.substr(0, 20); }},
        {"output/low_T_extendedDailySummary_w_preds.txt", [](const std::string& b) { return b.substr(0, 20); }},
        {"output/animals_each_day_end/animals_day_3.txt",
         [](const std::string& b) { return b + b.substr(b.find('\n') + 1); }},
    };
    for (const auto& c : cases) {
        const std::string& file = c.file;
        RunDir dir;
        dir.write("run_params", foodWeb(Predator::ActiveHunter, "2026", 17, 7).json());
        ASSERT_EQ(dir.run().status, 0);
        dir.write(file, c.change(dir.read(file)));
        // Asked to go further: a complete run with nothing to continue is refused before its files are read.
        dir.write("output/run_params", foodWeb(Predator::ActiveHunter, "2026", 20, 7).json());
        const auto before = readTree(dir.path() / "output");
        const RunResult r = dir.run(RESUME);
        EXPECT_EQ(r.status, 1) << file;
        EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
        // Refused before any output is cut back.
        EXPECT_TRUE(readTree(dir.path() / "output") == before) << file << ": outputs were touched";
    }
}

// What Slurm does at a time limit: SIGTERM finishes the day, writes a
// checkpoint and marks the run aborted; `run --resume` then completes it with
// the uninterrupted run's files. Stopped in its last day, the run has every
// day but not its final snapshots: resumed with the same number of days, it
// runs none and writes them.
TEST(CheckpointResume, TerminatedRunResumesByteIdentical) {
    const struct {
        const char* name;
        unsigned int days;
        unsigned int periodicity;
        unsigned int stopAfter;  // days the manifest counts when the signal is sent
        int delayMs;             // and the wait after that
        unsigned int width, depth;  // of the soil: a larger one has longer days
    } cases[] = {
        {"early", 60, 9, 3, 0, 5, 2},
        {"in the last day", 6, 4, 5, 20, 100, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigBuilder config = foodWeb(Predator::ActiveHunter, "5", c.days, c.periodicity);
        config.set("world.soil.dimensions.width", std::to_string(c.width));
        config.set("world.soil.dimensions.length", std::to_string(c.width));
        config.set("world.soil.dimensions.depth", std::to_string(c.depth));
        RunDir whole;
        whole.write("run_params", config.json());
        ASSERT_EQ(whole.run().status, 0);

        // The last day may end before the signal comes; then try again.
        const bool lastDay = c.stopAfter + 1 == c.days;
        bool landed = false;
        for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
            RunDir dir;
            dir.write("run_params", config.json());
            Spawned run(dir.path().string(), {"run"});
            ASSERT_TRUE(waitFor(
                [&] {
                    try {
                        return nlohmann::json::parse(dir.read("output/run.json")).at("daysCompleted").get<unsigned int>() >=
                               c.stopAfter;
                    } catch (const std::exception&) {
                        return false;
                    }
                },
                120));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
            run.signal(SIGTERM);
            const int status = run.wait();
            ASSERT_TRUE(WIFEXITED(status));
            const nlohmann::json stopped = nlohmann::json::parse(dir.read("output/run.json"));
            const unsigned int completed = stopped.at("daysCompleted").get<unsigned int>();
            if (lastDay && (WEXITSTATUS(status) == 0 || completed < c.days ||
                            dir.exists("output/Snapshots/Water_final_day_" + std::to_string(c.days) + ".dat"))) {
                continue;  // not stopped within the last day
            }
            ASSERT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << "the run ended before the signal";
            EXPECT_EQ(stopped.at("status"), "aborted");
            if (!lastDay) {
                ASSERT_LT(completed, c.days);
            }
            EXPECT_TRUE(dir.exists("output/checkpoint"));

            const RunResult resumed = dir.run(RESUME);
            ASSERT_EQ(resumed.status, 0) << resumed.err;
            EXPECT_NE(resumed.out.find("after day " + std::to_string(completed - 1)), std::string::npos) << resumed.out;
            // The checkpoint written at the signal is listed earlier in run.json, and
            // the later checkpoints list it there too.
            expectSameTree(whole.path() / "output", dir.path() / "output",
                           "terminated after day " + std::to_string(completed), {"checkpoint"});
            landed = true;
        }
        EXPECT_TRUE(landed) << "the signal never came during the last day";
    }
}

// A resumed run is the run its directory holds: its configuration, output
// directory and seed cannot be given again.
TEST(CheckpointResume, ResumeTakesNoOtherConfiguration) {
    RunDir dir;
    dir.write("run_params", foodWeb(Predator::None, "1", 4, 2).json());
    ASSERT_EQ(dir.run().status, 0);
    for (const char* extra : {"run_params", "--seed 3", "--output other", "--set simulation.runDays=9"}) {
        const RunResult r = dir.run(RESUME + " " + extra);
        EXPECT_EQ(r.status, 255) << extra << ": " << r.err;
        EXPECT_NE(r.err.find("--resume"), std::string::npos) << extra << ": " << r.err;
    }
}
