#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

// Thin wrappers over the two platform generators. Every function makes exactly
// one draw, so the sequence of draws (and with a fixed seed, the whole run)
// is reproducible.
//   rand():    randomFloatInRange, randomDoubleInRange, randomIntegerInRange, shuffles
//   drand48(): randomUniform, randomIndex

// Seeds both generators from the clock, once per process.
void initRandomGenerator();
// A seed from the wall clock, the process id and a high-resolution counter,
// so that runs started together differ.
unsigned int clockSeed();
// The final mix of a 64-bit hash: every input bit reaches every output bit.
std::uint64_t mixBits64(std::uint64_t x);
// Seeds both generators with a fixed value (overrides the clock seed).
void seedRandomGenerator(unsigned int seed);
// The seed currently in force (clock-derived or fixed).
unsigned int currentRandomSeed();

float randomFloatInRange(float a, float b);
double randomDoubleInRange(double a, double b);
int randomIntegerInRange(int a, int b);
double randomUniform(double a, double b);
double randomUniform();
int randomIndex(int n);

// Called several times per animal and day, so kept in line.
inline double linearInterpolate(double x, double x0, double x1, double y0, double y1) {
    return (y1 - y0) / (x1 - x0) * (x - x0) + y0;
}

// Rounds to the nearest integer, halves away from zero.
double roundHalfAway(double v);

// In-place shuffle driven by rand(): element k is exchanged with element
// rand() % (k + 1), for k = 1 .. size - 1.
template <typename T>
void shuffleWithRand(std::vector<T>& v) {
    for (std::size_t k = 1; k < v.size(); ++k) {
        std::size_t j = static_cast<std::size_t>(std::rand()) % (k + 1);
        if (j != k) {
            T tmp = v[k];
            v[k] = v[j];
            v[j] = tmp;
        }
    }
}
