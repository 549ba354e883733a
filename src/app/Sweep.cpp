#include "app/Sweep.h"
#include "app/SweepSteps.h"

#include <algorithm>
#include <iostream>
#include <thread>

#include "io/DirectoryLock.h"
#include "simulation/ConfigWarnings.h"

int sweepCommand(const SweepOptions& options) {
    // Scripted studies refuse what would only be warned about.
    ConfigWarnings warnings(!options.lenient);
    if (options.slurm) {
        effectiveSlurmSettings(SlurmSettings(), options.slurmSettings);  // refuses a bad option before any folder
    }
    const SweepPlan plan = planSweep(options.design, warnings);
    std::vector<const SweepRun*> todo;
    for (const SweepRun& run : plan.runs) {
        if (!runComplete(plan.outputDirectory + "/" + run.directory)) {
            todo.push_back(&run);
        }
    }
    checkDiskSpace(plan, todo, options.ignoreDiskSpace);
    // One sweep at a time in a folder: a second one is refused before it writes.
    const DirectoryLock lock(plan.outputDirectory);
    layOut(plan);
    std::cout << "Sweep " << plan.designPath << ": " << plan.runs.size() << " runs in " << plan.outputDirectory << ", "
              << plan.runs.size() - todo.size() << " already complete, " << todo.size() << " to run" << std::endl;
    const std::string executable = selfExecutable(options.executable);
    if (options.slurm) {
        return todo.empty() ? 0 : submitToSlurm(plan, todo, options, executable);
    }
    if (options.dryRun || todo.empty()) {
        return 0;
    }
    unsigned int jobs = options.jobs;
    if (jobs == 0) {
        jobs = std::max(1u, std::thread::hardware_concurrency());
    }
    return runLocally(plan, todo, jobs, executable, !options.lenient);
}
