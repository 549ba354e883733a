#include "support/RandomDraws.h"

#include "numerics/Random.h"

double firstUniform(unsigned int seed) {
    seedRandomGenerator(seed);
    return randomUniform();
}
