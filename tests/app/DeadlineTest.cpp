/*
 * Tests DeadlineWatch, which decides after each simulated day whether one more day still fits
 * before a deadline. It also tests reading and writing deadline texts, whose refusals must name
 * the --deadline option.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/Deadline.h"
#include "numerics/ConfigError.h"

// The watch stops before a day that, at twice the longest day so far, would
// reach into the last five seconds before the deadline.
TEST(DeadlineWatch, StopsWhenTwoOfTheLongestDayWouldReachTheMargin) {
    // With deadline 20 the margin starts at 15. With 1 s days, the day ending at 13 gives 13 + 2 =
    // 15, which is still allowed, while 14 + 2 = 16 stops. With deadline 40, the 10 s day ending
    // at 11 stays the longest, so the day ending at 16 gives 16 + 20 = 36 > 35.
    const struct Case {
        const char* name;
        std::int64_t deadline;     // 0: none
        std::vector<double> ends;  // seconds at which days end, the run started at 0
        std::vector<bool> stop;    // the answer after each
    } cases[] = {
        {"no deadline never stops", 0, {1, 1000, 100000}, {false, false, false}},
        {"days of 1 s stop once 2 s and the margin no longer fit", 20,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
         {false, false, false, false, false, false, false, false, false, false, false, false, false, true}},
        {"a long day is remembered after short ones", 40, {1, 11, 11.5, 12, 16}, {false, false, false, false, true}},
        {"a deadline already inside the margin stops after the first day", 4, {0.01}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deadline deadline;
        deadline.at = c.deadline;
        DeadlineWatch watch(deadline, 0.0);
        for (std::size_t i = 0; i < c.ends.size(); ++i) {
            EXPECT_EQ(watch.stopBeforeNextDay(c.ends[i]), c.stop[i]) << "after the day ending at " << c.ends[i];
        }
    }
}

TEST(DeadlineWatch, DeadlineTextsAreReadOrRefusedNamingTheOption) {
    const std::int64_t now = 1781690000;  // 2026-06-17T09:53:20Z
    // An @ prefix gives epoch seconds directly. UTC, a numeric offset and fractional seconds all
    // resolve to the same whole second, and the fraction is dropped.
    EXPECT_EQ(parseDeadline("@1781693600", now), 1781693600);
    EXPECT_EQ(parseDeadline("2026-06-17T10:53:20Z", now), 1781693600);
    EXPECT_EQ(parseDeadline("2026-06-17T12:53:20+02:00", now), 1781693600);
    EXPECT_EQ(parseDeadline("2026-06-17T10:53:20.75Z", now), 1781693600);
    EXPECT_EQ(deadlineText(1781693600), "2026-06-17T10:53:20Z");
    // Refused: a time before now, a space instead of T, no zone, free text, a bare @ and an empty
    // string.
    for (const char* text : {"@1781689999", "2026-06-17T09:00:00Z", "2026-06-17 10:53:20", "2026-06-17T10:53:20",
                             "soon", "@", ""}) {
        SCOPED_TRACE(text);
        try {
            parseDeadline(text, now);
            ADD_FAILURE() << "accepted";
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find("--deadline"), std::string::npos) << e.what();
        }
    }
}
