#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

#include <CLI/CLI.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "app/Export.h"
#include "app/Report.h"
#include "app/RunCommand.h"
#include "app/Sweep.h"
#include "app/Version.h"
#include "app/View.h"
#include "io/TextEscape.h"
#include "numerics/ConfigError.h"
#include "simulation/WorldSizeException.h"

namespace {
int fail(const std::string& message, int status) {
    std::cout << std::flush;
    // Keys and values come from the user: a control character in one is shown, not obeyed.
    std::cerr << escapedText(message) << std::endl;
    return status;
}

// Every error ends here: one message on standard error, a non-zero status.
template <typename Command>
int guarded(Command command) {
    try {
        return command();
    } catch (const ConfigError& e) {
        return fail(e.message(), e.exitStatus());
    } catch (const WorldSizeException& e) {
        return fail(e.getMessage(), 255);
    } catch (const boost::property_tree::json_parser_error& e) {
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

// A count or seed from the command line: decimal digits only, no sign, no
// space, no base prefix, at most `largest`.
unsigned long long unsignedOption(const std::string& option, const std::string& text, unsigned long long largest) {
    const bool digits = !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
    errno = 0;
    const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    if (!digits || errno != 0 || value > largest) {
        throw ConfigError(option, "Error, " + option + " must be a whole number from 0 to " + std::to_string(largest) +
                                      " in decimal digits; you entered \"" + text + "\" ... EXITING");
    }
    return value;
}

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

    CLI::App app{"edaphon: individual-based simulation of a soil food web.\n"
                 "Without a command, runs ./run_params (the same as `edaphon run`)."};
    app.set_version_flag("--version", std::string("edaphon ") + EDAPHON_VERSION + " (commit " + EDAPHON_COMMIT + ")");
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
        ->excludes(sets);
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
    sweepCommandLine->add_option("--jobs", sweep.jobs, "Runs at a time (default: the number of cores)");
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
    sweepCommandLine->add_option("--cpus", slurm.cpus, "Slurm: cores per run (default 1)");
    sweepCommandLine->add_option("--account", slurm.account, "Slurm: account");
    sweepCommandLine->add_option("--max-running", slurm.maxRunning, "Slurm: at most N tasks at a time (%N)");
    sweepCommandLine->add_option("--max-array-size", slurm.maxArraySize,
                                 "Slurm: the cluster's MaxArraySize (default: from scontrol, else 1001)");
    sweepCommandLine->add_option("--sbatch", slurm.extra, "Slurm: one more #SBATCH option, e.g. --qos=short (repeatable)")
        ->allow_extra_args(false);
    CollectOptions collect;
    CLI::App* collectCommandLine = app.add_subcommand("collect", "Gather a sweep's populations into one table");
    collectCommandLine->add_option("DIR", collect.directory, "Sweep output directory")->required();
    collectCommandLine->add_option("--output", collect.output, "Output file (default: standard output)");

    ExportOptions exportOptions;
    CLI::App* exportCommandLine = app.add_subcommand("export", "Write a run's snapshots in a standard format");
    exportCommandLine->add_option("RUN", exportOptions.run, "Output directory of a run")->required();
    exportCommandLine->add_flag("--netcdf", exportOptions.netcdf,
                                "One netCDF-4 file (CF conventions): a variable per kind and species over day, z, y, x");
    exportCommandLine->add_option("--output", exportOptions.output, "Output file (default: RUN/snapshots.nc)");

    ReportOptions report;
    CLI::App* reportCommandLine =
        app.add_subcommand("report", "Write the pages of a run or a sweep to DIR/report/index.html");
    reportCommandLine->add_option("DIR", report.directory, "A run's output directory or a sweep's folder")->required();

    ViewOptions view;
    CLI::App* viewCommandLine =
        app.add_subcommand("view", "Serve the pages of a run or a sweep on 127.0.0.1, following it while it runs");
    viewCommandLine->add_option("DIR", view.directory, "A run's output directory or a sweep's folder")->required();
    viewCommandLine->add_option("--port", view.port, "Port (default 8765; 0: any free port)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 255;
    }
    run.hasSeed = seed->count() > 0;
    run.hasDays = days->count() > 0;
    const bool hasThreads = threads->count() > 0;
    sweep.executable = argv[0];
    try {
        if (run.hasSeed) {
            run.seed = static_cast<unsigned int>(unsignedOption("--seed", seedText, 4294967295u));
        }
        if (run.hasDays) {
            run.days = static_cast<unsigned int>(unsignedOption("--days", daysText, 2147483647u));
        }
        if (hasThreads) {
            run.threads = static_cast<unsigned int>(unsignedOption("--threads", threadsText, 4096u));
            if (run.threads == 0) {
                throw ConfigError("--threads", "Error, --threads must be at least 1 ... EXITING");
            }
        }
    } catch (const ConfigError& e) {
        return fail(e.message(), e.exitStatus());
    }

    if (*checkCommandLine) {
        return guarded([&] { return checkCommand(check); });
    }
    if (*sweepCommandLine) {
        return guarded([&] { return sweepCommand(sweep); });
    }
    if (*collectCommandLine) {
        return guarded([&] { return collectCommand(collect); });
    }
    if (*exportCommandLine) {
        return guarded([&] { return exportCommand(exportOptions); });
    }
    if (*reportCommandLine) {
        return guarded([&] { return reportCommand(report); });
    }
    if (*viewCommandLine) {
        return guarded([&] { return viewCommand(view); });
    }
    return guarded([&] { return runCommand(run); });
}
