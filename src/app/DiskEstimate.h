#pragma once

#include <cstdint>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "simulation/ConfigCheck.h"

// The bytes a run will write, by kind, from the grid, the number of days,
// the initial populations and which outputs are on. The populations are
// taken to stay at their initial sizes: a growing population writes more.
struct DiskEstimate {
    std::uint64_t animalTables = 0;
    std::uint64_t snapshots = 0;
    std::uint64_t logs = 0;  // the trait and genetics logs of the initial animals
    std::uint64_t summaries = 0;
    std::uint64_t checkpoint = 0;
    std::uint64_t other = 0;  // the configuration copy, manifest, matrices, standard output
    // The part that grows with the number of animals: their tables, the
    // trait log (a line per animal born) and their share of the checkpoint.
    std::uint64_t growing = 0;

    std::uint64_t total() const { return animalTables + snapshots + logs + summaries + checkpoint + other; }
};

DiskEstimate estimateDiskUse(const boost::property_tree::ptree& tree, const ConfigSummary& summary,
                             ConfigWarnings& warnings);
// "12.3 MiB", "1.5 GiB".
std::string sizeText(std::uint64_t bytes);
// The estimate in one line, the total first and the largest kinds after it.
std::string describeDiskUse(const DiskEstimate& estimate);
// What the estimate cannot know, in one sentence: how much of it grows with
// the animals, and why that growth has no bound the configuration gives.
std::string describeDiskGrowth(const DiskEstimate& estimate);
