#pragma once

#include <cstdint>
#include <string>

// When a run must have stopped (a cluster job's time limit), in seconds since
// the epoch; 0 for none.
struct Deadline {
    std::int64_t at = 0;
    // Where it comes from, as messages name it ("--deadline", "the Slurm job").
    std::string origin;

    bool empty() const { return at == 0; }
};

// Reads an ISO 8601 time with its zone (2026-12-17T15:00:00Z,
// 2026-12-17T15:00:00+02:00, a fraction of a second ignored) or "@" and
// seconds since the epoch (as `date +@%s` writes them). Raises ConfigError
// (255) naming --deadline for anything else, or for a time already past at
// `now`.
std::int64_t parseDeadline(const std::string& text, std::int64_t now);

// The run's deadline: --deadline when given, else inside a Slurm job (with
// SLURM_JOB_ID set) the job's end time: SLURM_JOB_END_TIME, else squeue,
// else scontrol. A job whose end cannot be learnt gets a warning and none.
Deadline runDeadline(const std::string& option, std::int64_t now);

// The time text of a deadline, ISO 8601 in UTC.
std::string deadlineText(std::int64_t at);

// Decides, after each day, whether the next one could still end before the
// deadline with room to spare: it stops when
//   now + kDaysAhead x (the longest day so far) + kMarginSeconds > deadline.
// A day is the time from one decision to the next, its outputs and any
// checkpoint included; the first day is timed from `start`.
class DeadlineWatch {
public:
    // Two of the longest day: a growing population makes the next day longer,
    // and the stop writes a checkpoint.
    static constexpr double kDaysAhead = 2.0;
    // For the last writes and the exit.
    static constexpr double kMarginSeconds = 5.0;

    DeadlineWatch(const Deadline& deadline, double start) : deadline_(deadline), last_(start) {}
    // True when no further day should start at time `now` (seconds).
    bool stopBeforeNextDay(double now);
    double longestDay() const { return longest_; }

private:
    Deadline deadline_;
    double last_;
    double longest_ = 0;
};

// Seconds since the epoch, with fractions.
double secondsNow();
