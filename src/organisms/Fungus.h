#pragma once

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

private:
    TerrainCell* cell;
    float biomass;
    FungusSpecies* species;
    float externalContributions;
};
