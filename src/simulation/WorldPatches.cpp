// Initial water and fungus distributions. Every shape takes maxima, so
// overlapping patches give the pointwise maximum and never lower a value.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "numerics/GaussianDistribution.h"
#include "numerics/Random.h"
#include "organisms/Fungus.h"
#include "numerics/ConfigError.h"
#include "numerics/TextFormat.h"
#include "simulation/World.h"
#include "terrain/TerrainCell.h"

namespace {

// Visits the cells of the cube of half-edge r around (X, Y, Z) that lie in
// the grid, in i (width), j (length), k (depth) order. The loops start and
// stop at the grid's faces, so any radius costs at most the grid's size.
template <typename Visit>
void cubeWalk(const World& world, long X, long Y, long Z, long r, Visit visit) {
    // getCell takes the point as Z, Y, X, the reverse of the coordinate's order. The offsets
    // passed on are centre minus cell, so a cell one step past the centre in i gets dx = -1.
    walkBox<BoxOrder::WidthFirst>(world.getGrid(), Coordinate3D<long>(X, Y, Z), r, [&](const Coordinate3D<long>& p) {
        visit(world.getCell(static_cast<unsigned int>(p.Z()), static_cast<unsigned int>(p.Y()),
                            static_cast<unsigned int>(p.X())),
              X - p.X(), Y - p.Y(), Z - p.Z());
    });
}

// Keeps the larger of the stored and the new water, so laying 0.3 over 0.5 leaves 0.5 and an equal
// value writes nothing. A NaN value compares false and is never stored.
void raiseWater(TerrainCell* cell, float value) {
    if (value > cell->getWater()) {
        cell->setWater(value);
    }
}

template <typename Lay>
void sphere(const World& world, unsigned int xPos, unsigned int yPos, unsigned int zPos, unsigned int radius, Lay lay) {
    // The cube's corners fall outside the sphere: with radius 2, offset (1,1,1) has d ≈ 1.73 and
    // is laid, while (2,1,0) has d ≈ 2.24 and is skipped. Squaring makes the sign of the offsets
    // irrelevant.
    cubeWalk(world, xPos, yPos, zPos, radius, [&](TerrainCell* cell, long dx, long dy, long dz) {
        // In doubles: a centre far outside the grid would overflow the squares.
        const double x = static_cast<double>(dx), y = static_cast<double>(dy), z = static_cast<double>(dz);
        const float d = static_cast<float>(std::sqrt(x * x + y * y + z * z));
        // Inclusive, so a cell at exactly the radius, such as (2,0,0) for radius 2, is laid.
        if (static_cast<float>(radius) >= d) {
            lay(cell);
        }
    });
}

template <typename Lay>
void gaussian(const World& world, const IsotropicGaussian3D& shape, long X, long Y, long Z, long r, Lay lay) {
    // Unlike sphere, every grid cell of the cube is passed to lay, corners included, with the
    // shape's value at its offset. The radius bounds only the cube; the bump's width comes from
    // sigma.
    cubeWalk(world, X, Y, Z, r, [&](TerrainCell* cell, long dx, long dy, long dz) {
        lay(cell, static_cast<float>(shape.getValueAtDistance(static_cast<float>(dx), static_cast<float>(dy),
                                                               static_cast<float>(dz))));
    });
}

// Draws and lays the bumps of a random Gaussian patch; the draws come in the
// order sigma, amplitude, X, Y, Z, each only when its flag asks for it.
template <typename Lay>
void randomGaussians(World& world, unsigned int numberOfPatches, float patchesRadius, float maxSigma,
                     bool useRandomSigma, float maxAmplitude, bool useRandomAmplitude, Lay lay) {
    // One shape serves every patch; its sigma and amplitude are overwritten before each bump is
    // laid.
    IsotropicGaussian3D shape;
    for (unsigned int n = 0; n < numberOfPatches; ++n) {
        // With useRandomSigma set, maxSigma is ignored and the bounds are 1 and patchesRadius / 3,
        // e.g. 1 and 3 for a radius of 9; otherwise every patch uses maxSigma.
        const float sigma = useRandomSigma ? randomFloatInRange(world.random(), 1, patchesRadius / 3) : maxSigma;
        const float amplitude = useRandomAmplitude ? randomFloatInRange(world.random(), 0, maxAmplitude) : maxAmplitude;
        std::cout << " - Creating random Gaussian shape with (Influence, Amplitude, Sigma) = " << patchesRadius << ","
                  << amplitude << "," << sigma << "... ";
        shape.setSigma(sigma);
        shape.setAmplitude(amplitude);
        // Centres are drawn over the whole grid, so a patch near a face is clipped by cubeWalk.
        // Changing the order or number of draws shifts every later value of the shared generator,
        // and so changes the patches of a seeded run.
        const int X = randomIntegerInRange(world.random(), 0, static_cast<int>(world.getWidth()) - 1);
        const int Y = randomIntegerInRange(world.random(), 0, static_cast<int>(world.getLength()) - 1);
        const int Z = randomIntegerInRange(world.random(), 0, static_cast<int>(world.getDepth()) - 1);
        std::cout << " - Position (x,y,z) = " << X << "," << Y << "," << Z << " ... "
                  << "DONE" << std::endl;
        // The float radius is truncated for the cube, so 4.7 visits a half-edge of 4.
        gaussian(world, shape, X, Y, Z, static_cast<long>(patchesRadius), lay);
    }
}
// A Gaussian patch: its progress lines, then the bump laid over the cube.
template <typename Lay>
void gaussianPatch(const World& world, const std::string& title, unsigned int xPos, unsigned int yPos,
                   unsigned int zPos, unsigned int radius, float sigma, float amplitude, Lay lay) {
    std::cout << title << "\n" << std::endl;
    std::cout << " - Position (x,y,z) = " << xPos << "," << yPos << "," << zPos << " ... "
              << " - Parameters (Influence radius, Amplitude, Sigma) = " << radius << "," << amplitude << "," << sigma
              << "... ";
    IsotropicGaussian3D shape;
    shape.setSigma(sigma);
    shape.setAmplitude(amplitude);
    std::cout << "DONE" << std::endl;
    gaussian(world, shape, xPos, yPos, zPos, radius, lay);
}

// A spherical patch: its progress lines, then the value laid inside the sphere.
template <typename Lay>
void spherePatch(const World& world, const std::string& title, unsigned int xPos, unsigned int yPos,
                 unsigned int zPos, unsigned int radius, float value, Lay lay) {
    std::cout << title << "\n" << std::endl;
    std::cout << " - Position (x,y,z) = " << xPos << "," << yPos << "," << zPos << " ... "
              << " - Parameters (radius, value) = " << radius << "," << value << "... "
              << "DONE" << std::endl;
    sphere(world, xPos, yPos, zPos, radius, lay);
}
}  // namespace

// A cell without this species gets a new Fungus holding exactly value, even a small value from a
// bump's tail; an existing one is only raised. In both cases the cell's initial-biomass record for
// the species ID is then set to the biomass that results.
void World::layFungus(TerrainCell* cell, FungusSpecies* species, float value) {
    Fungus* fungus = cell->getFungus(*species);
    if (fungus == nullptr) {
        fungus = new Fungus(species, value);
        cell->addFungus(fungus);
    } else if (value > fungus->getBiomass()) {
        fungus->setBiomass(value);
    }
    cell->setAuxInitialFungiBiomass(fungus->getBiomass(), static_cast<int>(species->getID()));
}

void World::setHomogeneousWater(float value) {
    std::cout << "Initializing homogeneous water (" << value << ") for all soil space ... ";
    // The negated test rejects NaN as well as negatives, and accepts zero. When this throws, the
    // progress line is already printed without DONE.
    if (!(value >= 0)) {
        throw ConfigError("world.soil.moisture.patches", "You have entered a negative homogeneous water value (" +
                                                             toText(value) + "). Please correct it and re-run.");
    }
    // Every cell in cells is raised to at least value; wetter cells keep theirs.
    for (TerrainCell* cell : cells) {
        raiseWater(cell, value);
    }
    std::cout << "DONE" << std::endl;
}

void World::setSphericalWaterPatch(unsigned int xPos, unsigned int yPos, unsigned int zPos, unsigned int radius,
                                   float value) {
    // Zero and NaN are rejected along with negatives, unlike the homogeneous case, which accepts
    // zero.
    if (!(value > 0)) {
        throw ConfigError("world.soil.moisture.patches", "You have entered a negative spherical water value (" +
                                                             toText(value) + "). Please correct it and re-run.");
    }
    spherePatch(*this, "Initializing Spherical water patch ... ", xPos, yPos, zPos, radius, value,
                [value](TerrainCell* cell) { raiseWater(cell, value); });
}

void World::setGaussianWaterPatch(unsigned int xPos, unsigned int yPos, unsigned int zPos, unsigned int radius,
                                  float sigma, float amplitude) {
    gaussianPatch(*this, "Initializing Gaussian water patch ... ", xPos, yPos, zPos, radius, sigma, amplitude,
                  [](TerrainCell* cell, float v) { raiseWater(cell, v); });
}

void World::setRandomGaussianWaterPatches(unsigned int numberOfPatches, float patchesRadius, float maxSigma,
                                          bool useRandomSigma, float maxAmplitude, bool useRandomAmplitude) {
    std::cout << "Initializing random Gaussian water patches ... " << "\n" << std::endl;
    randomGaussians(*this, numberOfPatches, patchesRadius, maxSigma, useRandomSigma, maxAmplitude, useRandomAmplitude,
                    [](TerrainCell* cell, float v) { raiseWater(cell, v); });
}

void World::setHomogeneousFungus(FungusSpecies* species, float value) {
    std::cout << "Initializing homogeneous fungus value for all cells (" << species->getScientificName() << ") ... "
              << "\n" << std::endl;
    // Zero, a negative value or NaN lays nothing and throws nothing, yet DONE is still printed.
    if (value > 0) {
        for (TerrainCell* cell : cells) {
            layFungus(cell, species, value);
        }
    }
    std::cout << "DONE" << std::endl;
}

void World::setSphericalFungusPatch(FungusSpecies* species, unsigned int xPos, unsigned int yPos, unsigned int zPos,
                                    unsigned int radius, float value) {
    // Rejecting zero and NaN here means a spherical patch never creates a fungus with zero
    // biomass.
    if (!(value > 0)) {
        throw ConfigError("world.life.fungi", "You have entered a negative spherical fungus value (" + toText(value) +
                                                  "). Please correct it and re-run.");
    }
    spherePatch(*this, "Initializing spherical fungus patch (" + species->getScientificName() + ") ... ", xPos, yPos,
                zPos, radius, value, [&](TerrainCell* cell) { layFungus(cell, species, value); });
}

namespace {
// A negative amplitude would create fungus records with negative biomass.
void checkFungusAmplitude(const FungusSpecies* species, float amplitude) {
    // Zero passes, so layFungus still runs for every cube cell of a zero-amplitude bump.
    if (amplitude < 0) {
        throw ConfigError("world.life.fungi", "You have entered a negative Gaussian fungus amplitude (" +
                                                  toText(amplitude) + ") for " + species->getScientificName() +
                                                  ". Please correct it and re-run.");
    }
}
}  // namespace

void World::setGaussianFungusPatch(FungusSpecies* species, unsigned int xPos, unsigned int yPos, unsigned int zPos,
                                   unsigned int radius, float sigma, float amplitude) {
    // Checked before any progress output, so a rejected amplitude prints nothing for this patch.
    checkFungusAmplitude(species, amplitude);
    gaussianPatch(*this, "Initializing Gaussian fungus patch (" + species->getScientificName() + ") ... ", xPos, yPos,
                  zPos, radius, sigma, amplitude, [&](TerrainCell* cell, float v) { layFungus(cell, species, v); });
}

void World::setRandomGaussianFungusPatches(FungusSpecies* species, unsigned int numberOfPatches, float patchesRadius,
                                           float maxSigma, bool useRandomSigma, float maxAmplitude,
                                           bool useRandomAmplitude) {
    // Only the maximum is checked: drawn amplitudes take it as their upper bound, and without
    // drawing it is the amplitude itself.
    checkFungusAmplitude(species, maxAmplitude);
    std::cout << "Initializing random Gaussian fungus patches (" << species->getScientificName() << ") ... " << "\n"
              << std::endl;
    randomGaussians(*this, numberOfPatches, patchesRadius, maxSigma, useRandomSigma, maxAmplitude, useRandomAmplitude,
                    [&](TerrainCell* cell, float v) { layFungus(cell, species, v); });
}
