#pragma once

#include <array>
#include <cstdint>

class BinaryReader;
class BinaryWriter;

// The two sequences every random step of a run draws from. Both are
// published algorithms, written out here so that a run gives the same draws
// on any C library and a state can be saved, restored and held twice.

// The additive feedback generator of degree 31 and separation 3:
// r[i] = (r[i-3] + r[i-31]) mod 2^32, the first 31 words seeded by the
// multiplicative congruential generator 16807 (mod 2^31 - 1), the first 310
// outputs thrown away, each output r >> 1 in [0, 2^31). With the same seed it
// gives the sequence of the C library's rand() after srand() on GNU systems.
class AdditiveFeedbackGenerator {
public:
    static constexpr unsigned int DEGREE = 31;
    static constexpr unsigned int SEPARATION = 3;

    explicit AdditiveFeedbackGenerator(unsigned int seed = 1) { reseed(seed); }
    // A table of zeros, to be given a state (setState) before any draw: the
    // parallel schedule's streams set theirs, and seeding first would cost
    // them 310 draws each time a task starts.
    struct Unseeded {};
    explicit AdditiveFeedbackGenerator(Unseeded) {}
    void reseed(unsigned int seed);

    int next() {
        if (spreading) {
            spread();
        }
        const std::uint32_t value = table[front] += table[rear];
        front = front + 1 == DEGREE ? 0 : front + 1;
        rear = rear + 1 == DEGREE ? 0 : rear + 1;
        return static_cast<int>(value >> 1);
    }

    // The state: the table of 31 words and the position of the rear word
    // (the front word is SEPARATION positions after it).
    const std::array<std::uint32_t, DEGREE>& words() const {
        if (spreading) {
            spread();
        }
        return table;
    }
    unsigned int rearPosition() const { return rear; }
    // Raises std::invalid_argument for a position outside the table.
    void setState(const std::array<std::uint32_t, DEGREE>& words, unsigned int rearPosition);
    // The state whose table is the outputs of SplitMix64 from `state`, two
    // words each (the first made odd: an all-even table would never change
    // its lowest bits), rear word first. The table is only filled at the first
    // draw or read: most of the parallel schedule's units draw no integer.
    void setSpread(std::uint64_t state);

    bool operator==(const AdditiveFeedbackGenerator& o) const { return words() == o.words() && rear == o.rear; }

private:
    void spread() const;

    // Filled from `spreadFrom` when first needed, while `spreading`.
    mutable std::array<std::uint32_t, DEGREE> table{};
    mutable bool spreading = false;
    std::uint64_t spreadFrom = 0;
    unsigned int front = SEPARATION;
    unsigned int rear = 0;
};

// The 48-bit linear congruential generator X' = (0x5DEECE66D X + 0xB) mod 2^48,
// each output X' / 2^48 in [0, 1). Seeding with s starts from
// X = (s mod 2^32) << 16 | 0x330E. With the same seed it gives the sequence of
// drand48() after srand48().
class Linear48Generator {
public:
    static constexpr std::uint64_t MULTIPLIER = 0x5DEECE66DULL;
    static constexpr std::uint64_t ADDEND = 0xB;
    static constexpr std::uint64_t MASK = (std::uint64_t(1) << 48) - 1;

    explicit Linear48Generator(unsigned int seed = 0) { reseed(seed); }
    void reseed(unsigned int seed) { x = (static_cast<std::uint64_t>(seed) << 16 | 0x330E) & MASK; }

    double next() {
        x = (x * MULTIPLIER + ADDEND) & MASK;
        // Below 2^48, so the signed conversion is exact, as is the scaling.
        return static_cast<double>(static_cast<std::int64_t>(x)) * 0x1p-48;
    }

    // The 48-bit state: the next output is that of the state after it.
    std::uint64_t state() const { return x; }
    void setState(std::uint64_t state) { x = state & MASK; }

    bool operator==(const Linear48Generator& o) const { return x == o.x; }

private:
    std::uint64_t x = 0;
};

// The generators of one run and the seed they started from.
class RandomGenerators {
public:
    explicit RandomGenerators(unsigned int seed = 0) { reseed(seed); }
    // Without a state: setState, loadState or reseed before any draw.
    explicit RandomGenerators(AdditiveFeedbackGenerator::Unseeded none) : integers(none) {}
    void reseed(unsigned int s) {
        seedInForce = s;
        integers.reseed(s);
        uniforms.reseed(s);
    }
    unsigned int seed() const { return seedInForce; }

    // Checkpoints: the seed, the integer generator's rear position and its
    // 31 words, the uniform generator's 48 bits.
    static constexpr std::uint32_t STATE_VERSION = 1;
    void saveState(BinaryWriter& out) const;
    // Raises StateMismatch for a state the generators cannot be in.
    void loadState(BinaryReader& in);
    // The generators as checkpoints of 0.2.0 hold them, in the layout of the
    // C library's own tables; the seed is left as it is.
    void loadLibraryTables(BinaryReader& in);

    // Used by randomFloatInRange, randomDoubleInRange, randomIntegerInRange
    // and the shuffle.
    AdditiveFeedbackGenerator integers;
    // Used by randomUniform and randomIndex.
    Linear48Generator uniforms;

    bool operator==(const RandomGenerators& o) const {
        return seedInForce == o.seedInForce && integers == o.integers && uniforms == o.uniforms;
    }

private:
    unsigned int seedInForce = 0;
};
