#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "e2e/ConfigBuilder.h"
#include "e2e/RunHarness.h"
#include "e2e/TidyTables.h"

using json = nlohmann::ordered_json;

namespace {
// A food web whose hunter (Pergamasus crassipes) dies out within about 20
// days while its prey lives on for the whole run.
ConfigBuilder foodWeb(unsigned int days) {
    ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden2/run_params"));
    config.set("simulation.runDays", std::to_string(days));
    config.set("simulation.outputDirectory", "out");
    return config;
}

// Living (egg, active, reproducing) animals per day of one species.
std::map<unsigned int, unsigned long> living(const std::string& populations, const std::string& species) {
    std::map<unsigned int, unsigned long> count;
    const auto rows = splitRows(populations, ',');
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (r[1] == species && (r[2] == "UNBORN" || r[2] == "ACTIVE" || r[2] == "REPRODUCING")) {
            count[std::stoul(r[0])] += std::stoul(r[3]);
        }
    }
    return count;
}
}  // namespace

// The run ends after the first day on which the rule holds, complete, with
// the reason and the day in run.json; its days are those of the run without
// the rule.
TEST(StopRule, EndsTheRunOnTheDayTheQuestionIsAnswered) {
    RunDir full;
    full.write("run_params", foodWeb(40).json());
    ASSERT_EQ(full.run("run --quiet").status, 0);
    const std::string fullPopulations = full.read("out/populations.csv");
    const auto hunter = living(fullPopulations, "Pergamasus crassipes");
    unsigned int extinctOn = 0;
    while (hunter.at(extinctOn) != 0) {
        ++extinctOn;
    }
    ASSERT_LT(extinctOn + 1, 40u) << "the fixture's hunter must die out early";

    struct Case {
        const char* rule;  // or the rule's members given with --set
        bool early;
    } cases[] = {
        {R"({"extinct": "Pergamasus crassipes"})", true},
        {R"({"extinct": ["Folsomia candida", "Pergamasus crassipes"]})", true},
        {R"({"noAnimalAlive": true})", false},
        {R"({"extinct": "Folsomia candida"})", false},
        {R"({"_comment": "until the hunter is gone", "extinct": "Pergamasus crassipes"})", true},
        {"--set 'simulation.stopWhen.extinct=Pergamasus crassipes' --set simulation.stopWhen.noAnimalAlive=true", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        RunDir dir;
        const bool sets = std::string(c.rule).rfind("--set", 0) == 0;
        dir.write("run_params", sets ? foodWeb(40).json() : foodWeb(40).setJson("simulation.stopWhen", c.rule).json());
        RunResult r = dir.run(sets ? std::string("run ") + c.rule : std::string("run"));
        ASSERT_EQ(r.status, 0) << r.err;
        const json manifest = json::parse(dir.read("out/run.json"));
        EXPECT_EQ(manifest.at("status"), "complete");
        const std::string populations = dir.read("out/populations.csv");
        if (!c.early) {
            EXPECT_FALSE(manifest.contains("stoppedEarly"));
            EXPECT_EQ(populations, fullPopulations);
            continue;
        }
        EXPECT_EQ(manifest.at("daysCompleted"), extinctOn + 1);
        EXPECT_EQ(manifest.at("stoppedEarly").at("day"), extinctOn);
        EXPECT_EQ(manifest.at("stoppedEarly").at("reason"), "Pergamasus crassipes extinct");
        EXPECT_NE(r.out.find("Pergamasus crassipes extinct"), std::string::npos);
        // The same days as the full run, up to the day of the answer.
        EXPECT_EQ(populations, fullPopulations.substr(0, populations.size()));
        EXPECT_EQ(living(populations, "Pergamasus crassipes").rbegin()->first, extinctOn);
        // A finished run has its final snapshots.
        EXPECT_TRUE(dir.exists("out/Snapshots/Water_final_day_" + std::to_string(extinctOn + 1) + ".dat"));
    }
}

TEST(StopRule, RulesThatCannotHoldAreConfigurationErrors) {
    struct Case {
        const char* rule;
        const char* named;
    } cases[] = {
        {R"({"extinct": "Pergamasus crasipes"})", "did you mean \"Pergamasus crassipes\"?"},
        {R"({"extinct": ["Folsomia candida", "Nobody"]})", "\"Nobody\""},
        {R"({"noAnimalAlive": false})", "simulation.stopWhen.noAnimalAlive"},
        {R"({"extinkt": "Folsomia candida"})", "did you mean \"extinct\"?"},
        {R"(["Folsomia candida"])", "simulation.stopWhen"},
        {R"("Folsomia candida")", "simulation.stopWhen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        RunDir dir;
        dir.write("run_params", foodWeb(3).setJson("simulation.stopWhen", c.rule).json());
        for (const char* command : {"check run_params", "run"}) {
            RunResult r = dir.run(command);
            EXPECT_EQ(r.status, 255) << command;
            EXPECT_NE(r.err.find(c.named), std::string::npos) << command << ": " << r.err;
        }
        EXPECT_FALSE(dir.exists("out"));
    }
}
