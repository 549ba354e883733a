#pragma once

// The first uniform draw of generators seeded with `seed`.
double firstUniform(unsigned int seed);
