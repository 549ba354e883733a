/*
 * Keeps a cell's fungi, each pointed back at the cell and found by a scan of getFungus. Growth
 * runs one of two ways. Serially, growFungi hands each fungus's excess straight to the cells at
 * distance 1. In the parallel schedule, growFungiKeepingSpill lists the shares, and the caller
 * gives them to each neighbour through takeSpill. Grazing lowers a fungus through substractFungus,
 * which drops it below a threshold, and the chemostat resets the cell's initial fungus.
 */
#include "terrain/TerrainCell.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "numerics/Random.h"
#include "organisms/Animal.h"
#include "organisms/Fungus.h"
#include "numerics/ConfigError.h"
#include "simulation/World.h"
#include "species/AnimalSpecies.h"
#include "species/FungusSpecies.h"
#include "terrain/ForageMap.h"
#include "terrain/MateMap.h"
#include "terrain/CellContainers.h"

using namespace cellcontainers;

// The fungi of a cell: growth, spill-over, the chemostat and grazing.

// ---------------------------------------------------------------- fungi

void TerrainCell::addFungus(Fungus* f) {
    f->setCell(this);
    fungi.push_back(f);
}

float TerrainCell::getTotalFungusBiomass() const {
    float total = 0.0f;
    for (const Fungus* f : fungi) {
        total += f->getBiomass();
    }
    return total;
}

// Returns a fresh stock, where fillFungiStock reuses the caller's storage.
FungiStock TerrainCell::getFungiStock(const std::vector<FungusSpecies*>& species, bool onlyPositive) const {
    FungiStock stock;
    fillFungiStock(species, onlyPositive, stock);
    return stock;
}

void TerrainCell::fillFungiStock(const std::vector<FungusSpecies*>& species, bool onlyPositive,
                                 FungiStock& stock) const {
    stock.clear();
    for (FungusSpecies* s : species) {
        const float biomass = getFungusBiomass(*s);
        // A species with no fungus here counts as 0, so with onlyPositive false every species
        // appears; with it true, zero and negative biomass are left out.
        if (!onlyPositive || biomass > 0) {
            // Fungus species IDs follow the world's fungus species order; a
            // stable insertion keeps equal IDs in the order given.
            std::size_t at = stock.size();
            // An insertion from the back by ID: species given as IDs 3, 1, 2 come out as 1, 2, 3.
            while (at > 0 && stock[at - 1].first->getID() > s->getID()) {
                --at;
            }
            stock.emplace(stock.begin() + static_cast<std::ptrdiff_t>(at), s, biomass);
        }
    }
}

void TerrainCell::growFungi() {
    // The growth order is reshuffled on every call from the world's random source.
    shuffleWithRand(world->random(), fungi);
    for (std::size_t i = 0; i < fungi.size(); ++i) {
        Fungus* fungus = fungi[i];
        const float excess = fungus->grow();
        if (excess > 0) {
            const std::vector<TerrainCell*>& shell = getCellsAtDistance(1);
            if (shell.empty()) {
                continue;
            }
            // The excess is split evenly over the shell, which is smaller at grid edges: 2.6 over
            // 26 neighbours is 0.1 each, and over a corner's 7 about 0.37. With no neighbours, the
            // excess is not passed on.
            const float share = excess / static_cast<float>(shell.size());
            for (TerrainCell* neighbour : shell) {
                Fungus* there = neighbour->getFungus(*fungus->getSpecies());
                if (there != nullptr) {
                    there->addBiomass(share);
                } else {
                    // A neighbour without the species gets a new fungus holding just the share,
                    // which that neighbour then owns.
                    neighbour->addFungus(new Fungus(fungus->getSpecies(), share));
                }
            }
        }
    }
}

void TerrainCell::growFungiKeepingSpill(Spill& spill) {
    // Cleared first, so spill lists one entry per fungus that overflowed in this call, each share
    // already divided by the shell size.
    spill.clear();
    shuffleWithRand(world->random(), fungi);
    for (Fungus* fungus : fungi) {
        const float excess = fungus->grow();
        if (excess > 0) {
            const std::vector<TerrainCell*>& shell = getCellsAtDistance(1);
            if (!shell.empty()) {
                spill.emplace_back(fungus->getSpecies(), excess / static_cast<float>(shell.size()));
            }
        }
    }
}

void TerrainCell::takeSpill(FungusSpecies* species, float share) {
    Fungus* there = getFungus(*species);
    if (there != nullptr) {
        there->addBiomass(share);
    } else {
        // The same hand-over as in growFungi.
        addFungus(new Fungus(species, share));
    }
}

void TerrainCell::commitFungiSpread() {
    for (Fungus* f : fungi) {
        f->processExternalContributions();
    }
}

void TerrainCell::setFungiFromChemostatEffect(const std::vector<FungusSpecies*>& species, float effect) {
    // Written as a negation so that NaN water also skips; a cell without water keeps its fungi as
    // they are.
    if (!(water > 0)) {
        return;
    }
    for (FungusSpecies* s : species) {
        // Only the species the cell was first laid with: its biomass is set, not added, to the
        // first biomass times effect, so 4 times 0.5 gives 2.
        if (static_cast<int>(s->getID()) == auxFungusSpeciesId) {
            const float biomass = auxInitialFungiBiomass * effect;
            Fungus* f = getFungus(*s);
            if (f != nullptr) {
                f->setBiomass(biomass);
            } else {
                addFungus(new Fungus(s, biomass));
            }
        }
    }
}

void TerrainCell::substractFungus(FungusSpecies* s, double amount) {
    Fungus* f = getFungus(*s);
    if (f == nullptr) {
        return;
    }
    f->substractBiomass(static_cast<float>(amount));
    // The fungus is removed once its biomass falls to the weighted minimum capacity divided by the
    // species' zero-fungi value: 10 / 100 gives 0.1, so 0.08 left is removed.
    if (static_cast<double>(weightedMinimumFungiCapacity) / s->getZeroFungi() >= f->getBiomass()) {
        removeValue(fungi, f);
        delete f;
    }
}
