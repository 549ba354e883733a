/*
 * Starts the program: with the two arguments --resume and a path it resumes a saved run, otherwise
 * it runs from the JSON file run_params in the working directory. A fresh run initialises the
 * random generator, reseeds it if the configuration fixes a seed, reads the checkpoint
 * periodicity, builds the World, reads the number of days and evolves the world with checkpoint
 * hooks, then reports the wall time. main turns each listed exception into one message on standard
 * error and an exit status.
 */
#include <sys/time.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <memory>
#include <new>
#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "numerics/Random.h"
#include "numerics/ConfigError.h"
#include "simulation/Checkpoint.h"
#include "simulation/ConfigReader.h"
#include "simulation/RunCheckpoints.h"
#include "simulation/World.h"
#include "simulation/WorldSizeException.h"

namespace {
// Microseconds since the epoch; the seconds are widened before the multiply, so e.g. 2 s and
// 500000 µs give 2500000 without 32-bit overflow.
std::int64_t get_timestamp() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

// Reads the number of days with atoi semantics; a negative count would wrap
// to an enormous unsigned number of days.
unsigned int readRunDays(const boost::property_tree::ptree& tree) {
    ConfigReader root(tree);
    const int days = root.atoiOf("simulation.runDays");
    if (days < 0) {
        std::ostringstream message;
        message << "Error, simulation.runDays must be zero or a positive number of days. You entered " << days
                << " ... EXITING";
        throw ConfigError("simulation.runDays", message.str());
    }
    return static_cast<unsigned int>(days);
}

int run() {
    // Taken before the generator and configuration are set up, so the reported time covers them
    // too.
    const std::int64_t t0 = get_timestamp();
    std::cout << std::endl;
    std::cout << "========================================" << std::endl;
    std::cout << "Initializing Random Number Generator ..." << std::endl;
    std::cout << "========================================" << std::endl;
    std::cout << std::endl;
    initRandomGenerator();
    std::cout << "DONE" << std::endl;
    std::cout << std::endl;

    std::cout << "===============================================" << std::endl;
    std::cout << "Reading configuration and initializing world..." << std::endl;
    std::cout << "===============================================" << std::endl;
    std::cout << std::endl;

    boost::property_tree::ptree tree;
    // A missing or malformed file raises json_parser_error, which main reports with status 255.
    boost::property_tree::read_json("run_params", tree, std::locale());

    // A fixed seed makes the run reproducible; otherwise the clock seed stands.
    ConfigReader root(tree);
    if (root.has("simulation.randomSeed")) {
        seedRandomGenerator(root.uintOf("simulation.randomSeed"));
    }

    // Read before the world prepares its output directory.
    const unsigned int checkpointPeriodicity = readCheckpointPeriodicity(tree);
    std::unique_ptr<World> world(new World(tree));
    std::cout << "DONE" << std::endl;

    // Read after the World is built, so a bad day count surfaces only after construction.
    const unsigned int days = readRunDays(tree);
    std::cout << std::endl;
    std::cout << "======================" << std::endl;
    std::cout << "Running simulation ..." << std::endl;
    std::cout << "======================" << std::endl;
    std::cout << std::endl;

    world->evolveWorld(days, withCheckpoints(RunHooks(), checkpointPeriodicity, configurationDigest(tree)));

    const std::int64_t t1 = get_timestamp();
    // Example: a difference of 2500000 µs prints 2.5 secs.
    const double seconds = static_cast<double>(t1 - t0) / 1000000;
    std::cout << "Time: " << seconds << " secs." << std::endl;
    std::cout << "DONE" << std::endl;
    return 0;
}

int fail(const std::string& message, int status) {
    // Flushes buffered progress text first, so it appears before the error when both streams share
    // a terminal.
    std::cout << std::flush;
    std::cerr << message << std::endl;
    return status;
}
}  // namespace

int main(int argc, char** argv) {
    // Every error ends here: one message on standard error, a non-zero status.
    try {
        // Provisional entry until the command line has a resume option.
        if (argc == 3 && std::string(argv[1]) == "--resume") {
            resumeRun(argv[2]);
            std::cout << "DONE" << std::endl;
            return 0;
        }
        // Any other argument count, extra arguments included, starts a fresh run.
        return run();
    } catch (const ConfigError& e) {
        return fail(e.what(), e.exitStatus());
    } catch (const WorldSizeException& e) {
        return fail(e.getMessage(), 255);
    } catch (const boost::property_tree::json_parser_error& e) {
        // json_parser_error derives from ptree_error, so this handler must stay above the next
        // one; likewise bad_alloc and filesystem_error must stay above the std::exception handler,
        // which would otherwise take them with status 1.
        return fail(std::string("Error reading the configuration file: ") + e.what(), 255);
    } catch (const boost::property_tree::ptree_error& e) {
        return fail(std::string("Error in run_params: ") + e.what(), 255);
    } catch (const boost::filesystem::filesystem_error& e) {
        return fail(std::string("Error preparing the output directory: ") + e.what(), 1);
    } catch (const std::bad_alloc&) {
        return fail("Error, out of memory ... EXITING", 255);
    } catch (const std::exception& e) {
        return fail(std::string("Error: ") + e.what(), 1);
    }
}
