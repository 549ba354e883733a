/*
 * Runs the program end to end on changed copies of the golden configuration and checks exit
 * status, standard error and output files. Each `Case` pairs a change to a ConfigBuilder tree with
 * an expected status, the key path that must be named on standard error and a further hint text.
 * `golden` supplies a fresh base. `at` resolves message-style paths so `put`, `putJson` and the
 * inline lambdas can edit the tree. `runCase` writes the file, runs it, then runs `check` on the
 * same file through `expectCheckAgrees`, so both commands are held to one case. Other tests cover
 * boundary values, keys beginning with an underscore, malformed files, rejections that must leave
 * an earlier output directory untouched, and a `--strict` option.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>
#include <string>

#include "e2e/ConfigBuilder.h"
#include "e2e/RunHarness.h"

namespace {
using boost::property_tree::ptree;

// The golden configuration (two fungi, a fungivore and a hunter) for one day.
ConfigBuilder golden() {
    // runDays 1 keeps each of the many runs short, and outputDirectory "out" is the directory the
    // tests later look for with `dir.exists`.
    ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params"));
    config.set("simulation.runDays", "1").set("simulation.outputDirectory", "out");
    return config;
}

// The node at a dotted path whose parts may end in an index, as in messages:
// "world.life.animals[1].name".
ptree& at(ptree& root, const std::string& path) {
    // Each loop pass consumes one dot-separated part, so "world.soil.temperature" takes three
    // passes.
    ptree* node = &root;
    std::size_t start = 0;
    // Because `start` ends one past the last dot, a path ending in a dot still gets a final empty
    // part, which is looked up or created like any other.
    while (start <= path.size()) {
        std::size_t dot = path.find('.', start);
        if (dot == std::string::npos) dot = path.size();
        std::string part = path.substr(start, dot - start);
        std::size_t index = std::string::npos;
        const std::size_t bracket = part.find('[');
        if (bracket != std::string::npos) {
            // `stoul` reads the digits after '[' and stops at ']', so "animals[1]" gives index 1
            // and the part "animals".
            index = std::stoul(part.substr(bracket + 1));
            part = part.substr(0, bracket);
        }
        auto found = node->find(part);
        // Missing keys are appended as empty children, which lets `put` add keys the golden file
        // lacks, such as "simulation.randomseed". `find` returns the first child of that name, so
        // with duplicate keys only the first is reached.
        if (found == node->not_found()) {
            node = &node->push_back({part, ptree()})->second;
        } else {
            node = &found->second;
        }
        if (index != std::string::npos) {
            // The index counts the node's children in order; JSON list elements are children with
            // empty keys. The index must be below the child count.
            auto it = node->begin();
            std::advance(it, index);
            node = &it->second;
        }
        // After the last part `dot` equals the path size, so `start` passes it and the loop ends.
        start = dot + 1;
    }
    return *node;
}

// The lambda captures both strings by value and replaces the node with a plain leaf, dropping any
// children. This is how "world.soil.dimensions" becomes the text "5x5x2".
std::function<void(ConfigBuilder&)> put(const std::string& path, const std::string& value) {
    return [=](ConfigBuilder& c) { at(c.tree(), path) = ptree(value); };
}

// The fragment is wrapped as the value of "v" in an object so ConfigBuilder can parse a non-object
// value. The parsed subtree is then grafted in: "[1, 2]" becomes a node with two unnamed children,
// which `put` cannot produce.
std::function<void(ConfigBuilder&)> putJson(const std::string& path, const std::string& json) {
    return [=](ConfigBuilder& c) { at(c.tree(), path) = ConfigBuilder("{\"v\": " + json + "}").tree().get_child("v"); };
}

// One configuration mistake and what both `run` and `check` must report for it. `name` labels the
// SCOPED_TRACE, and `change` is applied to a fresh copy of the golden configuration.
struct Case {
    std::string name;
    std::function<void(ConfigBuilder&)> change;
    int status;         // 0: a warning and the run completes; 255: rejected
    std::string key;    // the key path named on standard error
    std::string hint;   // further text expected on standard error, or ""
};

// `check` gives the run's answer: the same status, and the same key named.
void expectCheckAgrees(const RunDir& dir, const Case& c) {
    // `check` reads the run_params that `runCase` has just written, so this must be called after
    // `dir.write`.
    const RunResult checked = dir.run("check run_params");
    EXPECT_EQ(checked.status, c.status) << "check: " << checked.err;
    EXPECT_NE(checked.err.find(c.key), std::string::npos) << "check: " << checked.err;
    EXPECT_NE(checked.err.find(c.hint), std::string::npos) << "check: " << checked.err;
    // "OK" on standard output must appear exactly when the case expects status 0, and be absent
    // for a rejection.
    EXPECT_EQ(checked.out.find("OK\n") != std::string::npos, c.status == 0) << checked.out;
}

// Runs the golden configuration with the case's change in `dir`: the run
// names the key and the hint with the case's status, and `check` agrees.
RunResult runCase(RunDir& dir, const Case& c) {
    // Each case starts from a new golden copy, so the changes of earlier cases never accumulate.
    ConfigBuilder config = golden();
    c.change(config);
    dir.write("run_params", config.json());
    // The run comes before `check` in the same directory. The run's result, not check's, is
    // returned for the caller's own expectations.
    const RunResult r = dir.run();
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.key), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.hint), std::string::npos) << r.err;
    expectCheckAgrees(dir, c);
    return r;
}

// Every file under `root` with its content.
std::map<std::string, std::string> tree(const boost::filesystem::path& root) {
    // Keys are paths relative to `root` and keep their leading separator: root ".../out" and file
    // ".../out/a.txt" give "/a.txt". Directories map to "<dir>", so an added or removed empty
    // directory also changes the map.
    std::map<std::string, std::string> files;
    for (boost::filesystem::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string relative = it->path().string().substr(root.string().size());
        files[relative] = boost::filesystem::is_regular_file(it->path()) ? RunDir::slurp(it->path().string()) : "<dir>";
    }
    return files;
}
}  // namespace

// Each mistake must be named by its key path with the status of its case. Accepted cases must
// finish with output, and rejected cases must stop before the world is built.
TEST(ConfigValidation, EachDoubtfulOrWrongInputIsNamed) {
    // The 52 fixed cases are grouped by kind. Status 0 entries expect a warning and a finished
    // run; status 255 entries expect a refusal.
    std::vector<Case> cases = {
        // Lenient readings: reported, and the run goes on with the old value.
        {"real not a number", put("world.soil.temperature", "warm"), 0, "world.soil.temperature", "read as 0"},
        {"integer in exponent form", put("simulation.runDays", "1e2"), 0, "simulation.runDays", "read as 1"},
        {"integer with a fraction", put("world.soil.dimensions.width", "5.5"), 0, "world.soil.dimensions.width",
         "read as 5"},
        {"integer not a number", put("world.soil.timelapseForChemostatEffect", "never"), 0,
         "world.soil.timelapseForChemostatEffect", "read as 0"},
        {"trait value not a number", put("world.life.animals[0].minTraitLimits.energy_tank", "low"), 0,
         "world.life.animals[0].minTraitLimits.energy_tank", "read as 0"},
        {"switch not exactly true", put("simulation.saveIntermidiateVolumes", "True"), 0,
         "simulation.saveIntermidiateVolumes", "read as false"},
        // Unknown keys and patch types.
        {"misspelt seed", put("simulation.randomseed", "42"), 0, "simulation.randomseed", "did you mean \"randomSeed\""},
        {"key in the wrong section", put("simulation.temperature", "20"), 0, "simulation.temperature", ""},
        {"correct spelling of a misspelt key", put("simulation.saveIntermediateVolumes", "false"), 0,
         "simulation.saveIntermediateVolumes", "did you mean \"saveIntermidiateVolumes\""},
        {"unknown key in a species", put("world.life.animals[1].sdVorHunterr", "1"), 0,
         "world.life.animals[1].sdVorHunterr", "did you mean \"sdVorHunter\""},
        {"unknown patch type", put("world.soil.moisture.patches[0].type", "homogenous"), 0,
         "world.soil.moisture.patches[0].type", "did you mean \"homogeneous\""},
        {"patch without a type", [](ConfigBuilder& c) { at(c.tree(), "world.soil.moisture.patches[1]").erase("type"); },
         255, "world.soil.moisture.patches[1].type", "missing key"},
        {"key of another patch type", put("world.life.fungi[1].patches[0].sigma", "1"), 0,
         "world.life.fungi[1].patches[0].sigma", "type \"sphere\""},
        {"radius far beyond the soil", put("world.soil.moisture.patches[1].radius", "4294967295"), 0, "", ""},
        {"centre far outside the soil", put("world.life.fungi[1].patches[0].xPos", "4294967295"), 0, "", ""},
        // Shapes and duplicates.
        {"list written as a text", put("world.life.animals[0].edibleAnimalSpecies", "Folsomia candida"), 255,
         "world.life.animals[0].edibleAnimalSpecies", "must be a list"},
        {"object written as a text", put("world.soil.dimensions", "5x5x2"), 255, "world.soil.dimensions",
         "must be an object"},
        {"value written as a list", putJson("simulation.runDays", "[1, 2]"), 255, "simulation.runDays",
         "must be a single value"},
        {"list written as an object", putJson("world.life.fungi", R"({"a": {}})"), 255, "world.life.fungi",
         "must be a list"},
        {"duplicate key", [](ConfigBuilder& c) { c.tree().get_child("simulation").add("runDays", "3"); }, 255,
         "simulation.runDays", "more than once"},
        {"duplicate trait", [](ConfigBuilder& c) { at(c.tree(), "world.life.animals[1].maxTraitsRanges").add("speed", "3"); },
         255, "world.life.animals[1].maxTraitsRanges.speed", "more than once"},
        // Values that are not finite.
        {"real overflow", put("world.soil.temperature", "1e400"), 255, "world.soil.temperature", "not a finite number"},
        {"real beyond float", put("world.soil.thresholdForChemostatEffect", "1e300"), 255,
         "world.soil.thresholdForChemostatEffect", "not a finite number"},
        {"capacity beyond float", put("world.soil.maxK", "1e300"), 255, "world.soil.maxK", "not a finite number"},
        {"infinity", put("world.soil.maxK", "inf"), 255, "world.soil.maxK", "not a finite number"},
        {"nan", put("world.soil.minK", "nan"), 255, "world.soil.minK", "not a finite number"},
        {"integer overflow as real", put("world.soil.dimensions.depth", "1e400"), 255, "world.soil.dimensions.depth",
         "not a finite number"},
        {"integer out of range", put("world.soil.dimensions.depth", "99999999999"), 255, "world.soil.dimensions.depth",
         "out of the range"},
        {"trait range overflow", put("world.life.animals[0].maxTraitsRanges.growth", "1e400"), 255,
         "world.life.animals[0].maxTraitsRanges.growth", "not a finite number"},
        {"species real nan", put("world.life.animals[0].A", "nan"), 255, "world.life.animals[0].A", ""},
        // Ranges the formulas need.
        {"trait minimum above maximum", put("world.life.animals[0].maxTraitsRanges.growth", "0"), 255,
         "world.life.animals[0].minTraitsRanges.growth", "above its maximum"},
        {"maxEncountersT zero", put("world.life.animals[1].maxEncountersT", "0"), 255,
         "world.life.animals[1].maxEncountersT", "must not be 0"},
        {"maxSearchAreaT minus zero", put("world.life.animals[1].maxSearchAreaT", "-0"), 255,
         "world.life.animals[1].maxSearchAreaT", "must not be 0"},
        {"maxVoracityT zero", put("world.life.animals[0].maxVoracityT", "0.0"), 255, "world.life.animals[0].maxVoracityT",
         "must not be 0"},
        {"maxHR overflows the parabola", put("world.life.fungi[0].maxHR", "1e300"), 255, "world.life.fungi[0].maxHR", ""},
        {"negative dry body mass", put("world.life.animals[0].forControlingDryBodyMass", "-1"), 255,
         "world.life.animals[0].forControlingDryBodyMass", "above 0"},
        {"B zero", put("world.life.animals[1].B", "0"), 255, "world.life.animals[1].B", "must not be 0"},
        // Names used as file-name components and table fields.
        {"species name with a slash", put("world.life.animals[0].name", "Folsomia/candida"), 255,
         "world.life.animals[0].name", "\"/\""},
        {"species name with a tab", put("world.life.animals[1].name", "Hunter\tone"), 255, "world.life.animals[1].name",
         "control character"},
        {"fungus name with a line break", put("world.life.fungi[0].name", "Mortierella\nalpina"), 255,
         "world.life.fungi[0].name", "control character"},
        {"empty species name", put("world.life.animals[0].name", "  "), 255, "world.life.animals[0].name", "is empty"},
        {"file name leaving the output directory", put("simulation.predationEventsOnOtherSpeciesFilename", "../../x"), 255,
         "simulation.predationEventsOnOtherSpeciesFilename", "\"/\""},
        {"empty matrix file name", put("simulation.nodesMatrixFilename", ""), 255, "simulation.nodesMatrixFilename",
         "is empty"},
        {"empty output directory", put("simulation.outputDirectory", ""), 255, "simulation.outputDirectory", "empty"},
        // Size.
        {"grid beyond the memory",
         [](ConfigBuilder& c) {
             // Width and length of 100000 each give at least 10^10 cells before depth. The
             // complaint names the parent "world.soil.dimensions" rather than either field.
             c.set("world.soil.dimensions.width", "100000").set("world.soil.dimensions.length", "100000");
         },
         255, "world.soil.dimensions", "cells does not fit in memory"},
        {"population beyond the memory", put("world.life.animals[0].ecosystemSize", "1e9"), 255,
         "world.life.animals[0].ecosystemSize", "does not fit in memory"},
        {"allele tables beyond the memory",
         [](ConfigBuilder& c) {
             // With ecosystemSize 0 the population cannot be the source of a memory error, so the
             // message must name NumberOfLoci.
             at(c.tree(), "world.life.animals[1].genetics.NumberOfLoci") = ptree("4000000000");
             at(c.tree(), "world.life.animals[1].ecosystemSize") = ptree("0");
         },
         255, "world.life.animals[1].genetics.NumberOfLoci", "does not fit in memory"},
        // Integers the days would not end with, or a genome could not hold.
        {"minCondition beyond an integer", put("world.life.animals[0].minCondition", "-2147483649"), 255,
         "world.life.animals[0].minCondition", "between 0 and 1"},
        {"minCondition far above 1", put("world.life.animals[1].minCondition", "2147483648"), 255,
         "world.life.animals[1].minCondition", "between 0 and 1"},
        {"alleles beyond two bytes", put("world.life.animals[0].genetics.NumberOfAlleles", "2147483648"), 255,
         "world.life.animals[0].genetics.NumberOfAlleles", "at most 65536"},
        {"instars beyond counting", put("world.life.animals[1].numberOfInstars", "2147483647"), 255,
         "world.life.animals[1].numberOfInstars", "at most 1000"},
        {"population beyond counting", put("world.life.animals[0].ecosystemSize", "1e300"), 255,
         "world.life.animals[0].ecosystemSize", ""},
    };
    // Every key the model divides by, in both species.
    for (const char* key : {"sdSizeHunted", "sdVorHunted", "sdSizeHunter", "sdVorHunter", "sdSizeXSize", "sdVorXVor",
                            "sdSpdRatio", "maxEncountersT", "maxSearchAreaT", "maxVoracityT", "assignedForGrowth"}) {
        // The species index follows the parity of the current case count, which grows by one per
        // key. The 52 fixed cases are even, so "sdSizeHunted" goes to animals[0], "sdVorHunted" to
        // animals[1], and so on alternately.
        const std::string path = "world.life.animals[" + std::string(cases.size() % 2 ? "1" : "0") + "]." + key;
        // Each generated case sets its key to 0 and expects a refusal naming that same path.
        cases.push_back({std::string(key) + " zero", put(path, "0"), 255, path, "must not be 0"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case keeps one case's "out" from satisfying or spoiling the next
        // case's checks.
        RunDir dir;
        const RunResult r = runCase(dir, c);
        // Accepted cases must report no "Error", print the "Time: " progress line and write the
        // daily summary.
        if (c.status == 0) {
            EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
            EXPECT_NE(r.out.find("Time: "), std::string::npos);
            EXPECT_TRUE(dir.exists("out/low_T_extendedDailySummary_w_preds.txt"));
            // The radius and centre cases have an empty key and expect a plain run, so no
            // "Warning: " is required of them.
            if (!c.key.empty()) {
                EXPECT_NE(r.err.find("Warning: "), std::string::npos) << r.err;
            }
        } else {
            // Rejected before the world is built: no progress line, no output.
            EXPECT_EQ(r.out.find("Initializing terrain"), std::string::npos);
            // No "out" directory may exist, because the refusal must come before any output is
            // prepared.
            EXPECT_FALSE(dir.exists("out"));
        }
    }
}

// Both sides of the rules on names, trait ranges and amplitudes: the last
// value accepted, silently, and the first refused.
TEST(ConfigValidation, BoundariesOfNamesAndRanges) {
    // Sets `restrict` to 0 and writes the four values of one trait: range minimum, range maximum,
    // lower limit and upper limit.
    const auto traits = [](int species, const std::string& trait, const std::string& min, const std::string& max,
                           const std::string& lowerLimit, const std::string& upperLimit) {
        return [=](ConfigBuilder& c) {
            const std::string a = "world.life.animals[" + std::to_string(species) + "].";
            at(c.tree(), a + "restrict") = ptree("0");
            at(c.tree(), a + "minTraitsRanges." + trait) = ptree(min);
            at(c.tree(), a + "maxTraitsRanges." + trait) = ptree(max);
            at(c.tree(), a + "minTraitLimits." + trait) = ptree(lowerLimit);
            at(c.tree(), a + "maxTraitLimits." + trait) = ptree(upperLimit);
        };
    };
    // A species renamed, and so named in the diets too.
    const auto rename = [](const std::string& path, const std::string& name) {
        // The diet entries that held the old name are rewritten too, so the name rule is the only
        // thing a case tests.
        return [=](ConfigBuilder& c) {
            ptree& node = at(c.tree(), path);
            // The old name is read before `put_value` overwrites it; it is needed to find the
            // matching diet entries.
            const std::string old = node.data();
            node.put_value(name);
            // Every animal must have both diet lists, since `get_child` throws on a missing path.
            for (auto& animal : c.tree().get_child("world.life.animals")) {
                for (const char* diet : {"edibleFungusSpecies", "edibleAnimalSpecies"}) {
                    for (auto& prey : animal.second.get_child(diet)) {
                        if (prey.second.data() == old) {
                            prey.second.put_value(name);
                        }
                    }
                }
            }
        };
    };
    // Cases come in pairs: the last accepted value and the first refused one. Examples are 200 and
    // 201 bytes, 65536 and 65537 alleles, and 1000 and 1001 instars.
    const Case cases[] = {
        {"name of 200 bytes", rename("world.life.fungi[1].name", std::string(200, 'a')), 0, "", ""},
        {"name of 201 bytes", rename("world.life.fungi[1].name", std::string(201, 'a')), 255, "world.life.fungi[1].name",
         "longer than 200 bytes"},
        {"name with a letter beyond ASCII", rename("world.life.animals[0].name", "Folsomia candid\xc3\xa1"), 0, "", ""},
        {"name with DEL", rename("world.life.animals[0].name", "Folsomia\x7f" "candida"), 255,
         "world.life.animals[0].name", "control character"},
        {"name with the last control character below space",
         rename("world.life.fungi[0].name", "Mortierella\x1f" "alpina"), 255, "world.life.fungi[0].name",
         "control character"},
        {"range on its limits without restrict", traits(0, "pheno", "4", "8", "4", "8"), 0, "", ""},
        {"range of no width", traits(1, "speed", "0.2", "0.2", "0.1", "0.3"), 0, "", ""},
        {"minimum just below its limit", traits(0, "pheno", "4", "8", "4.001", "8"), 255,
         "world.life.animals[0].minTraitLimits.pheno", "must lie within its limits"},
        {"maximum just above its limit", traits(1, "speed", "0.2", "0.3", "0.1", "0.2999"), 255,
         "world.life.animals[1].maxTraitLimits.speed", "must lie within its limits"},
        {"minimum just above its maximum", traits(1, "speed", "0.2001", "0.2", "0.1", "0.3"), 255,
         "world.life.animals[1].minTraitsRanges.speed", "above its maximum"},
        {"random fungus patches of amplitude 0", put("world.life.fungi[1].patches[1].maxAmplitude", "0"), 0, "", ""},
        {"random fungus patches of negative amplitude", put("world.life.fungi[1].patches[1].maxAmplitude", "-0.5"), 255,
         "world.life.fungi[1].patches[1].maxAmplitude", "negative Gaussian fungus amplitude (-0.5) for Trichoderma viride"},
        {"minCondition 0", put("world.life.animals[0].minCondition", "0"), 0, "", ""},
        {"minCondition 1", put("world.life.animals[1].minCondition", "1"), 0, "", ""},
        {"minCondition just below 0", put("world.life.animals[0].minCondition", "-1e-9"), 255,
         "world.life.animals[0].minCondition", "between 0 and 1"},
        {"minCondition just above 1", put("world.life.animals[1].minCondition", "1.0001"), 255,
         "world.life.animals[1].minCondition", "between 0 and 1"},
        {"65536 alleles", put("world.life.animals[1].genetics.NumberOfAlleles", "65536"), 0, "", ""},
        {"65537 alleles", put("world.life.animals[1].genetics.NumberOfAlleles", "65537"), 255,
         "world.life.animals[1].genetics.NumberOfAlleles", "at most 65536"},
        {"1000 instars", put("world.life.animals[0].numberOfInstars", "1000"), 0, "", ""},
        {"1001 instars", put("world.life.animals[0].numberOfInstars", "1001"), 255,
         "world.life.animals[0].numberOfInstars", "at most 1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        const RunResult r = runCase(dir, c);
        if (c.status == 0) {
            // On the accepted side of a boundary nothing at all may reach standard error. This is
            // stricter than the first test, where accepted cases still carry a warning.
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(dir.exists("out/low_T_extendedDailySummary_w_preds.txt"));
        } else {
            EXPECT_FALSE(dir.exists("out"));
        }
    }
}

// Keys beginning with an underscore, at the root, in a section, in a trait map and in a patch,
// must produce no warning and no other text on standard error.
TEST(ConfigValidation, CommentKeysAreSilent) {
    ConfigBuilder config = golden();
    config.set("_about", "a study of two springtails");
    config.set("simulation._note", "one day only");
    at(config.tree(), "world.life.animals[0].minTraitsRanges").put("_why", "from the literature");
    at(config.tree(), "world.soil.moisture.patches[0]").put("_comment", "wet soil");
    RunDir dir;
    dir.write("run_params", config.json());
    const RunResult r = dir.run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(ConfigValidation, MalformedFiles) {
    // Deep nesting in a key nobody reads used to overflow the reader's stack.
    // Brackets inside strings do not count, and an escaped quote does not
    // end a string.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // `status` is expected from both `check` and `run` on the same file.
    const struct {
        const char* name;
        std::string members;  // added at the end of the golden configuration
        int status;
    } nestings[] = {
        {"deep lists", ", \"_deep\": " + deep, 255},
        {"deep lists after an escaped quote", ", \"_note\": \"\\\"\", \"_deep\": " + deep, 255},
        {"brackets in a string", ", \"_note\": \"" + deep + "\"", 0},
        // Within the root object: 256 levels in all, then one more.
        {"nested up to the limit", ", \"_deep\": " + std::string(255, '[') + std::string(255, ']'), 0},
        {"nested one beyond the limit", ", \"_deep\": " + std::string(256, '[') + std::string(256, ']'), 255},
    };
    for (const auto& nesting : nestings) {
        SCOPED_TRACE(nesting.name);
        RunDir dir;
        std::string json = golden().json();
        // The last '}' in the serialized text closes the root object. The members therefore join
        // the root, which is why each string starts with a comma.
        json.insert(json.rfind('}'), nesting.members);
        dir.write("run_params", json);
        for (const char* command : {"check run_params", "run"}) {
            const RunResult r = dir.run(command);
            EXPECT_EQ(r.status, nesting.status) << command << ": " << r.err;
            if (nesting.status != 0) {
                // Refusals must name the file, followed by '(', and say that the text is nested
                // too deeply.
                EXPECT_NE(r.err.find("run_params("), std::string::npos) << r.err;
                EXPECT_NE(r.err.find("nested more than"), std::string::npos) << r.err;
            }
        }
    }
    {
        RunDir dir;
        // run_params exists but is a directory, so reading it must fail with that reason rather
        // than as a parse error.
        boost::filesystem::create_directory(dir.file("run_params"));
        const RunResult r = dir.run();
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("run_params is a directory"), std::string::npos) << r.err;
    }
}

TEST(ConfigValidation, RejectedConfigurationLeavesEarlierOutputsAlone) {
    RunDir dir;
    ConfigBuilder config = golden();
    // Two days with volumes saved daily give an output directory with many files. The ASSERT_GT
    // below ensures the snapshot is not nearly empty.
    config.set("simulation.runDays", "2").set("simulation.saveIntermidiateVolumes", "true");
    config.set("simulation.saveIntermidiateVolumesPeriodicity", "1");
    dir.write("run_params", config.json());
    ASSERT_EQ(dir.run().status, 0);
    // Snapshot of every path and file content under "out", taken after the accepted run.
    const auto before = tree(dir.path() / "out");
    ASSERT_GT(before.size(), 10u);

    // Each of these used to be found only after the output directory was
    // cleared or the first animals were logged.
    const std::function<void(ConfigBuilder&)> rejections[] = {
        put("simulation.predationEventsOnOtherSpeciesFilename", "a/b"),
        [](ConfigBuilder& c) { c.remove("simulation.runDays"); },
        [](ConfigBuilder& c) { c.remove("simulation.nodesMatrixFilename"); },
        put("simulation.saveIntermidiateVolumesPeriodicity", "0"),
        put("world.life.animals[1].maxVoracityT", "0"),
    };
    for (const auto& change : rejections) {
        // Each rejection starts from the accepted configuration, so it differs from it by one
        // change only.
        ConfigBuilder bad = config;
        change(bad);
        dir.write("run_params", bad.json());
        const RunResult r = dir.run();
        EXPECT_EQ(r.status, 255) << r.err;
        // The whole tree must equal the snapshot: no file added, removed or rewritten, and no
        // directory cleared.
        EXPECT_TRUE(tree(dir.path() / "out") == before) << r.err;
    }
}

TEST(ConfigValidation, StrictModeTurnsAWarningIntoAnError) {
    // The option belongs to the command line; without it this binary has nothing to test.
    {
        RunDir probe;
        // The probe asks `run --help` and skips the test when "--strict" is not listed.
        if (probe.run("run --help").out.find("--strict") == std::string::npos) {
            GTEST_SKIP() << "this build has no --strict option";
        }
    }
    ConfigBuilder config = golden();
    // The misspelt key gives only a warning without the option, so the same file tests both modes.
    config.set("simulation.randomseed", "42");
    for (const char* command : {"run", "check run_params"}) {
        SCOPED_TRACE(command);
        RunDir dir;
        dir.write("run_params", config.json());
        const RunResult lenient = dir.run(command);
        EXPECT_EQ(lenient.status, 0) << lenient.err;
        EXPECT_NE(lenient.err.find("Warning: unknown key \"simulation.randomseed\""), std::string::npos) << lenient.err;

        // A separate directory keeps the "out" left by the lenient `run` from deciding the
        // `exists("out")` check for the strict run.
        RunDir strictDir;
        strictDir.write("run_params", config.json());
        const RunResult strict = strictDir.run(std::string(command) + " --strict");
        EXPECT_EQ(strict.status, 255) << strict.err;
        EXPECT_NE(strict.err.find("simulation.randomseed"), std::string::npos) << strict.err;
        EXPECT_FALSE(strictDir.exists("out"));
    }
}
