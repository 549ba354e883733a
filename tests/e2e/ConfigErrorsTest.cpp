/*
 * Each case changes one thing in ConfigBuilder's valid base configuration, runs the binary, and
 * expects a given exit status and a given message on standard error. expectRejected also checks
 * that no daily cycle ran and that check refuses the same file with the same status and final
 * error line. Separate tests cover a run_params that is missing, unparsable or unreadable, an
 * output path blocked by a plain file, and the accepted text of the saving switch.
 */
#include <gtest/gtest.h>

#include <functional>

#include "e2e/ConfigBuilder.h"
#include "e2e/RunHarness.h"

namespace {
struct ErrorCase {
    const char* name;
    // Edits a fresh base configuration before it is written out.
    std::function<void(ConfigBuilder&)> change;
    int status;
    const char* message;  // must appear on standard error
};

// The last line on standard error: the error itself, after any warnings.
std::string lastLine(std::string text) {
    // Trailing newlines are stripped first. For example, "warn\nerr\n" yields "err", a single line
    // comes back whole, and empty text yields "".
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text.substr(text.rfind('\n') + 1);  // npos + 1 is 0
}

void expectRejected(const RunDir& dir, const RunResult& r, int status, const std::string& message) {
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << "stderr was: " << r.err;
    // A rejected configuration never starts the daily cycle.
    EXPECT_EQ(r.out.find("Running simulation"), std::string::npos);
    // The daily summary file is absent whenever the run stopped before its first day.
    EXPECT_FALSE(dir.exists("out/low_T_extendedDailySummary_w_preds.txt"));
    // `check` refuses it too, with the run's status and message.
    const RunResult checked = dir.run("check run_params");
    EXPECT_EQ(checked.status, r.status) << checked.err;
    // A non-empty last line keeps the next check from passing trivially, because an empty string
    // is found in any text.
    EXPECT_FALSE(lastLine(r.err).empty());
    EXPECT_NE(checked.err.find(lastLine(r.err)), std::string::npos) << "check said: " << checked.err;
    // A refused configuration must not print check's OK.
    EXPECT_EQ(checked.out.find("OK"), std::string::npos) << checked.out;
}
}  // namespace

TEST(ConfigErrors, RunParamsMissingOrNotJson) {
    {
        RunDir dir;
        RunResult r = dir.run();
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("run_params"), std::string::npos) << r.err;
    }
    {
        RunDir dir;
        // The word oops on the third line is invalid JSON, so the parser's message should point at
        // run_params(3).
        dir.write("run_params", "{\n  \"world\": {\n    \"soil\": oops\n}\n");
        RunResult r = dir.run();
        EXPECT_EQ(r.status, 255);
        // The reader's message keeps the file name and the line.
        EXPECT_NE(r.err.find("run_params(3)"), std::string::npos) << r.err;
    }
    {
        RunDir dir;
        dir.write("run_params", ConfigBuilder().json());
        // no_perms clears every permission bit, including the owner's read bit.
        boost::filesystem::permissions(dir.file("run_params"), boost::filesystem::no_perms);
        RunResult r = dir.run();
        // Root can read any file; only check when the file really is unreadable.
        if (r.status != 0) {
            EXPECT_EQ(r.status, 255);
            EXPECT_NE(r.err.find("run_params"), std::string::npos) << r.err;
        }
    }
}

TEST(ConfigErrors, EachRejectedValueNamesItselfAndFails) {
    // Messages are matched as substrings of standard error, so each one must match the program's
    // output character for character.
    const ErrorCase cases[] = {
        {"missing key", [](ConfigBuilder& c) { c.remove("world.soil.maxK"); }, 255, "world.soil.maxK"},
        {"missing nested key", [](ConfigBuilder& c) { c.remove("simulation.outputDirectory"); }, 255,
         "simulation.outputDirectory"},
        {"maxK zero", [](ConfigBuilder& c) { c.set("world.soil.maxK", "0"); }, 255,
         "Error, maxK must be a positive value. You entered 0 ... EXITING (\"world.soil.maxK\")"},
        {"minK negative", [](ConfigBuilder& c) { c.set("world.soil.minK", "-1"); }, 255,
         "Error, minK must be a non-negative value. You entered -1 ... EXITING (\"world.soil.minK\")"},
        {"width zero", [](ConfigBuilder& c) { c.set("world.soil.dimensions.width", "0"); }, 255,
         "Trying to assing wrong value to world width (must be positive)"},
        {"depth text", [](ConfigBuilder& c) { c.set("world.soil.dimensions.depth", "deep"); }, 255,
         "Trying to assign wrong value to world depth (must be positive)"},
        {"length negative", [](ConfigBuilder& c) { c.set("world.soil.dimensions.length", "-3"); }, 255,
         "Trying to assign wrong value to world length (must be positive)"},
        {"cell size below one", [](ConfigBuilder& c) { c.set("world.soil.dimensions.cellSize", "0.5"); }, 255,
         "Trying to assign wrong value to world cells size (must be positive)"},
        {"temperature", [](ConfigBuilder& c) { c.set("world.soil.temperature", "-300"); }, 255,
         "Entered terrain cell temperature below absolute zero. You entered -300. Exiting now (\"world.soil.temperature\")"},
        {"chemostat period", [](ConfigBuilder& c) { c.set("world.soil.timelapseForChemostatEffect", "-1"); }, 255,
         "Error, timelapseForChemostatEffect must be a positive or zero value. You entered -1 ... EXITING "
         "(\"world.soil.timelapseForChemostatEffect\")"},
        {"chemostat threshold", [](ConfigBuilder& c) { c.set("world.soil.thresholdForChemostatEffect", "0"); }, 255,
         "Error, thresholdForChemostatEffect must be a positive value. You entered 0 ... EXITING "
         "(\"world.soil.thresholdForChemostatEffect\")"},
        {"chemostat increase", [](ConfigBuilder& c) { c.set("world.soil.increaseForChemostatEffect", "-2"); }, 255,
         "Error, increaseForChemostatEffect must be a positive value. You entered -2 ... EXITING "
         "(\"world.soil.increaseForChemostatEffect\")"},
        {"negative homogeneous water",
         [](ConfigBuilder& c) { c.setJson("world.soil.moisture.patches", R"([{"type": "homogeneous", "value": -4}])"); },
         255,
         "You have entered a negative homogeneous water value (-4). Please correct it and re-run. "
         "(\"world.soil.moisture.patches[0].value\")"},
        {"sphere value zero",
         [](ConfigBuilder& c) {
             c.setJson("world.soil.moisture.patches",
                       R"([{"type": "sphere", "radius": 1, "xPos": 1, "yPos": 1, "zPos": 0, "value": 0}])");
         },
         255,
         "You have entered a negative spherical water value (0). Please correct it and re-run. "
         "(\"world.soil.moisture.patches[0].value\")"},
        {"patch radius not unsigned",
         [](ConfigBuilder& c) {
             c.setJson("world.soil.moisture.patches",
                       R"([{"type": "gaussian", "radius": -1, "xPos": 1, "yPos": 1, "zPos": 0, "sigma": 1, "amplitude": 3}])");
         },
         255, "world.soil.moisture.patches[0].radius"},
        {"patch radius fractional",
         [](ConfigBuilder& c) {
             c.setJson("world.soil.moisture.patches",
                       R"([{"type": "gaussian", "radius": 2.5, "xPos": 1, "yPos": 1, "zPos": 0, "sigma": 1, "amplitude": 3}])");
         },
         255, "world.soil.moisture.patches[0].radius"},
        {"sigma zero",
         [](ConfigBuilder& c) {
             c.setJson("world.soil.moisture.patches",
                       R"([{"type": "gaussian", "radius": 1, "xPos": 1, "yPos": 1, "zPos": 0, "sigma": 0, "amplitude": 3}])");
         },
         255, "Sigma values cannot be non-positive numbers, exiting"},
        {"fungus water window",
         [](ConfigBuilder& c) { c.tree().get_child("world.life.fungi").begin()->second.put("minHR", "95"); }, 255,
         "minHR must be below maxHR in fungus species Fungus one. You entered minHR 95 and maxHR 90 "
         "(\"world.life.fungi[0].minHR\") ... EXITING"},
        {"negative spherical fungus value",
         [](ConfigBuilder& c) {
             c.tree().get_child("world.life.fungi").begin()->second.erase("patches");
             // The patch array is parsed under the key "p" by a second builder and then moved into
             // the fungus, the same technique setJson uses.
             ConfigBuilder patch(R"({"p": [{"type": "sphere", "radius": 1, "xPos": 1, "yPos": 1, "zPos": 0, "value": -2}]})");
             c.tree().get_child("world.life.fungi").begin()->second.put_child("patches", patch.tree().get_child("p"));
         },
         255,
         "You have entered a negative spherical fungus value (-2). Please correct it and re-run. "
         "(\"world.life.fungi[0].patches[0].value\")"},
        {"fungus typed read",
         [](ConfigBuilder& c) { c.tree().get_child("world.life.fungi").begin()->second.put("zeroFungi", "ten"); }, 255,
         "world.life.fungi[0].zeroFungi"},
        {"negative fungus amplitude",
         [](ConfigBuilder& c) {
             c.tree().get_child("world.life.fungi").begin()->second.erase("patches");
             ConfigBuilder patch(R"({"p": [{"type": "gaussian", "radius": 1, "xPos": 1, "yPos": 1, "zPos": 0, "sigma": 1, "amplitude": -3}]})");
             c.tree().get_child("world.life.fungi").begin()->second.put_child("patches", patch.tree().get_child("p"));
         },
         255, "negative Gaussian fungus amplitude (-3) for Fungus one. Please correct it and re-run. "
         "(\"world.life.fungi[0].patches[0].amplitude\")"},
        {"duplicate fungus name",
         [](ConfigBuilder& c) {
             auto& fungi = c.tree().get_child("world.life.fungi");
             // Appends a copy of the first fungus, so two species share the name "Fungus one".
             fungi.push_back(*fungi.begin());
         },
         255, "Fungus one is used more than once"},
        {"negative run days", [](ConfigBuilder& c) { c.set("simulation.runDays", "-1"); }, 255,
         "simulation.runDays"},
        {"missing run days", [](ConfigBuilder& c) { c.remove("simulation.runDays"); }, 255, "simulation.runDays"},
        {"periodicity zero",
         [](ConfigBuilder& c) {
             // Saving is turned on so that the periodicity is actually read and checked.
             c.set("simulation.saveIntermidiateVolumes", "true");
             c.set("simulation.saveIntermidiateVolumesPeriodicity", "0");
         },
         255, "You entered 0 ... EXITING (\"simulation.saveIntermidiateVolumesPeriodicity\")"},
        {"seed not a number", [](ConfigBuilder& c) { c.set("simulation.randomSeed", "-3"); }, 255,
         "simulation.randomSeed"},
        {"unknown schedule", [](ConfigBuilder& c) { c.set("simulation.schedule", "concurrent"); }, 255,
         "\"simulation.schedule\" must be \"sequential\" or \"parallel\", not \"concurrent\""},
        {"no threads", [](ConfigBuilder& c) { c.set("simulation.threads", "0"); }, 255, "simulation.threads"},
        {"threads not a number", [](ConfigBuilder& c) { c.set("simulation.threads", "two"); }, 255,
         "simulation.threads"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigBuilder config;
        c.change(config);
        RunDir dir;
        dir.write("run_params", config.json());
        RunResult r = dir.run();
        expectRejected(dir, r, c.status, c.message);
    }
}

TEST(ConfigErrors, OutputDirectoryThatCannotBeCreated) {
    RunDir dir;
    dir.write("blocker", "a file, not a directory");
    // A plain file named blocker stands where a directory is needed, so creating blocker/out
    // fails. This is a system error with status 1, not a configuration refusal.
    dir.write("run_params", ConfigBuilder().set("simulation.outputDirectory", "blocker/out").json());
    RunResult r = dir.run();
    EXPECT_EQ(r.status, 1);
    // The message carries the path and the system's reason.
    EXPECT_NE(r.err.find("blocker/out"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Running simulation"), std::string::npos);
}

TEST(ConfigErrors, SavingSwitchIsExactTextAndPeriodicityThenOptional) {
    // None of these texts turns saving on. The run succeeds without a periodicity and writes no
    // water snapshot.
    for (const char* text : {"True", "1", "yes"}) {
        RunDir dir;
        ConfigBuilder config;
        config.set("simulation.saveIntermidiateVolumes", text).remove("simulation.saveIntermidiateVolumesPeriodicity");
        dir.write("run_params", config.json());
        RunResult r = dir.run();
        EXPECT_EQ(r.status, 0) << text << r.err;
        EXPECT_FALSE(dir.exists("out/Snapshots/Water_day_0.dat")) << text;
    }
}
