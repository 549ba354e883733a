#pragma once

#include <cstdint>
#include <vector>

class BinaryReader;
class BinaryWriter;
class FungusSpecies;
class TerrainCell;

// The biomass of one fungus species in one cell.
class Fungus {
public:
    Fungus(FungusSpecies* species, float biomass);

    float getBiomass() const { return biomass; }
    void setBiomass(float b) { biomass = b; }
    void substractBiomass(float amount) { biomass -= amount; }
    FungusSpecies* getSpecies() const { return species; }
    void setCell(TerrainCell* c) { cell = c; }
    TerrainCell* getCell() const { return cell; }
    float getExternalContributions() const { return externalContributions; }

    // Biomass from neighbours waits here until the commit of the day.
    void addBiomass(float amount) { externalContributions += amount; }
    void processExternalContributions();
    // One day of growth; returns the biomass that did not fit in the cell.
    float grow();

    // Checkpoints: the species' ID, the biomass and what waits to be
    // committed. Loading raises StateMismatch for an ID not in `speciesById`.
    static constexpr std::uint32_t STATE_VERSION = 1;
    void saveState(BinaryWriter& out) const;
    static Fungus* loadState(BinaryReader& in, const std::vector<FungusSpecies*>& speciesById);

private:
    TerrainCell* cell;
    float biomass;
    FungusSpecies* species;
    float externalContributions;
};
