/*
 * Works out when a run must stop and, day by day, whether to start another. parseDeadline accepts
 * an ISO 8601 time with a zone, turned into epoch seconds by its own calendar arithmetic, or "@"
 * and epoch seconds. runDeadline prefers that option; otherwise, inside a Slurm job, it asks
 * SLURM_JOB_END_TIME, then squeue, then scontrol, each command cut off after 20 seconds.
 * DeadlineWatch keeps the last decision time and the longest day between calls, so
 * stopBeforeNextDay is meant to be called once after each day.
 */
#include "app/Deadline.h"

#include <sys/time.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "numerics/ConfigError.h"

namespace {
// Every refusal ends the program with status 255 through ConfigError, naming the option.
[[noreturn]] void refuse(const std::string& text, const std::string& why) {
    throw ConfigError("--deadline", "Error, --deadline \"" + text + "\" " + why + " ... EXITING", 255);
}

const char* const kForms =
    "is not a time: give an ISO 8601 time with its zone, as 2026-12-17T15:00:00Z or 2026-12-17T15:00:00+01:00, "
    "or @ and seconds since the epoch, as `date +@%s` writes them";

// A range running past the end counts as not digits, so callers can test before indexing.
bool digitsAt(const std::string& s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) {
        return false;
    }
    for (std::size_t i = at; i < at + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return true;
}

// Callers check the digits with digitsAt first, so atoi sees only digits.
int number(const std::string& s, std::size_t at, std::size_t n) { return std::atoi(s.substr(at, n).c_str()); }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, so a leap day falls at the end of
    // the shifted year. Tracing 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080,
    // and 4 × 146097 + 135080 − 719468 gives 0.
    y -= m <= 2;
    // Rounds the 400-year era down for negative years too.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM|+HHMM|-HHMM); false when not.
bool parseIso(const std::string& s, std::int64_t& at) {
    // The length check comes before any indexing past the year, so a short string is refused
    // without reading out of range; the date and time may be separated by T, t or a space.
    if (!digitsAt(s, 0, 4) || s.size() < 19 || s[4] != '-' || !digitsAt(s, 5, 2) || s[7] != '-' ||
        !digitsAt(s, 8, 2) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digitsAt(s, 11, 2) ||
        s[13] != ':' || !digitsAt(s, 14, 2) || s[16] != ':' || !digitsAt(s, 17, 2)) {
        return false;
    }
    const int year = number(s, 0, 4), month = number(s, 5, 2), day = number(s, 8, 2);
    const int hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gets a 29th day only in leap years, so 2025-02-29 is refused; a second of 60 is let
    // through.
    if (month < 1 || month > 12 || day < 1 ||
        day > monthDays[month - 1] + (month == 2 && leap(year) ? 1 : 0) || hour > 23 || minute > 59 || second > 60) {
        return false;
    }
    std::size_t i = 19;
    // Fraction digits are skipped, not added, but at least one must follow the point or comma.
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        const std::size_t from = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        if (i == from) {
            return false;
        }
    }
    std::int64_t offset = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        const int sign = s[i] == '-' ? -1 : 1;
        ++i;
        if (!digitsAt(s, i, 2)) {
            return false;
        }
        const int hours = number(s, i, 2);
        i += 2;
        // The colon is optional, so both +01:00 and +0100 are read.
        if (i < s.size() && s[i] == ':') {
            ++i;
        }
        if (!digitsAt(s, i, 2)) {
            return false;
        }
        const int minutes = number(s, i, 2);
        i += 2;
        if (hours > 23 || minutes > 59) {
            return false;
        }
        // The offset is subtracted below: 15:00:00+01:00 gives the same instant as 14:00:00Z.
        offset = sign * (hours * 3600 + minutes * 60);
    } else {
        // No fallback to local time: a string without a zone is refused.
        return false;  // without a zone the time means nothing on another node
    }
    // Anything after the zone is refused.
    if (i != s.size()) {
        return false;
    }
    at = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second - offset;
    return true;
}

// The first line a command writes, trimmed; empty when it fails.
std::string commandOutput(const std::string& command) {
    // Runs the command through the shell and keeps at most the first 255 characters of its first
    // line.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    // Reads the rest of the output, so the command finishes writing instead of meeting a closed
    // pipe, and pclose reports the command's own exit.
    while (std::fgetc(pipe) != EOF) {
    }
    const int status = ::pclose(pipe);
    // A failing command yields empty text even when it printed a line.
    std::string text = read && status == 0 ? line : "";
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

// Slurm prints its times in the local time of the node, without a zone.
bool parseLocalTime(const std::string& s, std::int64_t& at) {
    std::tm t = {};
    // Accepts exactly 19 characters in the form YYYY-MM-DDTHH:MM:SS; any other reply fails.
    if (s.size() != 19 || std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                                      &t.tm_hour, &t.tm_min, &t.tm_sec) != 6) {
        return false;
    }
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // Lets mktime decide whether daylight saving applies, reading the time in the process's local
    // zone.
    t.tm_isdst = -1;
    const std::time_t local = std::mktime(&t);
    if (local == static_cast<std::time_t>(-1)) {
        return false;
    }
    at = static_cast<std::int64_t>(local);
    return true;
}

bool wholeNumber(const std::string& s, std::int64_t& value) {
    // Up to 18 digits, so atoll cannot overflow a 64-bit value.
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::atoll(s.c_str());
    return true;
}

// The end time of the Slurm job `job`, 0 when it cannot be learnt.
std::int64_t slurmJobEnd(const std::string& job) {
    std::int64_t at = 0;
    const char* env = std::getenv("SLURM_JOB_END_TIME");
    if (env != nullptr && wholeNumber(env, at) && at > 0) {
        return at;
    }
    // Job ids of digits and underscores, as array jobs have, are the only ones put into a shell
    // command.
    if (job.find_first_not_of("0123456789_") != std::string::npos) {
        return 0;  // never handed to a shell
    }
    // Bounded: a controller that does not answer must not hold up the run.
    const std::string squeue = commandOutput("timeout 20 squeue -h -j " + job + " -o %e 2>/dev/null");
    if (parseLocalTime(squeue, at)) {
        return at;
    }
    const std::string scontrol =
        commandOutput("timeout 20 scontrol show job " + job + " 2>/dev/null | tr ' ' '\\n' | grep '^EndTime=' | head -n 1");
    if (scontrol.size() > 8 && parseLocalTime(scontrol.substr(8), at)) {
        return at;
    }
    return 0;
}
}  // namespace

std::int64_t parseDeadline(const std::string& text, std::int64_t now) {
    std::int64_t at = 0;
    const bool epoch = !text.empty() && text[0] == '@';
    if (epoch ? !wholeNumber(text.substr(1), at) : !parseIso(text, at)) {
        refuse(text, kForms);
    }
    if (at <= now) {
        refuse(text, "is already past (now is " + deadlineText(now) + ")");
    }
    return at;
}

Deadline runDeadline(const std::string& option, std::int64_t now) {
    Deadline deadline;
    // An explicit --deadline wins over anything Slurm says.
    if (!option.empty()) {
        deadline.at = parseDeadline(option, now);
        deadline.origin = "--deadline";
        return deadline;
    }
    const char* job = std::getenv("SLURM_JOB_ID");
    if (job == nullptr || *job == '\0') {
        return deadline;
    }
    const std::int64_t end = slurmJobEnd(job);
    // Covers both an unknown end (0) and one already past: either way there is only a warning, and
    // the deadline stays empty.
    if (end <= now) {
        std::cerr << "Warning: the end time of Slurm job " << job
                  << " is not known (neither SLURM_JOB_END_TIME, squeue nor scontrol tell it); the run does not stop "
                     "before its time limit by itself: give --deadline, or ask Slurm for an early signal "
                     "(#SBATCH --signal=B:TERM@120)"
                  << std::endl;
        return deadline;
    }
    deadline.at = end;
    deadline.origin = std::string("the end of Slurm job ") + job;
    return deadline;
}

std::string deadlineText(std::int64_t at) {
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm utc;
    // Always written in UTC with a Z, whatever the node's zone.
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The day is the time since the previous call. With a deadline at 1000, now 900 and a longest day
// of 40, 900 + 80 + 5 = 985 lets the next day start; a longest day of 50 gives 1005 and stops. An
// empty deadline never stops, but the longest day is still tracked.
bool DeadlineWatch::stopBeforeNextDay(double now) {
    const double day = now - last_;
    last_ = now;
    if (day > longest_) {
        longest_ = day;
    }
    return !deadline_.empty() && now + kDaysAhead * longest_ + kMarginSeconds > static_cast<double>(deadline_.at);
}

// Wall-clock time to the microsecond, the same clock the epoch-second deadlines use.
double secondsNow() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}
