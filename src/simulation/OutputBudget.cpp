/*
 * Reads the optional output byte limit from run_params and measures how many bytes a directory
 * tree holds, listing its largest files.
 */
#include "simulation/OutputBudget.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <boost/filesystem.hpp>

#include "numerics/ConfigError.h"

namespace fs = boost::filesystem;

// An absent key gives 0, which a present key never yields. Only a childless node of plain decimal
// digits is accepted. 20 digits is the length of the largest 64-bit value, and strtoull's overflow
// error catches larger 20-digit texts such as 99999999999999999999.
std::uint64_t readMaxOutputBytes(const boost::property_tree::ptree& tree) {
    const char* key = "simulation.maxOutputBytes";
    const auto node = tree.get_child_optional(key);
    if (!node) {
        return 0;
    }
    const std::string text = node->data();
    const bool digits = node->empty() && !text.empty() && text.size() <= 20 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    errno = 0;
    const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    if (!digits || errno != 0 || value == 0) {
        throw ConfigError(key, std::string("Error in run_params: \"") + key +
                                   "\" must be a positive whole number of bytes in decimal digits, as 50000000000 "
                                   "for 50 GB; it is \"" + text + "\" ... EXITING");
    }
    return value;
}

// Sums the sizes of regular files under directory. symlink_status keeps symbolic links from being
// followed or counted, and an error from the walk ends it with what was summed so far. The largest
// files come first, with equal sizes ordered by path; largest = 3 with only two files lists both.
DirectoryUsage directoryUsage(const std::string& directory, std::size_t largest) {
    DirectoryUsage usage;
    std::vector<std::pair<std::string, std::uint64_t>> files;
    boost::system::error_code error;
    // Files that vanish while the walk goes on are skipped.
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        boost::system::error_code statError;
        const fs::file_status st = it->symlink_status(statError);
        if (statError || !fs::is_regular_file(st)) {
            continue;
        }
        const std::uintmax_t size = fs::file_size(it->path(), statError);
        if (statError) {
            continue;
        }
        usage.bytes += size;
        files.emplace_back(fs::relative(it->path(), directory, statError).string(), size);
    }
    const std::size_t n = std::min(largest, files.size());
    std::partial_sort(files.begin(), files.begin() + static_cast<long>(n), files.end(),
                      [](const auto& a, const auto& b) { return a.second > b.second || (a.second == b.second && a.first < b.first); });
    usage.largest.assign(files.begin(), files.begin() + static_cast<long>(n));
    return usage;
}
