// edaphon-export: `edaphon export`, in a program of its own so that only it
// loads the netCDF library.
#include <CLI/CLI.hpp>

#include "app/CommandLine.h"
#include "export/Export.h"

int main(int argc, char** argv) {
    CLI::App app{"edaphon: individual-based simulation of a soil food web."};
    app.name("edaphon");
    // Exactly one subcommand is required, and export is the only one added, so every use of the
    // program must name it.
    app.require_subcommand(1, 1);
    ExportOptions exportOptions;
    CLI::App* exportCommandLine = app.add_subcommand("export", "Write a run's snapshots in a standard format");
    exportCommandLine->add_option("RUN", exportOptions.run, "Output directory of a run")->required();
    exportCommandLine->add_flag("--netcdf", exportOptions.netcdf,
                                "One netCDF-4 file (CF conventions): a variable per kind and species over day, z, y, x");
    exportCommandLine->add_option("--output", exportOptions.output, "Output file (default: RUN/snapshots.nc)");
    exportCommandLine->add_flag("--force", exportOptions.force, "Replace the output file when it exists (a regular file only)");
    // When parsing yields a status, the program ends with that status and no export is attempted.
    if (const std::optional<int> status = parseCommandLine(app, argc, argv)) {
        return *status;
    }
    // The export runs inside guarded, and the value guarded returns becomes the program's exit
    // status.
    return guarded([&] { return exportCommand(exportOptions); });
}
