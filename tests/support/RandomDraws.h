#pragma once

// The first uniform draw after seeding the generator with `seed`; leaves the
// generator seeded with `seed` and one draw further on.
double firstUniform(unsigned int seed);
