#pragma once

#include <cstdint>

// Stages 2, 3, 5 and 6 are dead stages; a cell keeps one container per stage.
enum LifeStage : std::uint32_t {
    UNBORN = 0,
    ACTIVE = 1,
    STARVED = 2,
    PREDATED = 3,
    REPRODUCING = 4,
    BACKGROUND = 5,
    SENESCED = 6,
};

constexpr unsigned int NUMBER_OF_LIFE_STAGES = 7;
