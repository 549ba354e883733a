#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/OutputFiles.h"

// The files every run writes beside the historical ones, checked against
// the historical ones rather than against stored bytes: run.json holds a
// time and a version, the tidy tables restate the extended summary.

inline std::vector<std::vector<std::string>> splitRows(const std::string& text, char separator) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, separator)) {
            fields.push_back(cell);
        }
        rows.push_back(fields);
    }
    return rows;
}

// populations.csv and fungi.csv say what the extended summary says, one
// value a row. Species names must not hold commas or tabs here.
inline void expectTidyTablesMatchTheSummary(const std::map<std::string, std::string>& files) {
    static const char* const stages[] = {"UNBORN", "ACTIVE", "STARVED", "PREDATED", "REPRODUCING", "BACKGROUND",
                                         "SENESCED"};
    const auto summary = splitRows(files.at("low_T_extendedDailySummary_w_preds.txt"), '\t');
    const auto populations = splitRows(files.at("populations.csv"), ',');
    const auto fungi = splitRows(files.at("fungi.csv"), ',');
    ASSERT_FALSE(summary.empty());
    ASSERT_FALSE(populations.empty());
    ASSERT_FALSE(fungi.empty());
    EXPECT_EQ(populations[0], (std::vector<std::string>{"day", "species", "stage", "count"}));
    EXPECT_EQ(fungi[0], (std::vector<std::string>{"day", "species", "biomass"}));
    std::vector<std::vector<std::string>> expectedPopulations, expectedFungi;
    const std::vector<std::string>& header = summary[0];
    for (std::size_t r = 1; r < summary.size(); ++r) {
        const std::vector<std::string>& row = summary[r];
        ASSERT_EQ(row.size(), header.size());
        for (std::size_t c = 1; c < header.size(); ++c) {
            const std::string& column = header[c];
            const std::size_t underscore = column.rfind('_');
            const std::string species = column.substr(0, underscore);
            const std::string suffix = column.substr(underscore + 1);
            if (suffix == "biomass") {
                expectedFungi.push_back({row[0], species, row[c]});
            } else {
                expectedPopulations.push_back({row[0], species, stages[std::stoi(suffix)], row[c]});
            }
        }
    }
    ASSERT_EQ(populations.size() - 1, expectedPopulations.size());
    for (std::size_t i = 0; i < expectedPopulations.size(); ++i) {
        EXPECT_EQ(populations[i + 1], expectedPopulations[i]) << "populations.csv row " << i + 1;
    }
    ASSERT_EQ(fungi.size() - 1, expectedFungi.size());
    for (std::size_t i = 0; i < expectedFungi.size(); ++i) {
        const std::vector<std::string>& got = fungi[i + 1];
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], expectedFungi[i][0]);
        EXPECT_EQ(got[1], expectedFungi[i][1]);
        // The summary rounds to 6 digits, the tidy table keeps them all.
        std::ostringstream rounded;
        rounded << std::stod(got[2]);
        EXPECT_EQ(rounded.str(), expectedFungi[i][2]) << "fungi.csv row " << i + 1;
    }
}

// run.json of a complete run lists exactly the files of the directory.
inline void expectCompleteManifest(const std::map<std::string, std::string>& files, unsigned int days) {
    ASSERT_TRUE(files.count("run.json"));
    const nlohmann::json m = nlohmann::json::parse(files.at("run.json"));
    EXPECT_EQ(m.at("status"), "complete");
    EXPECT_EQ(m.at("daysRequested"), days);
    EXPECT_EQ(m.at("daysCompleted"), days);
    EXPECT_TRUE(m.at("finished").is_string());
    std::vector<std::string> listed = m.at("files").get<std::vector<std::string>>();
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> present;
    for (const auto& entry : files) {
        if (entry.first != "run.json") {
            present.push_back(entry.first);
        }
    }
    EXPECT_EQ(listed, present);
}
