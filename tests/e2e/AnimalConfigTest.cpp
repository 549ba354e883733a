/*
 * Runs the program end to end on variants of a golden configuration and checks how animal species
 * are read: diets naming other species, names with surrounding blanks, refusals of bad values, and
 * values that must not change the result. Each test edits the ptree held by a ConfigBuilder,
 * writes it as run_params into a fresh RunDir, runs it, and inspects the exit status, stdout,
 * stderr or output files. Refusal cases also run the check command on the same file and expect the
 * same message.
 */
#include <gtest/gtest.h>

#include <functional>

#include "e2e/ConfigBuilder.h"
#include "e2e/RunHarness.h"

namespace {
using boost::property_tree::ptree;

// The golden configuration: two fungus species, a fungivore eating both and
// an active hunter eating the fungivore.
ConfigBuilder goldenConfig() {
    // Only one day is run, so each end-to-end case stays short.
    ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params"));
    config.set("simulation.runDays", "1");
    return config;
}

// Returns the index-th element of the animals array by reference, so callers edit the builder's
// tree in place. The index must be below the number of animals, because the iterator is advanced
// without a check.
ptree& animal(ConfigBuilder& config, int index) {
    auto it = config.tree().get_child("world.life.animals").begin();
    std::advance(it, index);
    return it->second;
}

// ptree holds a JSON array as children with empty keys, so this builds a list of strings for a
// diet.
ptree stringArray(std::initializer_list<const char*> items) {
    ptree array;
    for (const char* item : items) {
        ptree element;
        element.put_value(item);
        array.push_back(std::make_pair("", element));
    }
    return array;
}
}  // namespace

TEST(AnimalConfig, DietsResolveForwardAndPrintTheirLines) {
    // P eats F; Q eats F and P. P is listed first and names nothing later, so
    // make P eat Q as well to show a species may name one listed after it.
    ConfigBuilder config = goldenConfig();
    auto& fungi = config.tree().get_child("world.life.fungi");
    // Erases the second fungus, leaving F as the only fungus, so each diet shows one fungus line.
    fungi.erase(std::next(fungi.begin()));
    fungi.begin()->second.put("name", "F");
    animal(config, 0).put("name", "P");
    animal(config, 0).put_child("edibleFungusSpecies", stringArray({"F"}));
    animal(config, 0).put_child("edibleAnimalSpecies", stringArray({"Q"}));
    animal(config, 1).put("name", "Q");
    animal(config, 1).put_child("edibleFungusSpecies", stringArray({"F"}));
    animal(config, 1).put_child("edibleAnimalSpecies", stringArray({"P"}));
    RunDir dir;
    dir.write("run_params", config.json());
    RunResult r = dir.run();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected =
        "Read Animal Species. Scientific name: P\n"
        "Read Animal Species. Scientific name: Q\n"
        "\n"
        "Animal species P eats: \n"
        "\n"
        " - Fungus: F\n"
        " - Animal: Q\n"
        "\n"
        "Animal species Q eats: \n"
        "\n"
        " - Fungus: F\n"
        " - Animal: P\n"
        "\n"
        "Giving life to animals... DONE\n";
    // Both Read lines come before any diet line, which is what lets P name Q before Q is listed.
    // The matrix header checked next is its first 6 characters: tab, P, tab, Q, tab, newline.
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    // Three species, so the matrix has two animal rows and columns.
    EXPECT_EQ(dir.read("output/Matrices/predationEventsOnOtherSpecies.txt").substr(0, 6), "\tP\tQ\t\n");
}

TEST(AnimalConfig, EmptyDietsAndNamesWithBlanks) {
    ConfigBuilder config = goldenConfig();
    // Leading spaces and a trailing tab surround the name, while animal 1's diet names it trimmed.
    animal(config, 0).put("name", "  Folsomia candida\t");
    // An empty ptree is written as an empty diet, which must be accepted.
    animal(config, 0).put_child("edibleFungusSpecies", ptree());
    animal(config, 1).put_child("edibleAnimalSpecies", stringArray({"Folsomia candida"}));
    RunDir dir;
    dir.write("run_params", config.json());
    RunResult r = dir.run();
    ASSERT_EQ(r.status, 0) << r.err;
    // The name prints as written; lookups use the trimmed name.
    EXPECT_NE(r.out.find("Animal species   Folsomia candida\t eats: \n\n\n"), std::string::npos) << r.out;
    // The summary file labels the species with its trimmed name followed by _0.
    EXPECT_NE(dir.read("output/low_T_extendedDailySummary_w_preds.txt").find("\tFolsomia candida_0\t"),
              std::string::npos);
}

TEST(AnimalConfig, EachRejectedValueNamesTheSpeciesAndKey) {
    struct Case {
        const char* name;
        std::function<void(ConfigBuilder&)> change;
        const char* message;
    } cases[] = {
        {"unknown trait name", [](ConfigBuilder& c) { animal(c, 0).put("minTraitsRanges.energy", "0.5"); },
         "unknown trait name \"energy\" in animal species Folsomia candida"},
        {"too few traits", [](ConfigBuilder& c) { animal(c, 1).put("genetics.NumberOfTraits", "12"); },
         "Pergamasus crassipes (\"world.life.animals[1].genetics.NumberOfTraits\")"},
        {"modules of zero traits", [](ConfigBuilder& c) { animal(c, 0).put("genetics.traitsPerModule", "0"); },
         "world.life.animals[0].genetics.traitsPerModule"},
        {"no loci", [](ConfigBuilder& c) { animal(c, 0).put("genetics.NumberOfLoci", "0"); },
         "world.life.animals[0].genetics.NumberOfLoci"},
        {"no alleles", [](ConfigBuilder& c) { animal(c, 0).put("genetics.NumberOfAlleles", "0"); },
         "world.life.animals[0].genetics.NumberOfAlleles"},
        {"hunting mode", [](ConfigBuilder& c) { animal(c, 1).put("huntingMode", "Active_Hunting"); },
         "You entered \"Active_Hunting\" in animal species Pergamasus crassipes"},
        {"unknown fungus in diet",
         [](ConfigBuilder& c) { animal(c, 0).put_child("edibleFungusSpecies", stringArray({"Mortierella"})); },
         "no fungus species is named \"Mortierella\" in animal species Folsomia candida"},
        {"unknown animal in diet",
         [](ConfigBuilder& c) { animal(c, 1).put_child("edibleAnimalSpecies", stringArray({"Folsomia"})); },
         "no animal species is named \"Folsomia\" in animal species Pergamasus crassipes"},
        {"diet names a species twice",
         [](ConfigBuilder& c) {
             animal(c, 1).put_child("edibleAnimalSpecies", stringArray({"Folsomia candida", "Folsomia candida"}));
         },
         "Trying to add an edible animal species twice, please contact developers."},
        {"diet names a fungus twice",
         [](ConfigBuilder& c) {
             animal(c, 0).put_child("edibleFungusSpecies",
                                    stringArray({"Mortierella alpina", "Trichoderma viride", "Mortierella alpina"}));
         },
         "Trying to add an edible fungus species twice, please contact developers. (\"Mortierella alpina\" in "
         "\"world.life.animals[0].edibleFungusSpecies\")"},
        {"zero standard deviation", [](ConfigBuilder& c) { animal(c, 0).put("sdVorHunted", "0"); },
         "world.life.animals[0].sdVorHunted"},
        {"densities below one", [](ConfigBuilder& c) {
             // Both species must change, because the check concerns the sum of initial densities
             // over all species.
             animal(c, 0).put("forDensitiesEggSize", "1000");
             animal(c, 1).put("forDensitiesEggSize", "1000");
         },
         "initial densities of all animal species add up to"},
        {"duplicate names", [](ConfigBuilder& c) { animal(c, 1).put("name", "Folsomia candida"); },
         "world.life.animals[1].name"},
        {"correlation beyond one", [](ConfigBuilder& c) { animal(c, 0).put("correlationCoeficientRHO", "1.5"); },
         "correlationCoeficientRHO must lie between -1 and 1"},
        {"body size can reach zero", [](ConfigBuilder& c) { animal(c, 0).put("minTraitLimits.body_size", "0"); },
         "the lower limit of body_size must be above 0"},
        {"range beyond its limits", [](ConfigBuilder& c) { animal(c, 1).put("maxTraitLimits.pheno", "9"); },
         "the range of pheno (6.4 to 9.6 after \"restrict\") must lie within its limits (3 to 9)"},
        {"missing key", [](ConfigBuilder& c) { animal(c, 1).erase("keepForSurv"); },
         "world.life.animals[1].keepForSurv"},
        {"typed read", [](ConfigBuilder& c) { animal(c, 1).put("numberOfInstars", "3.5"); },
         "world.life.animals[1].numberOfInstars"},
        {"initialPopulation still required", [](ConfigBuilder& c) { animal(c, 0).erase("initialPopulation"); },
         "world.life.animals[0].initialPopulation"},
    };
    // Each change breaks one rule of one species. The expected text names the species, or the full
    // key path with its array index, such as world.life.animals[1].keepForSurv.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigBuilder config = goldenConfig();
        c.change(config);
        RunDir dir;
        dir.write("run_params", config.json());
        RunResult r = dir.run();
        // A refusal exits with 255 and must stop before the daily summary file is written.
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("output/low_T_extendedDailySummary_w_preds.txt"));
        // `check` refuses it with the same message.
        const RunResult checked = dir.run("check run_params");
        EXPECT_EQ(checked.status, 255);
        EXPECT_NE(checked.err.find(c.message), std::string::npos) << checked.err;
    }
}

TEST(AnimalConfig, TraitValuesReadLikeAtofAndInitialPopulationHasNoEffect) {
    ConfigBuilder plain = goldenConfig();
    ConfigBuilder changed = goldenConfig();
    // initialPopulation is still required, as a case above shows, yet it must not affect the
    // animals created.
    animal(changed, 0).put("initialPopulation", "5000");
    // Text after the number is ignored, as atof does.
    const std::string speed = animal(changed, 0).get<std::string>("maxTraitsRanges.speed");
    // Appending abc after the number must read as the number alone.
    animal(changed, 0).put("maxTraitsRanges.speed", speed + "abc");
    RunDir a;
    RunDir b;
    a.write("run_params", plain.json());
    b.write("run_params", changed.json());
    ASSERT_EQ(a.run().status, 0);
    RunResult r = b.run();
    ASSERT_EQ(r.status, 0) << r.err;
    // Identical day-0 animal tables show that neither change altered the run.
    EXPECT_EQ(a.read("output/animals_each_day_end/animals_day_0.txt"),
              b.read("output/animals_each_day_end/animals_day_0.txt"));
}
