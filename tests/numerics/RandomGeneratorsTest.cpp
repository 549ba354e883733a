/*
 * Checks the integer and uniform generators held by RandomGenerators against draws recorded from
 * the GNU C library's rand() and drand48(), and, where the build uses that library, against live
 * calls to it. The other tests take each generator's state out and put it into another object,
 * step two instances side by side, refuse a rear position outside the 31-word table, mask the
 * uniform state to 48 bits, and check a spread state that is filled only once it is needed. Every
 * test builds its own generators from a seed, so no state carries from one test to the next.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "numerics/RandomGenerators.h"

namespace {
// Draws recorded from the GNU C library: rand() after srand(seed) and
// drand48() after srand48(seed): the first three of each, and the draw that
// follows a burst of a million.
struct Recorded {
    // Seed given to both generators; the rows cover the whole unsigned range, including seeds
    // whose top bit is set.
    unsigned int seed;
    int firstIntegers[3];
    // Hex floating literals give the exact bits, so EXPECT_EQ can compare the uniforms without a
    // tolerance.
    double firstUniforms[3];
    // The test takes three draws and discards 999,997 more, so these two fields hold draw
    // 1,000,001 of each generator.
    int afterBurstInteger;
    double afterBurstUniform;
};

// Seeds 0 and 1 share the same integer row while their uniform rows differ, so the integer
// generator treats these two seeds alike and the uniform one does not.
const std::vector<Recorded> RECORDED = {
    {0u, {1804289383, 846930886, 1681692777}, {0x1.5ddb16e28808p-3, 0x1.7ff32702c6fp-1, 0x1.8abd0152a23p-4}, 771126689,
     0x1.224d9fa40904p-2},
    {1u, {1804289383, 846930886, 1681692777}, {0x1.5509292a202p-5, 0x1.d16677a98dep-2, 0x1.ab6d29945446p-1}, 771126689,
     0x1.ca4756ac0482p-1},
    {2026u, {1199659537, 1872465372, 1381520923}, {0x1.aa4bf5f94404p-2, 0x1.002fd9ed8dep-2, 0x1.7f2484395118p-3},
     1773702763, 0x1.5924122c0904p-2},
    {20260u, {547294536, 844573350, 266091589}, {0x1.404eda60a202p-1, 0x1.8162e28ac6fp-1, 0x1.c6a9125446p-9},
     1095889908, 0x1.a3570c7a0482p-1},
    {2147483647u, {1065668062, 2142264300, 1066566375}, {0x1.999cf8dea202p-1, 0x1.17331230c6fp-1, 0x1.b74216c05446p-1},
     1604477187, 0x1.601923e01208p-3},
    // From 2^31 on the seed word starts negative.
    {2147483648u, {1336741213, 1210407648, 1447044896}, {0x1.5776c5b8a202p-1, 0x1.ffcc9c0b1bcp-3, 0x1.3157a02a5446p-1},
     965531546, 0x1.9126cfd20482p-1},
    {4294967295u, {254925627, 1205188300, 366127624}, {0x1.3339f1bd4404p-2, 0x1.7331230c6fp-5, 0x1.6e842d80a88cp-2},
     422525085, 0x1.580648f80482p-1},
};

// Each Recorded row becomes its own test, named after its seed.
class RecordedDraws : public ::testing::TestWithParam<Recorded> {};
}  // namespace

TEST_P(RecordedDraws, FirstDrawsADrawAfterALongBurstAndAReseedMatchTheRecord) {
    const Recorded& r = GetParam();
    RandomGenerators random(r.seed);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(random.integers.next(), r.firstIntegers[i]) << "integer " << i;
        EXPECT_EQ(random.uniforms.next(), r.firstUniforms[i]) << "uniform " << i;
    }
    // The two kinds of draw are interleaved throughout, so the checks also show that neither
    // generator's position depends on the other's draws.
    for (int i = 3; i < 1000000; ++i) {
        random.integers.next();
        random.uniforms.next();
    }
    EXPECT_EQ(random.integers.next(), r.afterBurstInteger);
    EXPECT_EQ(random.uniforms.next(), r.afterBurstUniform);

    // A reseed starts the seed's sequence again, wherever the generators were.
    random.reseed(r.seed);
    // seed() reports the seed given last, here the one passed to reseed.
    EXPECT_EQ(random.seed(), r.seed);
    EXPECT_EQ(random.integers.next(), r.firstIntegers[0]);
    EXPECT_EQ(random.uniforms.next(), r.firstUniforms[0]);
}

// The seed becomes the test's name suffix, for example Seeds/RecordedDraws.<test>/2026, so every
// seed in the table must be distinct.
INSTANTIATE_TEST_SUITE_P(Seeds, RecordedDraws, ::testing::ValuesIn(RECORDED),
                         [](const ::testing::TestParamInfo<Recorded>& info) { return std::to_string(info.param.seed); });

#ifdef __GLIBC__
// Where the C library is the GNU one, the same draws come from it, for seeds
// well beyond the recorded ones.
TEST(RandomGenerators, DrawAsTheGnuCLibraryDoes) {
    // 3000000000 is above 2^31, adding a seed with its top bit set beyond the recorded ones;
    // ASSERT stops at the first mismatch instead of reporting up to 5000 failures per seed.
    for (unsigned int seed : {3u, 77u, 65535u, 123456789u, 3000000000u}) {
        std::srand(seed);
        srand48(seed);
        RandomGenerators random(seed);
        for (int i = 0; i < 5000; ++i) {
            ASSERT_EQ(random.integers.next(), std::rand()) << "seed " << seed << ", draw " << i;
            ASSERT_EQ(random.uniforms.next(), drand48()) << "seed " << seed << ", draw " << i;
        }
    }
}
#endif

namespace {
// Returns 2n values, alternating integer and uniform draws; each int fits a double exactly, so
// nothing is lost in the widening.
std::vector<double> draws(RandomGenerators& random, int n) {
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(random.integers.next());
        values.push_back(random.uniforms.next());
    }
    return values;
}
}  // namespace

// The state is taken at several positions of the table (the rear position
// wraps every 31 draws) and put into generators that were elsewhere.
TEST(RandomGenerators, AStateSetElsewhereRepeatsTheNextTenThousandDraws) {
    // 30 and 31 straddle the rear position's wrap, and 0 takes the state straight after seeding.
    for (int before : {0, 1, 17, 30, 31, 1000}) {
        RandomGenerators random(2026);
        draws(random, before);
        // The words together with the rear position make up the whole integer state, while the
        // uniform state is a single 64-bit word.
        const auto words = random.integers.words();
        const unsigned int rear = random.integers.rearPosition();
        const std::uint64_t x = random.uniforms.state();
        const std::vector<double> expected = draws(random, 10000);

        // A different seed moved on by 123 draws, so the restore has to overwrite every part of
        // the state and cannot rely on the two generators standing at the same position.
        RandomGenerators other(7);
        draws(other, 123);
        other.integers.setState(words, rear);
        other.uniforms.setState(x);
        EXPECT_EQ(draws(other, 10000), expected) << "after " << before << " draws";
    }
}

// a and b are stepped alternately, one pair of draws at a time; if they shared any state, each
// would skip the other's draws and differ from alone.
TEST(RandomGenerators, TwoStatesAreHeldAtOnceWithoutDisturbingEachOther) {
    RandomGenerators a(99), b(99), alone(99);
    const std::vector<double> expected = draws(alone, 500);
    std::vector<double> seenA, seenB;
    for (int i = 0; i < 500; ++i) {
        const std::vector<double> one = draws(a, 1);
        seenA.insert(seenA.end(), one.begin(), one.end());
        const std::vector<double> other = draws(b, 1);
        seenB.insert(seenB.end(), other.begin(), other.end());
    }
    EXPECT_EQ(seenA, expected);
    EXPECT_EQ(seenB, expected);
}

// 31 is the smallest value refused, so valid rear positions run from 0 to 30; 4000000000 adds a
// large unsigned value.
TEST(RandomGenerators, RefuseARearPositionOutsideTheTable) {
    RandomGenerators random(3);
    // A copy of the whole pair, compared with operator== once every refused call has been made.
    const RandomGenerators before = random;
    for (unsigned int rear : {31u, 32u, 4000000000u}) {
        EXPECT_THROW(random.integers.setState(random.integers.words(), rear), std::invalid_argument) << rear;
    }
    EXPECT_TRUE(random == before) << "a refused state leaves the generator as it was";
}

TEST(RandomGenerators, TheUniformStateKeepsOnlyFortyEightBits) {
    Linear48Generator a(5), b(5);
    // Shifting 0xABCD left by 48 sets only bits 48 to 63, so once these are masked off a must hold
    // b's state and draw b's next value.
    a.setState(a.state() | (std::uint64_t(0xABCD) << 48));
    EXPECT_EQ(a.state(), b.state());
    EXPECT_EQ(a.next(), b.next());
}

// A spread state is filled at its first draw or read; whatever replaces it
// before then (a reseed, a state set from a checkpoint) must win, and a read
// or a copy must not change what is drawn next.
TEST(RandomGenerators, ASpreadStateIsFilledOnceNeededAndGivesWayToALaterOne) {
    // This value must give a sequence that differs from seed 5's, as the last check confirms;
    // otherwise the reseeded case could pass for the wrong reason.
    const std::uint64_t spreadFrom = 0x0123456789abcdefULL;
    const auto integerDraws = [](AdditiveFeedbackGenerator& g) {
        std::vector<int> out;
        for (int i = 0; i < 100; ++i) {
            out.push_back(g.next());
        }
        return out;
    };
    // Three reference sequences: plain is filled from the spread value, seeded comes from seed 5,
    // and elsewhere comes from the words read out of a seed-11 generator before its first draw.
    AdditiveFeedbackGenerator plain;
    plain.setSpread(spreadFrom);
    const std::vector<int> spread = integerDraws(plain);
    AdditiveFeedbackGenerator seeded(5);
    const std::vector<int> fromSeed = integerDraws(seeded);
    AdditiveFeedbackGenerator elsewhere(11);
    const auto state = elsewhere.words();
    const std::vector<int> fromState = integerDraws(elsewhere);

    // after runs on a freshly spread generator before its first draw; expected is the sequence
    // given by the last step that set the state.
    struct Case {
        const char* name;
        void (*after)(AdditiveFeedbackGenerator&, const std::array<std::uint32_t, 31>&);
        const std::vector<int>& expected;
    };
    const Case cases[] = {
        {"drawn at once", [](AdditiveFeedbackGenerator&, const std::array<std::uint32_t, 31>&) {}, spread},
        {"read first", [](AdditiveFeedbackGenerator& g, const std::array<std::uint32_t, 31>&) { (void)g.words(); },
         spread},
        {"reseeded", [](AdditiveFeedbackGenerator& g, const std::array<std::uint32_t, 31>&) { g.reseed(5); }, fromSeed},
        {"given a state",
         [](AdditiveFeedbackGenerator& g, const std::array<std::uint32_t, 31>& s) { g.setState(s, 0); }, fromState},
    };
    for (const Case& c : cases) {
        AdditiveFeedbackGenerator g;
        g.setSpread(spreadFrom);
        c.after(g, state);
        // The copy is taken before any draw, so an unfilled spread state must carry over and
        // compare equal, and the original and the copy must then draw the same 100 integers.
        AdditiveFeedbackGenerator copy = g;
        EXPECT_TRUE(copy == g) << c.name;
        EXPECT_EQ(integerDraws(g), c.expected) << c.name;
        EXPECT_EQ(integerDraws(copy), c.expected) << c.name << ", the copy";
    }
    EXPECT_NE(spread, fromSeed);
}
