#pragma once

#include <cstdint>

// How an animal gets food; DOES_NOT_HUNT marks a fungivore.
enum HuntingMode : std::uint32_t {
    DOES_NOT_HUNT = 0,
    SIT_AND_WAIT = 1,
    ACTIVE_HUNTING = 2,
};
