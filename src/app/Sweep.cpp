#include "app/Sweep.h"
#include "app/SweepSteps.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <thread>

#include "io/DirectoryLock.h"
#include "numerics/ConfigError.h"
#include "simulation/ConfigWarnings.h"

namespace {
// At most `shown` run folders by name, then how many more.
std::string someRuns(const std::vector<std::string>& names, std::size_t shown = 5) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i) {
        text += (i ? ", " : "") + names[i];
    }
    if (names.size() > shown) {
        text += " and " + std::to_string(names.size() - shown) + " more";
    }
    return text;
}
// The cores are shared out among the runs (a parallel run keeps as many
// busy as its threads), so fewer may run at once than --jobs asks.
void warnAboutThreads(const std::vector<const SweepRun*>& todo, unsigned int asked, unsigned int cores) {
    const unsigned int most = mostThreads(todo);
    if (most == 1) {
        return;
    }
    if (most > cores) {
        std::cerr << "Warning: runs of " << most << " threads (simulation.threads) on a machine of " << cores
                  << " cores: such a run goes on alone, its threads sharing the cores" << std::endl;
    } else if (asked != 0 && static_cast<unsigned long>(asked) * most > cores) {
        std::cerr << "Note: runs of " << most << " threads (simulation.threads) on " << cores << " cores: at most "
                  << std::max(1u, cores / most) << " of them at a time, not " << asked << " (--jobs)" << std::endl;
    }
}
}  // namespace

int sweepCommand(const SweepOptions& options) {
    // Scripted studies refuse what would only be warned about.
    ConfigWarnings warnings(!options.lenient);
    if (options.slurm) {
        effectiveSlurmSettings(SlurmSettings(), options.slurmSettings);  // refuses a bad option before any folder
    }
    const SweepPlan plan = planSweep(options.design, warnings);
    // What each run folder holds: only the runs this sweep laid out count,
    // and a run going on in another process is left to it.
    std::vector<RunState> states;
    std::vector<const SweepRun*> todo;
    std::map<std::string, std::vector<std::string>> unfinished;  // by how, in the order first met
    std::vector<std::string> order;
    std::vector<std::string> leftAlone, foreign, elsewhere;
    unsigned int complete = 0;
    for (const SweepRun& run : plan.runs) {
        const std::string directory = plan.outputDirectory + "/" + run.directory;
        const RunIdentity identity = identityOf(run);
        const RunFinding finding = inspectRun(directory, &identity);
        states.push_back(finding.state);
        if (finding.state == RunState::Complete) {
            ++complete;
            continue;
        }
        if (finding.state == RunState::Foreign) {
            foreign.push_back(run.directory + " (" + finding.why + ")");
            leftAlone.push_back(run.directory);
            continue;
        }
        if (finding.state == RunState::Running) {
            elsewhere.push_back(run.directory);
            leftAlone.push_back(run.directory);
            continue;
        }
        todo.push_back(&run);
        if (finding.state != RunState::NotStarted) {
            std::string how = describe(finding);
            how = how.substr(0, how.find(" after"));
            if (!unfinished.count(how)) {
                order.push_back(how);
            }
            unfinished[how].push_back(run.directory + " (" + describe(finding) + ")");
        }
    }
    // A line per kind, not per run: a sweep may have thousands.
    if (!foreign.empty()) {
        std::cerr << "Warning: " << foreign.size() << " run folders of " << plan.outputDirectory
                  << " hold runs this sweep did not lay out, left alone: " << someRuns(foreign, 3) << std::endl;
    }
    if (!elsewhere.empty()) {
        std::cerr << "Warning: " << elsewhere.size() << " runs go on in another process, left to it: "
                  << someRuns(elsewhere) << std::endl;
    }
    checkDiskSpace(plan, todo, options.ignoreDiskSpace);
    if (options.slurm) {
        slurmCpusPerTask(plan, todo, options);  // refused before any folder
    }
    // One sweep at a time in a folder: a second one is refused before it writes.
    const DirectoryLock lock(plan.outputDirectory);
    layOut(plan, states);
    std::cout << "Sweep " << plan.designPath << ": " << plan.runs.size() << " runs in " << plan.outputDirectory << ", "
              << complete << " already complete, " << todo.size() << " to run";
    if (!leftAlone.empty()) {
        std::cout << ", " << leftAlone.size() << " left alone";
    }
    std::cout << std::endl;
    for (const std::string& how : order) {
        std::cout << "  " << unfinished[how].size() << " " << how << ": " << someRuns(unfinished[how], 3) << std::endl;
    }
    const std::string executable = selfExecutable(options.executable);
    int status = 0;
    if (options.slurm) {
        status = todo.empty() ? 0 : submitToSlurm(plan, todo, options, executable);
    } else if (!options.dryRun && !todo.empty()) {
        const unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned int jobs = options.jobs == 0 ? cores : options.jobs;
        warnAboutThreads(todo, options.jobs, cores);
        status = runLocally(plan, todo, jobs, cores, executable, !options.lenient);
    }
    if (!leftAlone.empty()) {
        std::cerr << "Error, " << leftAlone.size() << " run folders of the sweep hold runs it did not start or that "
                  << "go on elsewhere (" << someRuns(leftAlone) << "); move a foreign run away, and run the same "
                  << "command again" << std::endl;
        return status != 0 ? status : 1;
    }
    return status;
}
