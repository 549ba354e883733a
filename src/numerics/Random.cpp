#include "numerics/Random.h"

#include <cmath>
#include <ctime>

namespace {
bool hasBeenInitialized = false;
unsigned int seedInForce = 0;
}

void initRandomGenerator() {
    if (hasBeenInitialized) {
        return;
    }
    std::time_t now = std::time(nullptr);
    std::srand(static_cast<unsigned int>(now));
    srand48(static_cast<unsigned int>(now));
    seedInForce = static_cast<unsigned int>(now);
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

double linearInterpolate(double x, double x0, double x1, double y0, double y1) {
    return (y1 - y0) / (x1 - x0) * (x - x0) + y0;
}

double roundHalfAway(double v) { return std::round(v); }
