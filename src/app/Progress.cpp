/*
 * Formats and writes the daily progress line. The constructor records the start time, afterDay()
 * derives the elapsed and remaining time from it, and finish() ends a line left open on a
 * terminal. afterDay() is called after each day and finish() once at the end.
 */
#include "app/Progress.h"

#include <cmath>
#include <cstdio>
#include <sstream>

Progress::Progress(std::ostream& out, bool terminal, unsigned int days, std::vector<std::string> species)
    : out_(out), terminal_(terminal), days_(days), species_(std::move(species)), start_(std::chrono::steady_clock::now()) {}

std::string clockText(double seconds) {
    // A NaN fails seconds >= 0, so NaN, negative and infinite values all show as 0:00:00.
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
        seconds = 0;
    }
    // Rounded to the nearest second: 3725.6 becomes 3726, shown as "1:02:06".
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

void Progress::afterDay(unsigned int day, const std::vector<unsigned long long>& living) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const unsigned int done = day + 1;
    // The mean time per day times the days left: day index 9 of 100 after 20 s gives done 10 and
    // left 2 s × 90 = 180 s.
    const double left = done < days_ ? elapsed / done * (days_ - done) : 0.0;
    std::ostringstream line;
    line << "day " << done << " of " << days_ << ", elapsed " << clockText(elapsed) << ", left " << clockText(left);
    if (!species_.empty()) {
        line << ", living:";
        // Stops at the shorter of the two lists if their lengths differ.
        for (std::size_t i = 0; i < species_.size() && i < living.size(); ++i) {
            line << (i == 0 ? " " : ", ") << species_[i] << " " << living[i];
        }
    }
    if (terminal_) {
        // A carriage return plus the erase-to-end-of-line escape rewrites the line in place;
        // pending_ records that it has no newline yet.
        out_ << "\r\033[K" << line.str() << std::flush;
        pending_ = true;
    } else {
        out_ << line.str() << std::endl;
    }
}

void Progress::finish() {
    if (pending_) {
        out_ << std::endl;
        pending_ = false;
    }
}
