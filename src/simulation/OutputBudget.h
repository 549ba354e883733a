#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

// simulation.maxOutputBytes: the most bytes a run's output directory may
// hold, 0 (the key absent) for no limit. A positive whole number in decimal
// digits; raises ConfigError naming the key otherwise.
std::uint64_t readMaxOutputBytes(const boost::property_tree::ptree& tree);

// The bytes of the regular files under `directory` (their sizes, as `du
// --apparent-size` counts them), and the `largest` biggest of them by name
// relative to the directory, biggest first.
struct DirectoryUsage {
    std::uint64_t bytes = 0;
    std::vector<std::pair<std::string, std::uint64_t>> largest;
};
DirectoryUsage directoryUsage(const std::string& directory, std::size_t largest = 3);
