/*
 * Reads the edaphon command line and hands it to one command, each run under guarded. Without
 * arguments it runs ./run_params with default options. A first argument that names a helper
 * command hands over to another program before CLI11 sees anything. Otherwise CLI11 fills
 * RunOptions, CheckOptions, SweepOptions, CollectOptions or the two sweep-task values from at most
 * one subcommand. Options that replace numeric configuration keys are taken as text and checked
 * afterwards by unsignedOption, and counts given as 0 are refused; only then does the chosen
 * command run, with run taken when no subcommand was given.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <CLI/CLI.hpp>

#include "app/CommandLine.h"
#include "app/Deadline.h"
#include "app/Helpers.h"
#include "app/RunCommand.h"
#include "app/Sweep.h"
#include "app/Version.h"
#include "numerics/ConfigError.h"

namespace {
// A count or seed from the command line: decimal digits only, no sign, no
// space, no base prefix, at most `largest`.
unsigned long long unsignedOption(const std::string& option, const std::string& text, unsigned long long largest) {
    // More than 20 digits always exceeds the largest unsigned long long, which has 20. The digit
    // test keeps out the leading space and sign that strtoull would otherwise accept, so "-1"
    // cannot wrap to a huge value. An empty text is refused too.
    const bool digits = !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
    // strtoull sets errno only on overflow and never clears it, so a stale value is cleared first;
    // a 20-digit number above the type's range then reads back with ERANGE.
    errno = 0;
    const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    // Example: --seed 4294967296 is all digits and fits the type, but it is above the largest
    // value, 4294967295, given for seeds, so it is refused with the option's name.
    if (!digits || errno != 0 || value > largest) {
        throw ConfigError(option, "Error, " + option + " must be a whole number from 0 to " + std::to_string(largest) +
                                      " in decimal digits; you entered \"" + text + "\" ... EXITING");
    }
    return value;
}

// Commands carried out by separate programs, each name with its --help line: used both to dispatch
// before parsing and to list them in the help.
const std::pair<const char*, const char*> kHelperCommands[] = {
    {"export", "Write a run's snapshots in a standard format"},
    {"report", "Write the pages of a run or a sweep to DIR/report/index.html"},
    {"view", "Serve the pages of a run or a sweep on 127.0.0.1, following it while it runs"},
};
const auto& helperCommands() { return kHelperCommands; }

// Shared by run and check. allow_extra_args(false) makes each --set take a single KEY=VALUE, so a
// positional CONFIG that follows is not taken as a second value.
CLI::Option* addSetOption(CLI::App& command, std::vector<std::string>& sets) {
    return command.add_option("--set", sets,
                       "Change one key of the configuration, KEY=VALUE; the key by its dotted path with array "
                       "indices, e.g. world.life.animals[1].ecosystemSize=40 (repeatable)")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
}
}  // namespace

int main(int argc, char** argv) {
    // Without arguments: one run of ./run_params, as always.
    if (argc <= 1) {
        return guarded([] { return runCommand(RunOptions()); });
    }
    // Only argv[1] is compared, and before CLI11 parses, so the helper gets the arguments as
    // given: export goes to edaphon-export, report and view go to edaphon-web.
    for (const auto& [name, text] : helperCommands()) {
        if (std::strcmp(name, argv[1]) == 0) {
            const char* program = std::strcmp(name, "export") == 0 ? "edaphon-export" : "edaphon-web";
            return guarded([&]() -> int { execHelper(program, argc, argv); });
        }
    }

    CLI::App app{"edaphon: individual-based simulation of a soil food web.\n"
                 "Without a command, runs ./run_params (the same as `edaphon run`)."};
    app.set_version_flag("--version", std::string("edaphon ") + EDAPHON_VERSION + " (commit " + EDAPHON_COMMIT + ")");
    // At most one subcommand; when none is given, the end of main runs the run command with
    // default RunOptions.
    app.require_subcommand(0, 1);

    RunOptions run;
    CLI::App* runCommandLine = app.add_subcommand("run", "Run one simulation");
    CLI::Option* config = runCommandLine->add_option("CONFIG", run.config, "Configuration file (default: ./run_params)");
    CLI::Option* output =
        runCommandLine->add_option("--output", run.output, "Output directory (replaces simulation.outputDirectory)");
    // Read as text and checked as the keys they replace are: plain decimal digits.
    std::string seedText;
    std::string daysText;
    CLI::Option* seed = runCommandLine->add_option("--seed", seedText, "Random seed (replaces simulation.randomSeed)");
    CLI::Option* days = runCommandLine->add_option("--days", daysText, "Number of days (replaces simulation.runDays)");
    CLI::Option* sets = addSetOption(*runCommandLine, run.sets);
    std::string maxOutputText;
    CLI::Option* maxOutput = runCommandLine->add_option(
        "--max-output-bytes", maxOutputText,
        "Fail the run when its output directory holds more than N bytes after a day (replaces "
        "simulation.maxOutputBytes)")
        ->type_name("N");
    std::string threadsText;
    CLI::Option* threads = runCommandLine->add_option(
        "--threads", threadsText,
        "Threads of the parallel schedule (replaces simulation.threads; the results do not depend on it)");
    // A resumed run is the run its directory holds: only its length may change.
    runCommandLine
        ->add_option("--resume", run.resume,
                     "Continue the run in this output directory from its checkpoint, with its run_params copy")
        ->excludes(config)
        ->excludes(output)
        ->excludes(seed)
        ->excludes(sets)
        ->excludes(maxOutput);
    // --deadline is kept as text here; the only check below is that it is not empty.
    CLI::Option* deadline = runCommandLine->add_option("--deadline", run.deadline,
                               "Stop at the last day boundary that leaves room before TIME, with a checkpoint "
                               "(exit status 75): an ISO 8601 time with its zone, as 2026-12-17T15:00:00Z, or "
                               "@SECONDS since the epoch; inside a Slurm job its end time by default")
        ->type_name("TIME");
    runCommandLine->add_flag("--quiet", run.quiet, "Nothing on standard output");
    runCommandLine->add_flag("--strict", run.strict, "Treat every configuration warning as an error");
    runCommandLine->add_flag("--progress", run.progress,
                             "Progress on standard error even when it is not a terminal");
    runCommandLine->add_flag("--view", run.view, "Serve the run's pages on 127.0.0.1 while it runs");
    runCommandLine->add_option("--view-port", run.viewPort, "Port of --view (default 8765; 0: any free port)");

    CheckOptions check;
    CLI::App* checkCommandLine = app.add_subcommand("check", "Check a configuration and show what it would run");
    checkCommandLine->add_option("CONFIG", check.config, "Configuration file")->required();
    addSetOption(*checkCommandLine, check.sets);
    checkCommandLine->add_flag("--strict", check.strict, "Treat every configuration warning as an error");

    SweepOptions sweep;
    CLI::App* sweepCommandLine = app.add_subcommand(
        "sweep", "Run a design: every combination of its values, or a Latin hypercube or Sobol sample of its ranges");
    sweepCommandLine->add_option("DESIGN", sweep.design, "Design file (JSON)")->required();
    // The Option pointers of --jobs, --cpus, --max-running and --max-array-size are kept for the
    // check after parsing that refuses 0.
    CLI::Option* jobs = sweepCommandLine->add_option("--jobs", sweep.jobs, "Runs at a time (default: the number of cores)");
    sweepCommandLine->add_flag("--slurm", sweep.slurm, "Write a Slurm array script and submit it with sbatch");
    sweepCommandLine->add_flag("--dry-run", sweep.dryRun, "Write the run directories and the script, run nothing");
    sweepCommandLine->add_flag("--lenient", sweep.lenient,
                               "Let values that only warn through (by default a sweep refuses them)");
    sweepCommandLine->add_flag("--ignore-disk-space", sweep.ignoreDiskSpace,
                               "Run even when the expected outputs exceed the free disk space");
    SlurmSettings& slurm = sweep.slurmSettings;
    sweepCommandLine->add_option("--partition", slurm.partition, "Slurm: partition");
    sweepCommandLine->add_option("--time", slurm.time, "Slurm: time limit per run (default 01:00:00)");
    sweepCommandLine->add_option("--mem", slurm.memory, "Slurm: memory per run (default 2G)");
    CLI::Option* cpus = sweepCommandLine->add_option("--cpus", slurm.cpus, "Slurm: cores per run (default: the runs' simulation.threads, else 1)");
    sweepCommandLine->add_option("--account", slurm.account, "Slurm: account");
    CLI::Option* maxRunning = sweepCommandLine->add_option(
        "--max-running", slurm.maxRunning, "Slurm: at most N tasks of the sweep at a time, over all its arrays");
    CLI::Option* maxArraySize = sweepCommandLine->add_option(
        "--max-array-size", slurm.maxArraySize, "Slurm: the cluster's MaxArraySize (default: from scontrol, else 1001)");
    sweepCommandLine->add_option("--signal-margin", slurm.signalMargin,
                                 "Slurm: SIGTERM this many seconds before the time limit (default 120; 0: at the limit)")
        ->check(CLI::Range(0, 86400));
    sweepCommandLine->add_option("--sbatch", slurm.extra, "Slurm: one more #SBATCH option, e.g. --qos=short (repeatable)")
        ->allow_extra_args(false);
    // What an array task of a sweep runs (see sweepTaskCommand); not for users.
    std::string taskDirectory;
    bool taskStrict = false;
    CLI::App* taskCommandLine = app.add_subcommand("sweep-task", "One run of a sweep, as its Slurm array task starts it");
    // An empty group hides sweep-task from --help.
    taskCommandLine->group("");
    taskCommandLine->add_option("RUN", taskDirectory, "The run's folder in the sweep folder")->required();
    taskCommandLine->add_flag("--strict", taskStrict, "Treat every configuration warning as an error");

    CollectOptions collect;
    CLI::App* collectCommandLine = app.add_subcommand("collect", "Gather a sweep's populations into one table");
    collectCommandLine->add_option("DIR", collect.directory, "Sweep output directory")->required();
    collectCommandLine->add_option("--output", collect.output, "Output file (default: standard output)");
    collectCommandLine->add_flag("--verbose", collect.verbose, "One line per run that is not complete, not a few per reason");

    // Run by their own programs (see app/Helpers.h); listed here for --help.
    for (const auto& [name, text] : helperCommands()) {
        // prefix_command and allow_extras leave every later argument unparsed; a helper's name
        // given as argv[1] has already been dispatched above.
        app.add_subcommand(name, text)->allow_extras()->prefix_command();
    }

    // A value here means parsing decided the outcome itself (help, version or an error), and the
    // program ends with that status.
    if (const std::optional<int> status = parseCommandLine(app, argc, argv)) {
        return *status;
    }
    // 0 is no count of runs or cores: refused rather than read as "the default".
    for (CLI::Option* option : {jobs, cpus, maxRunning, maxArraySize}) {
        // Only options that were given are checked, since an absent one keeps its default.
        // Example: --jobs 0 ends with status 255 instead of running anything.
        if (option->count() > 0 && option->as<unsigned int>() == 0) {
            return fail("Error, " + option->get_name() + " must be at least 1; it is 0", 255);
        }
    }
    // Presence is taken from the count, because 0 is a valid seed and day count and so cannot mark
    // an absent value.
    run.hasSeed = seed->count() > 0;
    run.hasDays = days->count() > 0;
    const bool hasThreads = threads->count() > 0;
    // argv[0] is what the sweep falls back on to start each run as a child.
    sweep.executable = argv[0];
    try {
        if (run.hasSeed) {
            // 4294967295 is the largest unsigned 32-bit value, so the seed fits in a 32-bit
            // unsigned int.
            run.seed = static_cast<unsigned int>(unsignedOption("--seed", seedText, 4294967295u));
        }
        if (run.hasDays) {
            // Days are capped at 2147483647, the largest signed 32-bit value.
            run.days = static_cast<unsigned int>(unsignedOption("--days", daysText, 2147483647u));
        }
        portOption("--view-port", run.viewPort);
        // --deadline was given but holds no time. parseDeadline on an empty text throws the
        // ConfigError that is caught below.
        if (deadline->count() > 0 && run.deadline.empty()) {
            parseDeadline(run.deadline, 0);  // refuses it
        }
        if (maxOutput->count() > 0) {
            // The whole unsigned long long range is accepted except 0. The text itself, not the
            // number, is passed on.
            if (unsignedOption("--max-output-bytes", maxOutputText, 18446744073709551615ull) == 0) {
                throw ConfigError("--max-output-bytes", "Error, --max-output-bytes must be a positive number of bytes; "
                                                        "you entered \"" + maxOutputText + "\" ... EXITING");
            }
            run.maxOutputBytes = maxOutputText;
        }
        if (hasThreads) {
            // Up to 4096 threads; 0 is caught separately so that its message asks for at least 1.
            run.threads = static_cast<unsigned int>(unsignedOption("--threads", threadsText, 4096u));
            if (run.threads == 0) {
                throw ConfigError("--threads", "Error, --threads must be at least 1 ... EXITING");
            }
        }
    } catch (const ConfigError& e) {
        // Errors in these options end the program here, with their own message and status, before
        // any command starts.
        return fail(e.message(), e.exitStatus());
    }

    // Only the subcommand that was parsed tests true. When none of these was parsed, run is taken,
    // both for the run subcommand and for no subcommand at all.
    if (*checkCommandLine) {
        return guarded([&] { return checkCommand(check); });
    }
    if (*sweepCommandLine) {
        return guarded([&] { return sweepCommand(sweep); });
    }
    if (*taskCommandLine) {
        return guarded([&] { return sweepTaskCommand(taskDirectory, taskStrict, argv[0]); });
    }
    if (*collectCommandLine) {
        return guarded([&] { return collectCommand(collect); });
    }
    return guarded([&] { return runCommand(run); });
}
