#pragma once

#include <cstdint>
#include <vector>

#include "numerics/RandomGenerators.h"

// The random helpers of the model, each making exactly one draw from the
// run's generators, so the sequence of draws (and with a fixed seed, the
// whole run) is reproducible.
//   integers:  randomFloatInRange, randomDoubleInRange, randomIntegerInRange, shuffles
//   uniforms:  randomUniform, randomIndex

// A seed from the wall clock, the process id and a high-resolution counter,
// so that runs started together differ.
unsigned int clockSeed();
// The final mix of a 64-bit hash: every input bit reaches every output bit.
inline std::uint64_t mixBits64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

inline float randomFloatInRange(RandomGenerators& random, float a, float b) {
    float lo = a < b ? a : b;
    float hi = a < b ? b : a;
    float r = static_cast<float>(random.integers.next());
    return (hi - lo) * r / 2147483648.0f + lo;
}

inline double randomDoubleInRange(RandomGenerators& random, double a, double b) {
    double lo = a < b ? a : b;
    double hi = a < b ? b : a;
    return (hi - lo) * random.integers.next() / 2147483647.0 + lo;
}

// An integer in [lo, hi]; for lo = 0 this is next() % (hi + 1).
inline int randomIntegerInRange(RandomGenerators& random, int a, int b) {
    int lo = a < b ? a : b;
    int hi = a < b ? b : a;
    return lo + random.integers.next() % (hi - lo + 1);
}

inline double randomUniform(RandomGenerators& random, double a, double b) { return random.uniforms.next() * (b - a) + a; }

inline double randomUniform(RandomGenerators& random) { return random.uniforms.next(); }

inline int randomIndex(RandomGenerators& random, int n) { return static_cast<int>(random.uniforms.next() * n); }

// Called several times per animal and day, so kept in line.
inline double linearInterpolate(double x, double x0, double x1, double y0, double y1) {
    return (y1 - y0) / (x1 - x0) * (x - x0) + y0;
}

// Rounds to the nearest integer, halves away from zero.
double roundHalfAway(double v);

// In-place shuffle driven by the integer generator: element k is exchanged
// with element next() % (k + 1), for k = 1 .. size - 1.
template <typename T>
void shuffleWithRand(RandomGenerators& random, std::vector<T>& v) {
    for (std::size_t k = 1; k < v.size(); ++k) {
        std::size_t j = static_cast<std::size_t>(random.integers.next()) % (k + 1);
        if (j != k) {
            T tmp = v[k];
            v[k] = v[j];
            v[j] = tmp;
        }
    }
}
