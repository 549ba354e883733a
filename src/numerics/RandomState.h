#pragma once

#include <array>
#include <cstdint>

// The whole state of both platform generators, so a run can stop and later
// continue with exactly the draws it would have made.
struct RandomState {
    // rand(): the 31-word additive table preceded by the word that encodes
    // the position of the rear pointer (as setstate() expects it).
    std::array<std::int32_t, 32> randTable{};
    // drand48(): the 48-bit state, as seed48() takes it.
    std::array<std::uint16_t, 3> drand48State{};
};

RandomState captureRandomState();
// Raises std::invalid_argument for a table that rand() could not have made.
void restoreRandomState(const RandomState& state);
