/*
 * Merges a sweep's per-run population tables into one table keyed by the sweep's design.
 * design.csv in the sweep directory gives a header and one row per run whose first field is the
 * run's index; each run's populations.csv rows, header dropped, are prefixed with that design row.
 * Complete runs must have their table; other runs are inspected, grouped by state and by whether
 * their partial table was taken, and counted in a summary with warnings. The table goes to
 * standard output or, written atomically, to the output file.
 */
#include "app/Sweep.h"
#include "app/SweepSteps.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include <boost/filesystem.hpp>

#include "io/CheckedFile.h"
#include "numerics/ConfigError.h"

namespace fs = boost::filesystem;

namespace {
// Splits on newlines; a trailing newline adds no empty last element, and empty text gives an empty
// vector.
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
    // Without even a header row there is nothing to key the table by, so this ends with status 1.
    if (design.empty()) {
        throw ConfigError(designCsv, "Error, " + designCsv + " is empty", 1);
    }
    std::ostringstream table;
    // Each output row is the whole design row followed by one populations.csv row, so the header
    // is the design header plus the population columns.
    table << design[0] << ",day,species,stage,count\n";
    // The runs that are not complete, by what they are and whether their days
    // so far are in the table, in a fixed order.
    struct Reason {
        RunState state;
        bool included;
        std::vector<std::string> runs;
    };
    std::vector<Reason> reasons;
    // Groups incomplete runs by the pair of state and inclusion with a linear search; a pair not
    // seen yet starts a new group.
    auto note = [&](RunState state, bool included, const std::string& run) {
        for (Reason& r : reasons) {
            if (r.state == state && r.included == included) {
                r.runs.push_back(run);
                return;
            }
        }
        reasons.push_back({state, included, {run}});
    };
    unsigned int complete = 0;
    // Row 0 is the header. For a row such as "7,0.3,…", the index is 7; a first field that is not
    // a number makes std::stoul throw.
    for (std::size_t i = 1; i < design.size(); ++i) {
        const std::string& row = design[i];
        const unsigned int index = static_cast<unsigned int>(std::stoul(row.substr(0, row.find(','))));
        const std::string directory = options.directory + "/" + runDirectoryName(index);
        const RunFinding finding = inspectRun(directory, nullptr);
        const std::string populations = directory + "/populations.csv";
        if (finding.state == RunState::Complete) {
            ++complete;
            if (!fs::exists(populations)) {
                throw ConfigError(populations, "Error, " + populations + " is missing", 1);
            }
        } else {
            // Another run's outputs are not this sweep's.
            const bool included = finding.state != RunState::Foreign && fs::exists(populations);
            note(finding.state, included, runDirectoryName(index) + " (" + describe(finding) + ")");
            if (options.verbose) {
                std::cerr << "Warning: run " << index << " (" << directory << ") is " << describe(finding)
                          << (included ? "; its days so far are included" : "; left out") << std::endl;
            }
            if (!included) {
                continue;
            }
        }
        const std::vector<std::string> rows = lines(readWholeFile(populations));
        for (std::size_t k = 1; k < rows.size(); ++k) {
            table << row << ',' << rows[k] << '\n';
        }
    }
    // Groups are listed in the order of RunState's values, and within one state the included group
    // comes before the left-out one.
    std::sort(reasons.begin(), reasons.end(), [](const Reason& a, const Reason& b) {
        return a.state != b.state ? a.state < b.state : a.included > b.included;
    });
    const std::size_t runs = design.size() - 1;
    std::string summary = "Collected " + std::to_string(runs) + " runs of " + options.directory + ": " +
                          std::to_string(complete) + " complete";
    for (const Reason& r : reasons) {
        RunFinding kind;
        kind.state = r.state;
        std::string how = describe(kind);
        // Only the first word of describe's text is kept; the states not started and foreign get
        // their own words instead.
        how = how.substr(0, how.find_first_of(" ("));
        if (r.state == RunState::NotStarted) {
            how = "not started";
        } else if (r.state == RunState::Foreign) {
            how = "another run's";
        }
        const std::string fate = r.included ? "days so far included" : "left out";
        summary += ", " + std::to_string(r.runs.size()) + " " + how + " (" + fate + ")";
        // With verbose each run was already warned about above, so only the grouped warning is
        // skipped then.
        if (!options.verbose) {
            std::string some;
            // Names at most three runs: five runs give "a, b, c and 2 more".
            for (std::size_t k = 0; k < r.runs.size() && k < 3; ++k) {
                some += (k ? ", " : "") + r.runs[k];
            }
            if (r.runs.size() > 3) {
                some += " and " + std::to_string(r.runs.size() - 3) + " more";
            }
            std::cerr << "Warning: " << r.runs.size() << " " << how << ", " << fate << ": " << some << std::endl;
        }
    }
    // With no output file the table takes standard output, so the summary goes to standard error
    // to keep the table unmixed.
    if (options.output.empty()) {
        std::cout << table.str() << std::flush;
        std::cerr << summary << std::endl;
    } else {
        writeFileAtomically(options.output, table.str());
        std::cout << summary << "; the table is " << options.output << std::endl;
    }
    return 0;
}
