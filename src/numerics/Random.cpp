/*
 * Chains mixBits64 over the wall clock in nanoseconds, the process id and the steady clock to make
 * a seed, and rounds halves away from zero through std::round.
 */
#include "numerics/Random.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>

unsigned int clockSeed() {
    // The seconds alone give runs started in the same second the same seed.
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    const auto counter = std::chrono::steady_clock::now().time_since_epoch();
    std::uint64_t h = mixBits64(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count()));
    h = mixBits64(h ^ static_cast<std::uint64_t>(::getpid()));
    h = mixBits64(h ^ static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(counter).count()));
    // Folds the hash to 32 bits by XORing its high half into its low half.
    return static_cast<unsigned int>(h ^ (h >> 32));
}

double roundHalfAway(double v) { return std::round(v); }
