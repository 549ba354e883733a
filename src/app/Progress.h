#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

// One line of progress per day on standard error: the day, the time spent
// and left, and the living animals of each species. On a terminal the line
// is rewritten in place.
class Progress {
public:
    Progress(std::ostream& out, bool terminal, unsigned int days, std::vector<std::string> species);
    void afterDay(unsigned int day, const std::vector<unsigned long long>& living);
    // Ends the line on a terminal.
    void finish();

private:
    std::ostream& out_;
    bool terminal_;
    unsigned int days_;
    std::vector<std::string> species_;
    std::chrono::steady_clock::time_point start_;
    bool pending_ = false;
};

// Seconds as H:MM:SS.
std::string clockText(double seconds);
