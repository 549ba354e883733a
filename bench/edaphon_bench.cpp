// Times a whole simulation from a run_params file and reports the wall time
// per day and the peak resident memory. Standard output of the simulation
// itself is discarded.
//
//   edaphon_bench [run_params path] [days]
//
// The run happens in a temporary directory; the configuration's output
// directory is created there.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include "numerics/Random.h"
#include "simulation/World.h"

int main(int argc, char** argv) {
    namespace fs = boost::filesystem;
    const std::string source = argc > 1 ? argv[1] : "examples/run_params";
    const fs::path config = fs::absolute(source);

    boost::property_tree::ptree tree;
    boost::property_tree::read_json(config.string(), tree);
    const unsigned int days = argc > 2 ? static_cast<unsigned int>(std::atoi(argv[2]))
                                       : tree.get<unsigned int>("simulation.runDays");
    seedRandomGenerator(tree.get<unsigned int>("simulation.randomSeed", 1));

    const fs::path work = fs::temp_directory_path() / fs::unique_path("edaphon-bench-%%%%-%%%%");
    fs::create_directories(work);
    fs::copy_file(config, work / "run_params");
    const fs::path previous = fs::current_path();
    fs::current_path(work);

    std::streambuf* console = std::cout.rdbuf();
    std::ostringstream discard;
    std::cout.rdbuf(discard.rdbuf());

    const auto t0 = std::chrono::steady_clock::now();
    World world(tree);
    const auto t1 = std::chrono::steady_clock::now();
    world.evolveWorld(days);
    const auto t2 = std::chrono::steady_clock::now();

    std::cout.rdbuf(console);
    fs::current_path(previous);
    fs::remove_all(work);

    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const double build = std::chrono::duration<double>(t1 - t0).count();
    const double run = std::chrono::duration<double>(t2 - t1).count();
    std::cout << "config        " << source << "\n"
              << "days          " << days << "\n"
              << "build (s)     " << build << "\n"
              << "run (s)       " << run << "\n"
              << "per day (ms)  " << (days > 0 ? run * 1000.0 / days : 0.0) << "\n"
              << "peak RSS (MB) " << usage.ru_maxrss / 1024.0 << "\n";
    return 0;
}
