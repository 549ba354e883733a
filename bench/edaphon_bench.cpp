// Times a whole simulation from a run_params file and reports the figures a
// user cares about: world build time, CPU and wall time per simulated day,
// CPU per animal-day, per movement step and per offspring, peak memory and
// bytes per animal, and the share of the run spent writing the per-day
// animal tables. The simulation's own standard output is discarded.
//
//   edaphon_bench [--days N] [--tables on|off|both] [--schedule sequential|parallel] [--threads N] [--tsv]
//                 [run_params]
//
//   --days N     days to simulate (default: simulation.runDays)
//   --tables     per-day animal tables written (on, the default), not written
//                (off), or both: a second run with them off gives the share
//                of the run they cost and the figures without them
//   --schedule   the schedule of the days (default: as the configuration says)
//   --threads N  threads of the parallel schedule; with it, the CPU and wall
//                time of each of its phases are reported too
//   --tsv        one "name<TAB>value" line per figure, for scripts
//
// Each run happens in a temporary directory; the configuration's output
// directory is created there. Built against the reference commit with
// -DEDAPHON_BENCH_REFERENCE (bench/run.sh does it), the figures that need
// what the reference lacks (the step count, the tables switch) are left out.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include "numerics/Random.h"
#include "organisms/Animal.h"
#include "simulation/World.h"
#ifndef EDAPHON_BENCH_REFERENCE
#include "simulation/ParallelDay.h"
#endif
#include "terrain/TerrainCell.h"

namespace fs = boost::filesystem;

namespace {
double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double peakResidentBytes() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// Living animals (unborn, active, reproducing) per day, read back from the
// extended daily summary the run wrote: the same census for any build.
std::vector<double> livingPerDay(const fs::path& file, std::size_t fungusSpecies) {
    std::vector<double> living;
    std::ifstream in(file.string());
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> values;
        double v;
        while (fields >> v) {
            values.push_back(v);
        }
        double sum = 0;
        for (std::size_t i = 1 + fungusSpecies; i < values.size(); ++i) {
            const std::size_t stage = (i - 1 - fungusSpecies) % NUMBER_OF_LIFE_STAGES;
            if (stage == UNBORN || stage == ACTIVE || stage == REPRODUCING) {
                sum += values[i];
            }
        }
        living.push_back(sum);
    }
    return living;
}

struct Figures {
    unsigned int days = 0;
    double buildCpu = 0, buildWall = 0, runCpu = 0, runWall = 0;
    // Spent in the benchmark's own count of steps after each day, taken off
    // the run's times: it reads every animal on one thread.
    double hookCpu = 0, hookWall = 0;
    double initialAnimals = 0, animalDays = 0, maxLiving = 0, steps = 0, offspring = 0;
    double memoryBefore = 0, memoryAfterBuild = 0, memoryAtEnd = 0, peakMemory = 0;
    // The parallel schedule's phases (ParallelDay::phaseTimes), if it ran.
    static constexpr int PHASES = 16;
    int phases = 0;
    char phaseName[PHASES][48] = {};
    double phaseCpu[PHASES] = {}, phaseWall[PHASES] = {};
    double pausedWalks = 0;
};

Figures runOnce(const fs::path& config, boost::property_tree::ptree tree, unsigned int days, bool tables) {
#ifndef EDAPHON_BENCH_REFERENCE
    tree.put("simulation.animalTablesPeriodicity", tables ? 1u : 0u);
#else
    (void)tables;
#endif
    const unsigned int seed = tree.get<unsigned int>("simulation.randomSeed", 1);
#ifdef EDAPHON_BENCH_REFERENCE
    // Builds before the world owned its generators seed the C library's.
    seedRandomGenerator(seed);
#endif
    const fs::path work = fs::temp_directory_path() / fs::unique_path("edaphon-bench-%%%%-%%%%");
    fs::create_directories(work);
    fs::copy_file(config, work / "run_params");
    const fs::path previous = fs::current_path();
    fs::current_path(work);

    std::streambuf* console = std::cout.rdbuf();
    std::ostringstream discard;
    std::cout.rdbuf(discard.rdbuf());

    Figures f;
    f.days = days;
    f.memoryBefore = residentBytes();
    const int firstId = Animal::animalID;
    double cpu0 = cpuSeconds(), wall0 = wallSeconds();
    {
#ifdef EDAPHON_BENCH_REFERENCE
        World world(tree);
#else
        World world(tree, seed);
#endif
        f.buildCpu = cpuSeconds() - cpu0;
        f.buildWall = wallSeconds() - wall0;
        f.memoryAfterBuild = residentBytes();
        f.initialAnimals = Animal::animalID - firstId;
        const int builtId = Animal::animalID;
        cpu0 = cpuSeconds();
        wall0 = wallSeconds();
#ifndef EDAPHON_BENCH_REFERENCE
        // Steps of the animals alive at the end of each day; those that died
        // during the day are gone by then, so this slightly undercounts.
        RunHooks hooks;
        hooks.afterDay = [&f](const World& w, unsigned int) {
            const double cpu = cpuSeconds(), wall = wallSeconds();
            for (const TerrainCell* cell : w.getCells()) {
                for (unsigned int stage : {ACTIVE, REPRODUCING}) {
                    for (const Animal* a : cell->getAnimals(stage)) {
                        f.steps += a->getStepsToday();
                    }
                }
            }
            f.hookCpu += cpuSeconds() - cpu;
            f.hookWall += wallSeconds() - wall;
        };
        world.evolveWorld(days, hooks);
        if (const ParallelDay* schedule = world.parallelSchedule()) {
            for (const ParallelDay::PhaseTime& t : schedule->phaseTimes()) {
                if (f.phases == Figures::PHASES) {
                    break;
                }
                std::strncpy(f.phaseName[f.phases], t.name, sizeof f.phaseName[0] - 1);
                f.phaseCpu[f.phases] = t.cpu;
                f.phaseWall[f.phases] = t.wall;
                ++f.phases;
            }
            f.pausedWalks = static_cast<double>(schedule->pausedWalks());
        }
#else
        world.evolveWorld(days);
#endif
        f.runCpu = cpuSeconds() - cpu0 - f.hookCpu;
        f.runWall = wallSeconds() - wall0 - f.hookWall;
        f.offspring = Animal::animalID - builtId;
        f.memoryAtEnd = residentBytes();
        f.peakMemory = peakResidentBytes();
        const std::vector<double> living =
            livingPerDay(work / tree.get<std::string>("simulation.outputDirectory") /
                             "low_T_extendedDailySummary_w_preds.txt",
                         world.getFungusSpeciesList().size());
        for (double n : living) {
            f.animalDays += n;
            f.maxLiving = std::max(f.maxLiving, n);
        }
    }
    std::cout.rdbuf(console);
    fs::current_path(previous);
    fs::remove_all(work);
    return f;
}
// Each run in a child process of its own: a fresh heap and memory count, so
// one run does not reuse the pages another has already touched.
Figures runInChild(const fs::path& config, const boost::property_tree::ptree& tree, unsigned int days, bool tables) {
    int channel[2];
    if (pipe(channel) != 0) {
        throw std::runtime_error("edaphon_bench: no pipe");
    }
    std::cout.flush();
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("edaphon_bench: no child process");
    }
    if (child == 0) {
        close(channel[0]);
        const Figures f = runOnce(config, tree, days, tables);
        const bool written = write(channel[1], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    Figures f;
    const bool read = ::read(channel[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("edaphon_bench: the run failed");
    }
    return f;
}
}  // namespace

namespace {
class Report {
public:
    explicit Report(bool tsv) : tsv_(tsv) {}
    void line(const std::string& name, const std::string& label, double value, int decimals) {
        if (tsv_) {
            std::cout << name << "\t" << value << "\n";
        } else {
            std::cout << std::left << std::setw(40) << label << std::fixed << std::setprecision(decimals) << value
                      << "\n";
            std::cout.unsetf(std::ios::floatfield);
        }
    }
    void text(const std::string& name, const std::string& label, const std::string& value) {
        if (tsv_) {
            std::cout << name << "\t" << value << "\n";
        } else {
            std::cout << std::left << std::setw(40) << label << value << "\n";
        }
    }

private:
    bool tsv_;
};

void reportRun(Report& r, const std::string& prefix, const std::string& label, const Figures& f, bool withSteps) {
    const double days = f.days > 0 ? f.days : 1;
    r.line(prefix + "cpu_per_day_s", label + "CPU per day (s)", f.runCpu / days, 4);
    r.line(prefix + "wall_per_day_s", label + "wall per day (s)", f.runWall / days, 4);
    r.line(prefix + "animal_days", label + "animal-days", f.animalDays, 0);
    r.line(prefix + "ns_per_animal_day", label + "CPU per animal-day (ns)",
           f.animalDays > 0 ? f.runCpu * 1e9 / f.animalDays : 0, 0);
    if (withSteps) {
        r.line(prefix + "steps", label + "movement steps", f.steps, 0);
        r.line(prefix + "ns_per_step", label + "CPU per movement step (ns)", f.steps > 0 ? f.runCpu * 1e9 / f.steps : 0,
               0);
    }
    for (int i = 0; i < f.phases; ++i) {
        std::string key = f.phaseName[i];
        for (char& c : key) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        r.line(prefix + "phase_cpu_s_" + key, label + "phase CPU (s): " + f.phaseName[i], f.phaseCpu[i], 3);
        r.line(prefix + "phase_wall_s_" + key, label + "phase wall (s): " + f.phaseName[i], f.phaseWall[i], 3);
    }
    if (f.phases > 0) {
        r.line(prefix + "paused_walks", label + "movement: walks paused at a slab's reach", f.pausedWalks, 0);
    }
    r.line(prefix + "offspring", label + "offspring", f.offspring, 0);
    r.line(prefix + "us_per_offspring", label + "CPU per offspring (us)",
           f.offspring > 0 ? f.runCpu * 1e6 / f.offspring : 0, 1);
}
}  // namespace

int main(int argc, char** argv) {
    std::string source = "examples/run_params";
    long long daysArgument = -1;
    std::string tables = "on";
    bool tsv = false;
    std::string schedule;
    long long threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--days" && i + 1 < argc) {
            daysArgument = std::atoll(argv[++i]);
        } else if (a == "--tables" && i + 1 < argc) {
            tables = argv[++i];
        } else if (a == "--schedule" && i + 1 < argc) {
            schedule = argv[++i];
        } else if (a == "--threads" && i + 1 < argc) {
            threads = std::atoll(argv[++i]);
        } else if (a == "--tsv") {
            tsv = true;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "usage: edaphon_bench [--days N] [--tables on|off|both] [--schedule sequential|parallel] "
                         "[--threads N] [--tsv] [run_params]\n";
            return 2;
        } else {
            source = a;
        }
    }
    if (tables != "on" && tables != "off" && tables != "both") {
        std::cerr << "edaphon_bench: --tables takes on, off or both\n";
        return 2;
    }
#ifdef EDAPHON_BENCH_REFERENCE
    if (tables != "on") {
        std::cerr << "edaphon_bench: the reference always writes its tables\n";
        return 2;
    }
    const bool withSteps = false;
#else
    const bool withSteps = true;
#endif
    const fs::path config = fs::absolute(source);
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_json(config.string(), tree);
    } catch (const boost::property_tree::json_parser_error& e) {
        std::cerr << "edaphon_bench: " << e.what() << " (give the configuration as the last argument)\n";
        return 2;
    }
    if (!schedule.empty()) {
        tree.put("simulation.schedule", schedule);
    }
    if (threads > 0) {
        tree.put("simulation.threads", threads);
    }
    const unsigned int days = daysArgument >= 0 ? static_cast<unsigned int>(daysArgument)
                                                : tree.get<unsigned int>("simulation.runDays");

    const Figures first = runInChild(config, tree, days, tables != "off");
    Report r(tsv);
    r.text("config", "config", source);
    r.line("days", "days", days, 0);
    r.line("initial_animals", "initial animals", first.initialAnimals, 0);
    r.line("build_cpu_s", "world build CPU (s)", first.buildCpu, 3);
    r.line("build_wall_s", "world build wall (s)", first.buildWall, 3);
    reportRun(r, "", tables == "off" ? "tables off: " : "", first, withSteps);
    r.line("peak_rss_mb", "peak resident memory (MB)", first.peakMemory / 1048576.0, 1);
    r.line("rss_after_build_mb", "resident after build (MB)", first.memoryAfterBuild / 1048576.0, 1);
    r.line("rss_at_end_mb", "resident at the end (MB)", first.memoryAtEnd / 1048576.0, 1);
    r.line("bytes_per_initial_animal", "bytes per animal after build",
           first.initialAnimals > 0 ? (first.memoryAfterBuild - first.memoryBefore) / first.initialAnimals : 0, 0);
    r.line("peak_bytes_per_living_animal", "peak bytes per living animal (max day)",
           first.maxLiving > 0 ? first.peakMemory / first.maxLiving : 0, 0);
    if (tables == "both") {
        const Figures off = runInChild(config, tree, days, false);
        reportRun(r, "off_", "tables off: ", off, withSteps);
        r.line("tables_share", "share of CPU writing the animal tables", first.runCpu > 0 ? 1 - off.runCpu / first.runCpu : 0,
               3);
    }
    return 0;
}
