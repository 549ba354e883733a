/*
 * Tests how the World lays water and fungus patches over its cells. The patch kinds are
 * homogeneous levels, spheres of a given radius, Gaussian bumps over a cube around a centre, and
 * random bumps drawn from the world's integer generator. Where patches overlap, a cell keeps the
 * larger value. For fungi, a touched cell also records the patch species' id and its resulting
 * biomass in the aux fields. Rejected values raise a ConfigError of exit status 255 and change
 * nothing. The random tests replay the expected draws with a separately seeded generator and
 * compare cells and draw counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "numerics/Random.h"
#include "organisms/Fungus.h"
#include "numerics/ConfigError.h"
#include "support/TinyWorld.h"

namespace {
// The isotropic bump: amplitude × exp(−(r² / (4 sigma²))²).
double bump(double amplitude, double sigma, int dx, int dy, int dz) {
    // e is r² / (4 sigma²), and squaring it again gives the steep fall-off. For example, with
    // sigma 1 a step of 2 along one axis gives e = 1, so the value is amplitude × exp(-1).
    const double e = (dx * dx + dy * dy + dz * dz) / (4.0 * sigma * sigma);
    return amplitude * std::exp(-(e * e));
}

// Counts cells with water above zero, that is, the cells a patch reached in a world that starts
// dry.
std::size_t wetCells(World& world) {
    std::size_t n = 0;
    for (TerrainCell* c : world.getCells()) {
        if (c->getWater() > 0) ++n;
    }
    return n;
}

// Captures the progress text a call prints and returns it, keeping it out of the test log.
std::string quiet(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}
}  // namespace

// ---------------------------------------------------------------- water

TEST(WaterPatches, OverlappingPatchesKeepTheMaximum) {
    TinyWorld tw(3, 3, 3);
    World& w = tw.world();
    // The radius-0 sphere of 3 does not lower the centre's 5, and the later homogeneous 1 lowers
    // nothing below 2. Each call keeps the larger of the cell's water and its own value.
    quiet([&] {
        w.setHomogeneousWater(2.0f);
        w.setSphericalWaterPatch(1, 1, 1, 1, 5.0f);
        w.setSphericalWaterPatch(1, 1, 1, 0, 3.0f);
        w.setHomogeneousWater(1.0f);
    });
    for (TerrainCell* c : w.getCells()) {
        // d2 ≤ 1 selects the centre and its six face neighbours, which is the radius-1 sphere.
        const int d2 = (c->getX() - 1) * (c->getX() - 1) + (c->getY() - 1) * (c->getY() - 1) +
                       (c->getZ() - 1) * (c->getZ() - 1);
        EXPECT_EQ(c->getWater(), d2 <= 1 ? 5.0f : 2.0f) << c->getX() << c->getY() << c->getZ();
    }
}

TEST(WaterPatches, SphereTouchesCellsWithinItsRadius) {
    struct Case {
        unsigned int radius;
        std::size_t cells;
    };
    // Radius 2: the centre, 6 face, 12 edge and 8 corner neighbours, and the
    // 6 cells two steps along an axis.
    for (const Case& c : std::vector<Case>{{0, 1}, {1, 7}, {2, 33}}) {
        TinyWorld tw(5, 5, 5);
        quiet([&] { tw.world().setSphericalWaterPatch(2, 2, 2, c.radius, 4.0f); });
        EXPECT_EQ(wetCells(tw.world()), c.cells) << "radius " << c.radius;
        EXPECT_EQ(tw.cell(2, 2, 2)->getWater(), 4.0f);
        for (TerrainCell* cell : tw.world().getCells()) {
            const int dx = cell->getX() - 2, dy = cell->getY() - 2, dz = cell->getZ() - 2;
            // A cell is inside when its squared distance is at most radius². With radius 2, the
            // corner offset (1, 1, 1) at 3 is in, while (2, 1, 0) at 5 is out.
            const bool inside = dx * dx + dy * dy + dz * dz <= static_cast<int>(c.radius * c.radius);
            EXPECT_EQ(cell->getWater(), inside ? 4.0f : 0.0f) << "radius " << c.radius;
        }
    }
}

TEST(WaterPatches, GaussianTouchesExactlyItsCube) {
    TinyWorld tw(5, 5, 5);
    // After the centre come the cube half-edge 1, sigma 100 and amplitude 6, so 27 cells get
    // water. With so wide a sigma, each value is just under 6.
    quiet([&] { tw.world().setGaussianWaterPatch(2, 2, 2, 1, 100.0f, 6.0f); });
    EXPECT_EQ(wetCells(tw.world()), 27u);
    for (TerrainCell* c : tw.world().getCells()) {
        const int dx = c->getX() - 2, dy = c->getY() - 2, dz = c->getZ() - 2;
        const bool inCube = std::abs(dx) <= 1 && std::abs(dy) <= 1 && std::abs(dz) <= 1;
        if (inCube) {
            EXPECT_NEAR(c->getWater(), bump(6.0, 100.0, dx, dy, dz), 1e-5);
        } else {
            EXPECT_EQ(c->getWater(), 0.0f);
        }
    }
}

TEST(WaterPatches, CentreOutsideTheGridWetsOnlyTheCellsInside) {
    TinyWorld tw(3, 3, 3);
    // The centre x 3 lies one past the last column of a 3-wide grid. Only the x 2 plane of its
    // cube falls inside: 9 cells, each one step away in x.
    quiet([&] { tw.world().setGaussianWaterPatch(3, 1, 1, 1, 1.0f, 8.0f); });
    EXPECT_EQ(wetCells(tw.world()), 9u);
    for (TerrainCell* c : tw.world().getCells()) {
        if (c->getX() == 2) {
            EXPECT_NEAR(c->getWater(), bump(8.0, 1.0, 1, 1 - c->getY(), 1 - c->getZ()), 1e-5);
        } else {
            EXPECT_EQ(c->getWater(), 0.0f);
        }
    }
}

TEST(WaterPatches, RejectedValuesRaiseTheirMessageAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(World&)> apply;
        std::string message;
    };
    // Sphere values and sigma must be strictly positive, while the homogeneous level only must not
    // be negative.
    const std::vector<Case> cases = {
        {"negative homogeneous", [](World& w) { w.setHomogeneousWater(-1.0f); },
         "You have entered a negative homogeneous water value (-1). Please correct it and re-run."},
        {"zero sphere", [](World& w) { w.setSphericalWaterPatch(1, 1, 1, 1, 0.0f); },
         "You have entered a negative spherical water value (0). Please correct it and re-run."},
        {"negative sphere", [](World& w) { w.setSphericalWaterPatch(1, 1, 1, 1, -2.5f); },
         "You have entered a negative spherical water value (-2.5). Please correct it and re-run."},
        {"zero sigma", [](World& w) { w.setGaussianWaterPatch(1, 1, 1, 1, 0.0f, 5.0f); },
         "Sigma values cannot be non-positive numbers, exiting"},
    };
    for (const Case& c : cases) {
        TinyWorld tw(3, 3, 3);
        // Every cell starts at 0.5, so any partial write by a rejected call would show.
        quiet([&] { tw.world().setHomogeneousWater(0.5f); });
        testing::internal::CaptureStdout();
        try {
            c.apply(tw.world());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ConfigError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
            EXPECT_EQ(e.exitStatus(), 255) << c.name;
        }
        // Discards whatever progress text the rejected call printed before raising.
        testing::internal::GetCapturedStdout();
        for (TerrainCell* cell : tw.world().getCells()) {
            EXPECT_EQ(cell->getWater(), 0.5f) << c.name;
        }
    }
    // Zero is a valid homogeneous level.
    TinyWorld tw(1, 1, 1);
    EXPECT_NO_THROW(quiet([&] { tw.world().setHomogeneousWater(0.0f); }));
}

TEST(WaterPatches, ProgressMessages) {
    TinyWorld tw(1, 1, 1);
    World& w = tw.world();
    EXPECT_EQ(quiet([&] { w.setHomogeneousWater(2.5f); }),
              "Initializing homogeneous water (2.5) for all soil space ... DONE\n");
    EXPECT_EQ(quiet([&] { w.setSphericalWaterPatch(1, 2, 0, 1, 3.0f); }),
              "Initializing Spherical water patch ... \n\n - Position (x,y,z) = 1,2,0 ...  - Parameters (radius, "
              "value) = 1,3... DONE\n");
    EXPECT_EQ(quiet([&] { w.setGaussianWaterPatch(1, 2, 0, 2, 1.5f, 4.0f); }),
              "Initializing Gaussian water patch ... \n\n - Position (x,y,z) = 1,2,0 ...  - Parameters (Influence "
              "radius, Amplitude, Sigma) = 2,4,1.5... DONE\n");
    // In a 1 x 1 x 1 world every coordinate is drawn modulo 1, so the single random patch sits at
    // 0, 0, 0 whatever the seed. Sigma 1.5 and amplitude 4 are used as given because neither is
    // drawn.
    EXPECT_EQ(quiet([&] { w.setRandomGaussianWaterPatches(1, 2.0f, 1.5f, false, 4.0f, false); }),
              "Initializing random Gaussian water patches ... \n\n - Creating random Gaussian shape with (Influence, "
              "Amplitude, Sigma) = 2,4,1.5...  - Position (x,y,z) = 0,0,0 ... DONE\n");
}

// ---------------------------------------------------------------- fungi

TEST(FungusPatches, GaussianLaysIntoItsWholeCubeAndKeepsHigherBiomass) {
    TinyWorld tw(6, 6, 6);
    FungusSpecies* f = tw.addFungusSpecies("F");
    FungusSpecies* g = tw.addFungusSpecies("G");
    Fungus* rich = tw.addFungus(tw.cell(2, 2, 3), f, 12.0f);
    Fungus* other = tw.addFungus(tw.cell(2, 3, 2), g, 7.0f);
    // Radius 2, sigma 1 and amplitude 10 around (2, 2, 2) cover the cube from 0 to 4 on each axis,
    // 125 cells.
    quiet([&] { tw.world().setGaussianFungusPatch(f, 2, 2, 2, 2, 1.0f, 10.0f); });

    const int fId = static_cast<int>(f->getID());
    EXPECT_EQ(tw.cell(2, 2, 2)->getFungusBiomass(*f), 10.0f);
    // One step along an axis gives r² 1 and e 1/4, so 10 × exp(-1/16) ≈ 9.3941306. Two diagonal
    // steps give exp(-1/4), three give exp(-9/16), and two along one axis give exp(-1). The far
    // corner (0, 0, 0), with r² 12 and e 3, gives exp(-9).
    EXPECT_NEAR(tw.cell(1, 2, 2)->getFungusBiomass(*f), 10.0 * std::exp(-1.0 / 16.0), 1e-5);
    EXPECT_NEAR(tw.cell(2, 2, 1)->getFungusBiomass(*f), 9.3941306, 1e-5);
    EXPECT_NEAR(tw.cell(1, 1, 2)->getFungusBiomass(*f), 10.0 * std::exp(-0.25), 1e-5);
    EXPECT_NEAR(tw.cell(1, 1, 1)->getFungusBiomass(*f), 10.0 * std::exp(-9.0 / 16.0), 1e-5);
    EXPECT_NEAR(tw.cell(4, 2, 2)->getFungusBiomass(*f), 10.0 * std::exp(-1.0), 1e-5);
    EXPECT_NEAR(tw.cell(0, 0, 0)->getFungusBiomass(*f), 10.0 * std::exp(-9.0), 1e-7);
    // The cell that already had more keeps it and records it.
    EXPECT_EQ(tw.cell(2, 2, 3)->getFungus(*f), rich);
    EXPECT_EQ(rich->getBiomass(), 12.0f);
    EXPECT_EQ(tw.cell(2, 2, 3)->getAuxInitialFungiBiomass(), 12.0f);
    // Another species in a touched cell is kept, the record now names F.
    EXPECT_EQ(other->getBiomass(), 7.0f);
    EXPECT_EQ(tw.cell(2, 3, 2)->getAuxFungusSpeciesId(), fId);

    // Every cube cell, including the one that kept 12 and the one holding G, must now hold an F
    // fungus pointing back to its cell, with an aux biomass equal to that fungus' biomass. Cells
    // beyond 4 on any axis keep the empty record of -1 and 0.
    std::size_t withF = 0;
    for (TerrainCell* c : tw.world().getCells()) {
        const bool inCube = c->getX() <= 4 && c->getY() <= 4 && c->getZ() <= 4;
        Fungus* there = c->getFungus(*f);
        if (inCube) {
            ++withF;
            ASSERT_NE(there, nullptr);
            EXPECT_EQ(there->getCell(), c);
            EXPECT_EQ(c->getAuxFungusSpeciesId(), fId);
            EXPECT_EQ(c->getAuxInitialFungiBiomass(), there->getBiomass());
        } else {
            EXPECT_EQ(there, nullptr);
            EXPECT_EQ(c->getAuxFungusSpeciesId(), -1);
            EXPECT_EQ(c->getAuxInitialFungiBiomass(), 0.0f);
        }
    }
    EXPECT_EQ(withF, 125u);
}

TEST(FungusPatches, HomogeneousLaysOnlyPositiveValues) {
    // Zero and negative levels are skipped without error. The progress text still prints, but no
    // fungus or record appears.
    for (float value : {0.0f, -3.0f}) {
        TinyWorld tw(2, 2, 2);
        FungusSpecies* f = tw.addFungusSpecies("F");
        const std::string out = quiet([&] { tw.world().setHomogeneousFungus(f, value); });
        EXPECT_EQ(out, "Initializing homogeneous fungus value for all cells (F) ... \n\nDONE\n");
        for (TerrainCell* c : tw.world().getCells()) {
            EXPECT_TRUE(c->getFungi().empty()) << value;
            EXPECT_EQ(c->getAuxFungusSpeciesId(), -1) << value;
        }
    }
    TinyWorld tw(2, 2, 2);
    FungusSpecies* f = tw.addFungusSpecies("F");
    tw.addFungus(tw.cell(1, 1, 1), f, 5.0f);
    // The cell that already had 5 keeps it, since 5 is above the homogeneous 2, and still gets F
    // recorded with biomass 5.
    quiet([&] { tw.world().setHomogeneousFungus(f, 2.0f); });
    for (TerrainCell* c : tw.world().getCells()) {
        const float expected = c == tw.cell(1, 1, 1) ? 5.0f : 2.0f;
        ASSERT_EQ(c->getFungi().size(), 1u);
        EXPECT_EQ(c->getFungusBiomass(*f), expected);
        EXPECT_EQ(c->getAuxInitialFungiBiomass(), expected);
        EXPECT_EQ(c->getAuxFungusSpeciesId(), static_cast<int>(f->getID()));
    }
}

TEST(FungusPatches, SphereWithCentreOutsideTheGrid) {
    TinyWorld tw(3, 3, 3);
    FungusSpecies* f = tw.addFungusSpecies("F");
    // Centre x 4 is two columns past the grid. With radius 2, only (2, 1, 1) at squared distance 4
    // is within reach; (2, 0, 1) at 5 is not.
    const std::string out = quiet([&] { tw.world().setSphericalFungusPatch(f, 4, 1, 1, 2, 3.0f); });
    EXPECT_EQ(out,
              "Initializing spherical fungus patch (F) ... \n\n - Position (x,y,z) = 4,1,1 ...  - Parameters (radius, "
              "value) = 2,3... DONE\n");
    for (TerrainCell* c : tw.world().getCells()) {
        if (c == tw.cell(2, 1, 1)) {
            EXPECT_EQ(c->getFungusBiomass(*f), 3.0f);
            EXPECT_EQ(c->getAuxInitialFungiBiomass(), 3.0f);
        } else {
            EXPECT_TRUE(c->getFungi().empty());
        }
    }
}

TEST(FungusPatches, RejectedValuesRaiseAndLayNothing) {
    struct Case {
        const char* name;
        std::function<void(World&, FungusSpecies*)> apply;
        std::string message;
    };
    // The random case fails on its amplitude even though the amplitude is to be drawn, so the
    // upper bound itself must not be negative.
    const std::vector<Case> cases = {
        {"zero sphere", [](World& w, FungusSpecies* f) { w.setSphericalFungusPatch(f, 1, 1, 1, 1, 0.0f); },
         "You have entered a negative spherical fungus value (0). Please correct it and re-run."},
        {"negative sphere", [](World& w, FungusSpecies* f) { w.setSphericalFungusPatch(f, 1, 1, 1, 1, -1.0f); },
         "You have entered a negative spherical fungus value (-1). Please correct it and re-run."},
        {"negative amplitude", [](World& w, FungusSpecies* f) { w.setGaussianFungusPatch(f, 1, 1, 1, 1, 1.0f, -3.0f); },
         "You have entered a negative Gaussian fungus amplitude (-3) for F. Please correct it and re-run."},
        {"negative random amplitude",
         [](World& w, FungusSpecies* f) { w.setRandomGaussianFungusPatches(f, 2, 3.0f, 1.0f, false, -2.0f, true); },
         "You have entered a negative Gaussian fungus amplitude (-2) for F. Please correct it and re-run."},
        {"zero sigma", [](World& w, FungusSpecies* f) { w.setGaussianFungusPatch(f, 1, 1, 1, 1, 0.0f, 3.0f); },
         "Sigma values cannot be non-positive numbers, exiting"},
    };
    for (const Case& c : cases) {
        TinyWorld tw(3, 3, 3);
        FungusSpecies* f = tw.addFungusSpecies("F");
        testing::internal::CaptureStdout();
        try {
            c.apply(tw.world(), f);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ConfigError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
            EXPECT_EQ(e.exitStatus(), 255) << c.name;
        }
        testing::internal::GetCapturedStdout();
        // A rejected call leaves no fungus and no aux record in any cell.
        for (TerrainCell* cell : tw.world().getCells()) {
            EXPECT_TRUE(cell->getFungi().empty()) << c.name;
            EXPECT_EQ(cell->getAuxFungusSpeciesId(), -1) << c.name;
        }
    }
}

// ---------------------------------------------------------------- random Gaussian bumps

namespace {
// Replays the draws of random bumps from the integer generator: per bump the
// sigma (if drawn), the amplitude (if drawn), then X, Y and Z.
struct Bump {
    // Holds one drawn bump: its sigma, its amplitude and its centre cell.
    float sigma, amplitude;
    int x, y, z;
};

float floatDraw(AdditiveFeedbackGenerator& integers, float a, float b) {
    // Ordering the bounds lets a range such as 1 to radius / 3 work when radius / 3 is the
    // smaller. The integer draw divided by 2^31 scales the span.
    const float lo = std::min(a, b), hi = std::max(a, b);
    return (hi - lo) * static_cast<float>(integers.next()) / 2147483648.0f + lo;
}

// Leaves `integers` after the bumps' draws.
std::vector<Bump> replay(AdditiveFeedbackGenerator& integers, unsigned int n, float radius, float maxSigma,
                         bool randomSigma, float maxAmplitude, bool randomAmplitude, int w, int l, int d) {
    std::vector<Bump> bumps;
    for (unsigned int i = 0; i < n; ++i) {
        Bump b;
        // Each of these draws is taken only when its flag is set, so a fixed sigma or amplitude
        // leaves the generator untouched. Coordinates are always drawn, each modulo its grid
        // dimension.
        b.sigma = randomSigma ? floatDraw(integers, 1.0f, radius / 3) : maxSigma;
        b.amplitude = randomAmplitude ? floatDraw(integers, 0.0f, maxAmplitude) : maxAmplitude;
        b.x = integers.next() % w;
        b.y = integers.next() % l;
        b.z = integers.next() % d;
        bumps.push_back(b);
    }
    return bumps;
}

// The maximum over the bumps whose cube (half-edge r) holds the cell; -1
// when none does.
double expectedAt(const std::vector<Bump>& bumps, int r, int x, int y, int z) {
    // -1 marks a cell that no cube covers. It lies below any bump value, since the amplitudes here
    // are not negative.
    double best = -1.0;
    for (const Bump& b : bumps) {
        const int dx = b.x - x, dy = b.y - y, dz = b.z - z;
        // The cube test works on per-axis offsets, so corner cells at distance r√3 still count.
        if (std::abs(dx) > r || std::abs(dy) > r || std::abs(dz) > r) continue;
        best = std::max(best, bump(b.amplitude, b.sigma, dx, dy, dz));
    }
    return best;
}
}  // namespace

TEST(RandomGaussianPatches, DrawOrderIsSigmaAmplitudeXYZForSetFlagsOnly) {
    struct Case {
        bool randomSigma, randomAmplitude;
        unsigned int seed;
    };
    // A distinct seed per flag combination keeps the cases from sharing draws.
    const std::vector<Case> cases = {{true, true, 7}, {true, false, 11}, {false, true, 13}, {false, false, 17}};
    const unsigned int n = 3;
    const float radius = 4.0f, maxSigma = 1.5f, maxAmplitude = 8.0f;
    for (const Case& c : cases) {
        const std::string name = std::string("sigma ") + (c.randomSigma ? "drawn" : "fixed") + ", amplitude " +
                                 (c.randomAmplitude ? "drawn" : "fixed");
        AdditiveFeedbackGenerator integers(c.seed);
        const std::vector<Bump> bumps =
            replay(integers, n, radius, maxSigma, c.randomSigma, maxAmplitude, c.randomAmplitude, 9, 8, 7);
        // The next draw after the replay marks where the world's generator must stand once the
        // patches are laid.
        const int next = integers.next();

        TinyWorld tw(9, 8, 7);
        // Reseeding the world's generator with the same seed makes its stream match the local
        // replay.
        tw.world().random().reseed(c.seed);
        quiet([&] {
            tw.world().setRandomGaussianWaterPatches(n, radius, maxSigma, c.randomSigma, maxAmplitude,
                                                     c.randomAmplitude);
        });
        // Equal next draws show that the patches consumed exactly as many numbers as the replay: 3
        // bumps of 3 to 5 draws each.
        EXPECT_EQ(tw.world().random().integers.next(), next) << name << ": the patches made a different number of draws";
        for (TerrainCell* cell : tw.world().getCells()) {
            const double expected = expectedAt(bumps, 4, cell->getX(), cell->getY(), cell->getZ());
            // Cells outside every cube keep their initial 0 water, so -1 is raised to 0. The
            // tolerance grows with the amplitude bound of 8.
            EXPECT_NEAR(cell->getWater(), std::max(expected, 0.0), 1e-5 * maxAmplitude)
                << name << " at " << cell->getX() << "," << cell->getY() << "," << cell->getZ();
        }
    }
}

TEST(RandomGaussianPatches, FungusBumpsUseTheSameDrawsAndTheCombinationRule) {
    const unsigned int seed = 23, n = 2;
    const float radius = 2.0f;
    // patchesRadius / 3 is below 1: the random sigma lies between 2/3 and 1.
    AdditiveFeedbackGenerator integers(seed);
    // maxSigma 0 plays no part in the replay because sigma is drawn. Amplitudes fall between 0 and
    // 6, and the cube half-edge is 2.
    const std::vector<Bump> bumps = replay(integers, n, radius, 0.0f, true, 6.0f, true, 7, 7, 7);
    for (const Bump& b : bumps) {
        EXPECT_GE(b.sigma, 2.0f / 3.0f);
        EXPECT_LT(b.sigma, 1.0f);
    }
    TinyWorld tw(7, 7, 7);
    FungusSpecies* f = tw.addFungusSpecies("F");
    tw.world().random().reseed(seed);
    quiet([&] { tw.world().setRandomGaussianFungusPatches(f, n, radius, 0.0f, true, 6.0f, true); });
    for (TerrainCell* cell : tw.world().getCells()) {
        const double expected = expectedAt(bumps, 2, cell->getX(), cell->getY(), cell->getZ());
        Fungus* there = cell->getFungus(*f);
        // A cell outside both cubes gets no fungus and keeps the empty record. A covered cell gets
        // F with the larger of the bumps there, and that biomass is recorded.
        if (expected < 0) {
            EXPECT_EQ(there, nullptr);
            EXPECT_EQ(cell->getAuxFungusSpeciesId(), -1);
        } else {
            ASSERT_NE(there, nullptr);
            EXPECT_NEAR(there->getBiomass(), expected, 1e-5);
            EXPECT_EQ(cell->getAuxInitialFungiBiomass(), there->getBiomass());
            EXPECT_EQ(cell->getAuxFungusSpeciesId(), static_cast<int>(f->getID()));
        }
    }
}
