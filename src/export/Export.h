#pragma once

#include <string>

struct ExportOptions {
    std::string run;     // a run's output directory (holding run_params and Snapshots)
    std::string output;  // default: <run>/snapshots.nc
    bool netcdf = false;
    bool force = false;  // replace an existing regular file at `output`
};

// Writes every snapshot of a run into one netCDF-4 file following the CF
// conventions: one variable per kind and species over (day, z, y, x).
// Raises ConfigError naming the file that cannot be read or written.
int exportCommand(const ExportOptions& options);
