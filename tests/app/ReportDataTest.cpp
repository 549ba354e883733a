/*
 * Tests the data preparation behind a report: thinning long daily series to a bounded number of
 * points, summary metrics of a series, pooling a 3D volume into coarser blocks, base64 text of
 * floats, and reading the populations, fungi and per-day animal tables a run writes. Local helpers
 * build day indices and locate extremes, so a thinned series can be compared with the full one.
 * File-reading tests first write their input into a TempDir, then parse it and check both the data
 * read and the ConfigError raised on a damaged line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include "numerics/ConfigError.h"
#include "report/ReportData.h"
#include "support/TempDir.h"

namespace {

// The first day of the largest and of the smallest value.
std::pair<int, int> peakAndTroughDays(const std::vector<int>& days, const std::vector<double>& values) {
    // max_element and min_element return the first of equal elements, so ties resolve to the
    // earliest day; both need a non-empty values vector.
    const auto high = std::max_element(values.begin(), values.end());
    const auto low = std::min_element(values.begin(), values.end());
    // The iterator distance is the position in values, which picks the matching day; days and
    // values must be the same length.
    return {days[static_cast<std::size_t>(high - values.begin())], days[static_cast<std::size_t>(low - values.begin())]};
}

// Days 0 to n-1, the day numbers of an unthinned series.
std::vector<int> allDays(std::size_t n) {
    std::vector<int> days(n);
    for (std::size_t i = 0; i < n; ++i) {
        days[i] = static_cast<int>(i);
    }
    return days;
}

}  // namespace

TEST(ReportData, ThinnedSeriesKeepTheirExtremesAndTheDayOfThePeak) {
    struct Case {
        std::string name;
        std::size_t length;
        std::function<double(std::size_t)> value;
    } cases[] = {
        {"one spike deep inside", 10000, [](std::size_t d) { return d == 7777 ? 500.0 : 10.0; }},
        {"spike on day 1", 5000, [](std::size_t d) { return d == 1 ? 9.0 : 1.0; }},
        {"trough the day before the last", 4000, [](std::size_t d) { return d == 3998 ? -3.0 : 2.0; }},
        {"the peak reached twice: the first day counts", 3000,
         [](std::size_t d) { return d == 1200 || d == 2500 ? 80.0 : static_cast<double>(d % 7); }},
        {"oscillation", 20000, [](std::size_t d) { return std::sin(static_cast<double>(d) / 37.0) * (1.0 + d / 1000.0); }},
        {"population boom and crash", 7300,
         [](std::size_t d) { return d < 3000 ? static_cast<double>(d * d) : d < 3100 ? 1e7 - d : 0.0; }},
        {"constant", 2500, [](std::size_t) { return 4.0; }},
    };
    // In the twice-reached peak case, days 1200 and 2500 both hold 80 while every other day stays
    // below 7, so the kept peak day must be 1200. In constant, every day ties and both extremes
    // fall on day 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> values(c.length);
        for (std::size_t d = 0; d < c.length; ++d) {
            values[d] = c.value(d);
        }
        // Thinning to at most 1000 points must keep day 0 and the last day, keep the days strictly
        // increasing, copy values unchanged and keep the first day of both the peak and the
        // trough.
        const ThinSeries thin = thinSeries(values, 1000);
        ASSERT_EQ(thin.days.size(), thin.values.size());
        EXPECT_LE(thin.days.size(), 1000u);
        EXPECT_EQ(thin.days.front(), 0);
        EXPECT_EQ(thin.days.back(), static_cast<int>(c.length - 1));
        EXPECT_TRUE(std::is_sorted(thin.days.begin(), thin.days.end()) &&
                    std::adjacent_find(thin.days.begin(), thin.days.end()) == thin.days.end());
        for (std::size_t i = 0; i < thin.days.size(); ++i) {
            // ASSERT stops at the first mismatch, so a misaligned series reports one day instead
            // of a thousand.
            ASSERT_EQ(thin.values[i], values[static_cast<std::size_t>(thin.days[i])]) << "day " << thin.days[i];
        }
        EXPECT_EQ(peakAndTroughDays(thin.days, thin.values), peakAndTroughDays(allDays(c.length), values));
    }
}

TEST(ReportData, SeriesThatFitAreKeptWhole) {
    // Series up to the limit, including an empty one, come back unchanged with consecutive days.
    for (std::size_t n : {0u, 1u, 2u, 120u, 1000u}) {
        std::vector<double> values(n);
        for (std::size_t d = 0; d < n; ++d) {
            // Multiplying by 7919 modulo 13 gives varied values from 0 to 12, so a reordered or
            // dropped day would show.
            values[d] = static_cast<double>((d * 7919) % 13);
        }
        const ThinSeries thin = thinSeries(values, 1000);
        EXPECT_EQ(thin.values, values) << n << " days";
        EXPECT_EQ(thin.days, allDays(n)) << n << " days";
    }
}

TEST(ReportData, ResponseMetricsOfADailySeries) {
    struct Case {
        std::string name;
        std::vector<double> values;
        std::size_t window;
        ResponseMetrics expected;
    } cases[] = {
        {"dies out on day 3", {4, 6, 2, 0, 0}, 2, {0, 0, 6, 1, 3}},
        {"never dies out", {1, 3, 3, 2}, 3, {2, 8.0 / 3, 3, 1, -1}},
        {"empty from the start", {0, 0, 0}, 10, {0, 0, 0, 0, 0}},
        {"gone for a while, then back", {5, 0, 0, 1}, 1, {1, 1, 5, 0, -1}},
        {"window longer than the run", {2, 4}, 10, {4, 3, 4, 1, -1}},
    };
    // Expected metrics are in the order final, window mean, peak, peak day, extinction day. For
    // {1, 3, 3, 2} with window 3 the mean is (3 + 3 + 2) / 3 = 8/3, the peak 3 comes first on day
    // 1, and no extinction gives -1. For {4, 6, 2, 0, 0} extinction is day 3, the first of the
    // zeros that last to the end. In {5, 0, 0, 1} the return on day 3 cancels extinction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResponseMetrics m = responseMetrics(c.values, c.window);
        EXPECT_DOUBLE_EQ(m.final, c.expected.final);
        EXPECT_DOUBLE_EQ(m.windowMean, c.expected.windowMean);
        EXPECT_DOUBLE_EQ(m.peak, c.expected.peak);
        EXPECT_EQ(m.peakDay, c.expected.peakDay);
        EXPECT_EQ(m.extinctionDay, c.expected.extinctionDay);
    }
}

TEST(ReportData, PoolingAveragesBlocksOfCellsIncludingPartialOnesAtTheEdges) {
    // 5 x 3 x 2 cells, value = 100 z + 10 y + x.
    Volume v;
    // Values are pushed with x fastest, then y, then z, the order the indices checked below
    // assume.
    v.grid = {5, 3, 2};
    for (int z = 0; z < 2; ++z) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                v.values.push_back(static_cast<float>(100 * z + 10 * y + x));
            }
        }
    }
    // 30 cells within a limit of 30 need no pooling.
    EXPECT_EQ(poolVolume(v, 30).values, v.values);  // fits: unchanged
    EXPECT_EQ(poolVolume(v, 30).pool, 1);

    // Pool 2 gives 3 x 2 x 2 = 12 values; pool 3 gives 2 x 1 x 2 = 4.
    const Volume two = poolVolume(v, 12);
    EXPECT_EQ(two.pool, 2);
    ASSERT_EQ(two.values.size(), 12u);
    EXPECT_FLOAT_EQ(two.values[0], 5.5f);    // x 0-1, y 0-1, z 0
    EXPECT_FLOAT_EQ(two.values[2], 9.0f);     // x 4, y 0-1: a partial block
    EXPECT_FLOAT_EQ(two.values[5], 24.0f);    // x 4, y 2: a single cell
    EXPECT_FLOAT_EQ(two.values[11], 124.0f);  // the same at z 1
    // With limit 4, pool 2 still gives 12, while pool 3 gives 2 × 1 × 2 = 4. values[1] averages x
    // 3 to 4 over y 0 to 2: (3 + 4 + 13 + 14 + 23 + 24) / 6 = 13.5.
    const Volume three = poolVolume(v, 4);
    EXPECT_EQ(three.pool, 3);
    EXPECT_EQ(three.grid.width, 2);
    EXPECT_EQ(three.grid.length, 1);
    EXPECT_FLOAT_EQ(three.values[1], 13.5f);   // x 3-4, y 0-2, z 0
    EXPECT_FLOAT_EQ(three.values[2], 111.0f);  // x 0-2, y 0-2, z 1
}

TEST(ReportData, Base64OfLittleEndianFloats) {
    struct Case {
        std::vector<float> values;
        std::string expected;
    } cases[] = {
        {{}, ""},
        {{1.0f}, "AACAPw=="},
        {{0.0f, -2.0f}, "AAAAAAAAAMA="},
        {{0.5f, 1.0f, 3.0f}, "AAAAPwAAgD8AAEBA"},
    };
    for (const Case& c : cases) {
        // An empty vector encodes as empty text; the other cases compare exact base64 text, which
        // depends on byte order.
        EXPECT_EQ(base64Floats(c.values), c.expected);
    }
}

TEST(ReportData, PopulationsLeaveOutALineCutOffAndUnquoteNames) {
    TempDir dir;
    // The species name holds a comma and doubled quotes. The last line has no newline, so it
    // counts as cut off: days is 2 and day 2 appears in no series.
    std::ofstream(dir.file("populations.csv"))
        << "day,species,stage,count\n"
           "0,\"Mite, \"\"big\"\"\",ACTIVE,4\n0,\"Mite, \"\"big\"\"\",UNBORN,1\n0,Springtail,ACTIVE,9\n"
           "1,\"Mite, \"\"big\"\"\",ACTIVE,5\n1,\"Mite, \"\"big\"\"\",UNBORN,0\n1,Springtail,ACTIVE,8\n"
           "2,\"Mite, \"\"big\"\"\",ACTIVE,7";
    const Populations p = readPopulations(dir.file("populations.csv"));
    EXPECT_EQ(p.species, (std::vector<std::string>{"Mite, \"big\"", "Springtail"}));
    EXPECT_EQ(p.stages, (std::vector<std::string>{"ACTIVE", "UNBORN"}));
    EXPECT_EQ(p.days, 2);
    // counts is indexed by species, then by stage, then by day.
    EXPECT_EQ(p.counts[0][0], (std::vector<double>{4, 5}));
    EXPECT_EQ(p.counts[1][0], (std::vector<double>{9, 8}));
    EXPECT_EQ(p.counts[1][1], (std::vector<double>{0, 0}));  // no line: none
    // A missing file yields empty populations rather than an error.
    EXPECT_TRUE(readPopulations(dir.file("absent.csv")).species.empty());
}

TEST(ReportData, PerDayTableGivesLivingAnimalsPerCellAndTraitQuantiles) {
    TempDir dir;
    std::ofstream out(dir.file("animals_day_3.txt"));
    out << "id\tspecies\tx\ty\tz\tstate\tbody\n";
    // state 1 and 4 live; 0 (egg) and 3 (predated) are left out.
    const char* rows[] = {"0\tA\t1\t0\t0\t1\t1\t", "1\tA\t1\t0\t0\t4\t2\t", "2\tA\t0\t1\t1\t1\t3\t",
                          "3\tA\t0\t0\t0\t0\t50\t", "4\tB\t1\t1\t1\t3\t60\t", "5\tA\t0\t0\t0\t1\t4\t",
                          "6\tA\t1\t1\t1\t1\t5\t"};
    for (const char* row : rows) {
        out << row << "\n";
    }
    out.close();
    // Density cells are indexed x + 2y + 4z on the 2 × 2 × 2 grid: two A rows at (1,0,0) give
    // index 1 the count 2, and (1,1,1) is index 7. B has only a predated row, so it gets no
    // density entry. Each row ends with a tab, which adds an empty field.
    const AnimalDay day = readAnimalDay(dir.file("animals_day_3.txt"), Grid{2, 2, 2});
    ASSERT_EQ(day.density.count("A"), 1u);
    EXPECT_EQ(day.density.count("B"), 0u);
    // (x, y, z) = (1,0,0) twice, (0,0,0), (0,1,1), (1,1,1)
    EXPECT_EQ(day.density.at("A").values, (std::vector<float>{1, 2, 0, 0, 0, 0, 1, 1}));
    // The living A bodies are 1 to 5. The expected values match linear interpolation at 5, 25, 50,
    // 75 and 95 percent; for example, 0.05 × 4 = 0.2 of the way from 1 to 2 gives 1.2.
    EXPECT_EQ(day.quantiles.at("A").at("body"), (std::vector<double>{1.2, 2, 3, 4, 4.8}));
}

// The species field of populations.csv as written and as read.
TEST(ReportData, QuotedNamesOfPopulationsAreReadAsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"\"a\"\"b\"", "a\"b"},      // a doubled quote is one quote, and the next field follows
        {"\"x,y\"", "x,y"},          // a comma inside quotes
        {"\"\"\"q\"\"\"", "\"q\""},  // quotes at both ends
        {"M<b>x</b> alpína", "M<b>x</b> alpína"},
    };
    for (const auto& [field, name] : cases) {
        TempDir dir;
        // Each case writes one data line holding the field as written and expects one species
        // whose name is the field as read.
        std::ofstream(dir.file("populations.csv")) << "day,species,stage,count\n0," << field << ",ACTIVE,3\n";
        const Populations p = readPopulations(dir.file("populations.csv"));
        EXPECT_EQ(p.species, std::vector<std::string>{name}) << field;
        EXPECT_EQ(p.stages, std::vector<std::string>{"ACTIVE"}) << field;
        ASSERT_EQ(p.counts.size(), 1u) << field;
        EXPECT_EQ(p.counts[0][0], std::vector<double>{3}) << field;
    }
}

// A damaged line of a daily table is refused naming the file and the line,
// before a day far beyond the file could size the series.
TEST(ReportData, ADailyTableLineWithADayTheFileCannotHoldIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"2000000000", "line 3"}, {"99999999999", "line 3"}, {"-1", "line 3"}, {"x", "line 3"}, {"", "line 3"},
    };
    for (const auto& [day, where] : cases) {
        TempDir dir;
        std::ofstream(dir.file("populations.csv"))
            << "day,species,stage,count\n0,A,ACTIVE,1\n" << day << ",A,ACTIVE,1\n1,A,ACTIVE,2\n";
        std::ofstream(dir.file("fungi.csv")) << "day,species,biomass\n0,F,1\n" << day << ",F,1\n";
        for (const std::string file : {"populations.csv", "fungi.csv"}) {
            try {
                if (file == "fungi.csv") {
                    readFungi(dir.file(file));
                } else {
                    readPopulations(dir.file(file));
                }
                ADD_FAILURE() << file << " with day \"" << day << "\" was read";
            } catch (const ConfigError& e) {
                // The message must give the file path followed by the line, so the user can find
                // the bad row.
                EXPECT_NE(e.message().find(dir.file(file) + ", " + where), std::string::npos) << e.message();
            }
        }
    }
}
