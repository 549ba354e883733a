#include "numerics/Random.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace {
bool hasBeenInitialized = false;
unsigned int seedInForce = 0;
}

std::uint64_t mixBits64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

unsigned int clockSeed() {
    // The seconds alone give runs started in the same second the same seed.
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    const auto counter = std::chrono::steady_clock::now().time_since_epoch();
    std::uint64_t h = mixBits64(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count()));
    h = mixBits64(h ^ static_cast<std::uint64_t>(::getpid()));
    h = mixBits64(h ^ static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(counter).count()));
    return static_cast<unsigned int>(h ^ (h >> 32));
}

void initRandomGenerator() {
    if (hasBeenInitialized) {
        return;
    }
    const unsigned int seed = clockSeed();
    std::srand(seed);
    srand48(seed);
    seedInForce = seed;
    hasBeenInitialized = true;
}

void seedRandomGenerator(unsigned int seed) {
    std::srand(seed);
    srand48(seed);
    seedInForce = seed;
    hasBeenInitialized = true;
}

unsigned int currentRandomSeed() { return seedInForce; }

float randomFloatInRange(float a, float b) {
    float lo = a < b ? a : b;
    float hi = a < b ? b : a;
    float r = static_cast<float>(std::rand());
    return (hi - lo) * r / 2147483648.0f + lo;
}

double randomDoubleInRange(double a, double b) {
    double lo = a < b ? a : b;
    double hi = a < b ? b : a;
    return (hi - lo) * std::rand() / 2147483647.0 + lo;
}

int randomIntegerInRange(int a, int b) {
    int lo = a < b ? a : b;
    int hi = a < b ? b : a;
    // An integer in [lo, hi]; for lo = 0 this is rand() % (hi + 1).
    return lo + std::rand() % (hi - lo + 1);
}

double randomUniform(double a, double b) { return drand48() * (b - a) + a; }

double randomUniform() { return drand48(); }

int randomIndex(int n) { return static_cast<int>(drand48() * n); }

double roundHalfAway(double v) { return std::round(v); }
