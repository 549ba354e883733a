#pragma once

#include <array>
#include <cstdint>

#include "numerics/RandomGenerators.h"

// Philox4x32-10 (Salmon, Moraes, Dror and Shaw, SC 2011), from Random123:
// a keyed bijection of 128-bit counters, so the n-th block of a stream is
// computed from (key, n) alone, by any thread, at any time.
std::array<std::uint32_t, 4> philox4x32x10(const std::array<std::uint32_t, 4>& counter,
                                        const std::array<std::uint32_t, 2>& key);

// The phases of the parallel schedule that draw random numbers.
// MOVE: the active animals' movement; WALK: the reproducing walkers';
// RESUME: the walks that go on in a later round of the movement.
enum class StreamPhase : std::uint32_t { HATCH = 1, GROW = 2, MOVE = 3, LIFE = 4, WALK = 5, RESUME = 6 };

// The draws of one unit of work of the parallel schedule (one cell in one
// phase of one day). They come from the run's two generators (the same
// algorithms as the sequential day's) started from a state computed from
// (seed, day, phase, unit) by one Philox block, spread over the 31 words of
// the integer generator by SplitMix64. So the k-th draw of a unit is a function of (seed, day, phase, unit,
// k) and of nothing the other units or threads do. The state is computed at
// the unit's first draw; most units never draw.
class UnitStream {
public:
    void start(std::uint32_t seed, std::uint32_t day, StreamPhase phase, std::uint64_t unit) {
        key = {seed, day, static_cast<std::uint32_t>(phase)};
        this->unit = unit;
        seeded = false;
    }
    RandomGenerators& generators() {
        if (!seeded) {
            seedGenerators(drawing, key[0], key[1], static_cast<StreamPhase>(key[2]), unit);
            seeded = true;
        }
        return drawing;
    }
    // Puts `g` in the state the unit's stream starts from.
    static void seedGenerators(RandomGenerators& g, std::uint32_t seed, std::uint32_t day, StreamPhase phase,
                               std::uint64_t unit);

private:
    RandomGenerators drawing{AdditiveFeedbackGenerator::Unseeded{}};
    std::array<std::uint32_t, 3> key{};
    std::uint64_t unit = 0;
    bool seeded = false;
};

// The unit the calling thread draws for; null outside the parallel
// schedule's phases, where the run's own generators are used.
inline thread_local UnitStream* currentUnitStream = nullptr;

// Sets the calling thread's unit for as long as it lives.
class UnitStreamScope {
public:
    explicit UnitStreamScope(UnitStream& s) : previous(currentUnitStream) { currentUnitStream = &s; }
    ~UnitStreamScope() { currentUnitStream = previous; }
    UnitStreamScope(const UnitStreamScope&) = delete;
    UnitStreamScope& operator=(const UnitStreamScope&) = delete;

private:
    UnitStream* previous;
};
