#include "app/Sweep.h"
#include "app/SweepSteps.h"

#include <iostream>
#include <sstream>

#include <boost/filesystem.hpp>

#include "io/CheckedFile.h"
#include "numerics/ConfigError.h"

namespace fs = boost::filesystem;

namespace {
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        result.push_back(line);
    }
    return result;
}
}  // namespace

int collectCommand(const CollectOptions& options) {
    const std::string designCsv = options.directory + "/design.csv";
    const std::vector<std::string> design = lines(readWholeFile(designCsv));
    if (design.empty()) {
        throw ConfigError(designCsv, "Error, " + designCsv + " is empty", 1);
    }
    std::ostringstream table;
    table << design[0] << ",day,species,stage,count\n";
    unsigned int missing = 0;
    for (std::size_t i = 1; i < design.size(); ++i) {
        const std::string& row = design[i];
        const unsigned int index = static_cast<unsigned int>(std::stoul(row.substr(0, row.find(','))));
        const std::string directory = options.directory + "/" + runDirectoryName(index);
        if (!runComplete(directory)) {
            ++missing;
            std::cerr << "Warning: run " << index << " (" << directory << ") is not complete";
        }
        const std::string populations = directory + "/populations.csv";
        if (!fs::exists(populations)) {
            if (runComplete(directory)) {
                throw ConfigError(populations, "Error, " + populations + " is missing", 1);
            }
            std::cerr << "; left out" << std::endl;
            continue;
        }
        if (!runComplete(directory)) {
            std::cerr << "; its days so far are included" << std::endl;
        }
        const std::vector<std::string> rows = lines(readWholeFile(populations));
        for (std::size_t k = 1; k < rows.size(); ++k) {
            table << row << ',' << rows[k] << '\n';
        }
    }
    if (options.output.empty()) {
        std::cout << table.str() << std::flush;
    } else {
        writeFileAtomically(options.output, table.str());
    }
    return 0;
}
