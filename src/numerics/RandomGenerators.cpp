/*
 * Seeds, restores and fills the state of two generators, and saves and loads that state for
 * RandomGenerators. reseed fills the additive table from the seed with the multiply-by-16807
 * recurrence and discards 10 × DEGREE draws. setSpread instead records a 64-bit state that spread
 * later expands into the table. saveState writes the seed, rear position, table and uniform state
 * in the order loadState reads them, while loadLibraryTables reads the C library's layout. Both
 * loaders throw StateMismatch on an out-of-range or all-zero state before touching the generators.
 */
#include "numerics/RandomGenerators.h"

#include <stdexcept>
#include <string>

#include "numerics/BinaryRecord.h"
#include "numerics/Random.h"

void AdditiveFeedbackGenerator::reseed(unsigned int seed) {
    spreading = false;
    // The words are signed 32-bit values while seeding: a seed of 2^31 or
    // more starts negative, and 0 would make a table of zeros.
    std::int32_t word = seed == 0 ? 1 : static_cast<std::int32_t>(seed);
    table[0] = static_cast<std::uint32_t>(word);
    // Seed 1 gives table[1] = 16807, since hi is 0 and lo is 1.
    for (unsigned int i = 1; i < DEGREE; ++i) {
        // 16807 * word mod (2^31 - 1) without overflow (Schrage's method).
        const std::int64_t hi = word / 127773;
        const std::int64_t lo = word % 127773;
        std::int64_t next = 16807 * lo - 2836 * hi;
        if (next < 0) {
            next += 2147483647;
        }
        word = static_cast<std::int32_t>(next);
        table[i] = static_cast<std::uint32_t>(word);
    }
    rear = 0;
    front = SEPARATION;
    for (unsigned int i = 0; i < 10 * DEGREE; ++i) {
        next();
    }
}

void AdditiveFeedbackGenerator::setState(const std::array<std::uint32_t, DEGREE>& words, unsigned int rearPosition) {
    if (rearPosition >= DEGREE) {
        throw std::invalid_argument("rear position outside the table");
    }
    // Clears any pending spread, as reseed does.
    spreading = false;
    table = words;
    rear = rearPosition;
    // front stays SEPARATION ahead of rear, wrapping past the table's end.
    front = (rearPosition + SEPARATION) % DEGREE;
}

// Only records the state and resets the positions; the table keeps its words until spread runs.
void AdditiveFeedbackGenerator::setSpread(std::uint64_t state) {
    spreadFrom = state;
    spreading = true;
    rear = 0;
    front = SEPARATION;
}

// Const, so it writes table and spreading through mutable members. Each step advances the state by
// a fixed increment, mixes it and fills two words from its two halves.
void AdditiveFeedbackGenerator::spread() const {
    std::uint64_t state = spreadFrom;
    for (std::size_t i = 0; i < DEGREE; i += 2) {
        state += 0x9e3779b97f4a7c15ULL;
        const std::uint64_t mixed = mixBits64(state);
        table[i] = static_cast<std::uint32_t>(mixed);
        if (i + 1 < DEGREE) {
            table[i + 1] = static_cast<std::uint32_t>(mixed >> 32);
        }
    }
    // Setting the first word's low bit keeps the table from being all zero.
    table[0] |= 1u;
    spreading = false;
}

namespace {
template <typename Words>
bool allZero(const Words& words) {
    for (auto w : words) {
        if (w != 0) {
            return false;
        }
    }
    return true;
}
}  // namespace

void RandomGenerators::saveState(BinaryWriter& out) const {
    out.put<std::uint32_t>(seedInForce);
    out.put<std::uint32_t>(integers.rearPosition());
    out.put(integers.words());
    out.put<std::uint64_t>(uniforms.state());
}

void RandomGenerators::loadState(BinaryReader& in) {
    const std::uint32_t seed = in.get<std::uint32_t>();
    const std::uint32_t rear = in.get<std::uint32_t>();
    const auto words = in.get<std::array<std::uint32_t, AdditiveFeedbackGenerator::DEGREE>>();
    const std::uint64_t x = in.get<std::uint64_t>();
    // A table of zeros would draw zeros for ever; seeding never makes one.
    if (rear >= AdditiveFeedbackGenerator::DEGREE || x > Linear48Generator::MASK || allZero(words)) {
        throw StateMismatch("is corrupt (its random generator state is invalid)");
    }
    // Loaded over generators seeded as the run was.
    if (seed != seedInForce) {
        throw StateMismatch("holds the seed " + std::to_string(seed) + ", the run's is " + std::to_string(seedInForce));
    }
    integers.setState(words, rear);
    uniforms.setState(x);
}

namespace {
// The C library keeps the integer generator's table behind a word that says
// its type (3: degree 31) and rear position, 5 * rear + type; the uniform
// generator as three 16-bit words, lowest first.
constexpr std::int32_t ADDITIVE_TYPE = 3;
constexpr std::int32_t ADDITIVE_TYPES = 5;
}  // namespace

void RandomGenerators::loadLibraryTables(BinaryReader& in) {
    // Word 0 is the header, and words 1 to DEGREE are the table.
    const auto table = in.get<std::array<std::int32_t, AdditiveFeedbackGenerator::DEGREE + 1>>();
    const auto words = in.get<std::array<std::uint16_t, 3>>();
    const std::int32_t header = table[0];
    // A header of 18 is type 18 % 5 = 3 with rear 18 / 5 = 3.
    if (header < 0 || header % ADDITIVE_TYPES != ADDITIVE_TYPE ||
        header / ADDITIVE_TYPES >= static_cast<std::int32_t>(AdditiveFeedbackGenerator::DEGREE)) {
        throw StateMismatch("is corrupt (its random generator state is invalid)");
    }
    std::array<std::uint32_t, AdditiveFeedbackGenerator::DEGREE> state{};
    for (unsigned int i = 0; i < AdditiveFeedbackGenerator::DEGREE; ++i) {
        // The cast keeps each word's bits, so negative words become large unsigned ones.
        state[i] = static_cast<std::uint32_t>(table[i + 1]);
    }
    if (allZero(state)) {
        throw StateMismatch("is corrupt (its random generator state is invalid)");
    }
    integers.setState(state, static_cast<unsigned int>(header / ADDITIVE_TYPES));
    // Example: words {1, 2, 3} give 3 · 2^32 + 2 · 2^16 + 1.
    uniforms.setState(static_cast<std::uint64_t>(words[2]) << 32 | static_cast<std::uint64_t>(words[1]) << 16 |
                      words[0]);
}
