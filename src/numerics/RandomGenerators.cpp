#include "numerics/RandomGenerators.h"

#include <stdexcept>

void AdditiveFeedbackGenerator::reseed(unsigned int seed) {
    // The words are signed 32-bit values while seeding: a seed of 2^31 or
    // more starts negative, and 0 would make a table of zeros.
    std::int32_t word = seed == 0 ? 1 : static_cast<std::int32_t>(seed);
    table[0] = static_cast<std::uint32_t>(word);
    for (unsigned int i = 1; i < DEGREE; ++i) {
        // 16807 * word mod (2^31 - 1) without overflow (Schrage's method).
        const std::int64_t hi = word / 127773;
        const std::int64_t lo = word % 127773;
        std::int64_t next = 16807 * lo - 2836 * hi;
        if (next < 0) {
            next += 2147483647;
        }
        word = static_cast<std::int32_t>(next);
        table[i] = static_cast<std::uint32_t>(word);
    }
    rear = 0;
    front = SEPARATION;
    for (unsigned int i = 0; i < 10 * DEGREE; ++i) {
        next();
    }
}

void AdditiveFeedbackGenerator::setState(const std::array<std::uint32_t, DEGREE>& words, unsigned int rearPosition) {
    if (rearPosition >= DEGREE) {
        throw std::invalid_argument("rear position outside the table");
    }
    table = words;
    rear = rearPosition;
    front = (rearPosition + SEPARATION) % DEGREE;
}
