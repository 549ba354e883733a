/*
 * Returns the first uniform value drawn by generators built from a seed.
 */
#include "support/RandomDraws.h"

#include "numerics/Random.h"

double firstUniform(unsigned int seed) {
    RandomGenerators random(seed);
    return randomUniform(random);
}
