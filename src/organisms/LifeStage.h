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

// Sets of stages, as masks of 1 << stage.
constexpr unsigned int stageMask(LifeStage s) { return 1u << s; }
constexpr unsigned int LIVING_STAGES = stageMask(UNBORN) | stageMask(ACTIVE) | stageMask(REPRODUCING);
constexpr unsigned int DEAD_STAGES = stageMask(STARVED) | stageMask(PREDATED) | stageMask(BACKGROUND) | stageMask(SENESCED);
constexpr unsigned int ALL_STAGES = LIVING_STAGES | DEAD_STAGES;
