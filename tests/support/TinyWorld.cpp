/*
 * Builds small worlds for tests and fills them. The constructor fixes the grid size, a cell size
 * of 1, the temperature and the K range, then initialises the terrain. The add methods create
 * species, fungi and animals, register species with the world or place organisms in a cell, and
 * hand back raw pointers for the test to adjust. Every animal species must be added before
 * finishSpecies, which runs setInitialPredationEventsOnOtherSpecies over each registered animal
 * species. Animals draw chromosomes with the world's shared generators, so each addAnimal advances
 * the stream a test may later reseed.
 */
#include "support/TinyWorld.h"

TinyWorld::TinyWorld(unsigned int width, unsigned int length, unsigned int depth, float temperature, double minK,
                     double maxK)
    : world_(new World()) {
    world_->setWidth(width);
    world_->setLength(length);
    world_->setDepth(depth);
    world_->setCellSize(1.0f);
    world_->setTemperature(temperature);
    world_->setMinK(minK);
    world_->setMaxK(maxK);
    // Runs after every setter, so the grid is built with these dimensions and settings.
    world_->initializeTerrain();
}

FungusSpecies* TinyWorld::addFungusSpecies(const std::string& name, double minHR, double maxHR, double zeroFungi,
                                           double maxRScale) {
    // 0.65 and 25.0 are fixed constructor arguments shared by every test fungus species.
    FungusSpecies* s = new FungusSpecies(name, 0.65, 25.0);
    s->setGrowingRateParams(minHR, maxHR, maxRScale);
    s->setZeroFungi(zeroFungi);
    world_->addFungusSpecies(s);
    return s;
}

Fungus* TinyWorld::addFungus(TerrainCell* cell, FungusSpecies* species, float biomass) {
    Fungus* f = new Fungus(species, biomass);
    cell->addFungus(f);
    return f;
}

AnimalSpecies* TinyWorld::addAnimalSpecies(const std::string& name, HuntingMode mode) {
    AnimalSpecies* s = new AnimalSpecies(name, 13, 4, 4, 0.0, 1, world_->random());
    s->setDefaultHuntingMode(mode);
    // Every trait gets the range [1, 2], so genetic values map into [1, 2] unless a test overrides
    // them.
    for (const std::string& trait : AnimalSpecies::traitNames()) {
        s->addTrait(trait, 1.0, 2.0, 0.0, 10.0);
    }
    // Comes after the loop, so it replaces the lower limit of 0 just set for body_size.
    s->addTraitMinLimit("body_size", 0.001);
    s->computeRestrictedTraits();
    s->setCorrelationCoeficientRHO(0.0);
    s->setDeadlyTank(0.1);
    s->setAssignedForGrowth(0.9);
    s->setNumberOfInstars(3);
    s->setPercentOfTimeSinceLastInstar(1.5);
    s->setMinRandomForPredation(0.0);
    s->setMaxRandomForPredation(1.0);
    s->setMinRandomForEncounters(0.0);
    s->setMaxRandomForEncounters(1.0);
    s->setMinCondition(0.3);
    s->setMaxEncountersT(10.0);
    s->setMaxSearchAreaT(10.0);
    s->setSdSizeHunted(1.0);
    s->setSdVorHunted(1.0);
    s->setSdSpdHunted(1.0);
    s->setSdSizeHunter(1.0);
    s->setSdVorHunter(1.0);
    s->setSdSpdHunter(1.0);
    s->setSdSearchAreaHunter(1.0);
    s->setSdSizeXSize(1.0);
    s->setSdVorXVor(1.0);
    s->setSdSpdRatio(1.0);
    s->setSdSizeRatio(1.0);
    s->setQ10phenology(1.0);
    s->setA(0.02);
    s->setB(2.5);
    s->setForDensitiesGrowth(1.25);
    s->setForDensitiesEggSize(0.01);
    s->setEcosystemSize(10.0);
    s->setMaxVoracityT(0.05);
    s->setKeepForSurv(2.0);
    s->setMaxReproductionEvents(3);
    s->setAssignedForReproduction(0.8);
    s->setForControlingDryBodyMass(1.0);
    s->setProbabilityDeathFromBackground(0.0);
    world_->addAnimalSpecies(s);
    return s;
}

void TinyWorld::finishSpecies() {
    for (AnimalSpecies* s : world_->getAnimalSpeciesList()) {
        s->setInitialPredationEventsOnOtherSpecies();
    }
}

std::vector<double> TinyWorld::defaultTraits() {
    // energy, growth, pheno, body, assim, voracity, speed, search_area,
    // met_rate, vorQ10, spdQ10, srchQ10, actE_met
    return {0.05, 1.25, 0.0, 0.05, 0.6, 0.02, 1.0, 3.0, 0.75, 1.0, 1.0, 1.0, 0.6};
}

std::vector<double> TinyWorld::traitsWith(std::initializer_list<std::pair<TraitIndex, double>> values) {
    std::vector<double> t = defaultTraits();
    for (const std::pair<TraitIndex, double>& v : values) {
        // Indexes by TraitIndex, so each index must be below the vector's 13 entries, and a
        // repeated trait keeps its last value. For example, {{BODY_SIZE, 1.0}} yields the defaults
        // with body 1.0.
        t[v.first] = v.second;
    }
    return t;
}

Animal* TinyWorld::addAnimal(TerrainCell* cell, AnimalSpecies* species, LifeStage stage,
                             const std::vector<double>& traits, unsigned int gender) {
    Animal* a = new Animal(species->getChromosomesGenerator().getChromosomes(world_->random()), cell, 0, 0, 0, -1, -1, species, gender,
                           species->getDefaultHuntingMode(), 1);
    // A shorter vector leaves the remaining traits as the constructor set them.
    for (unsigned int i = 0; i < traits.size(); ++i) {
        a->setTrait(i, traits[i]);
    }
    // Set before addAnimal, so the animal lands in that stage's container.
    a->setLifeStage(stage);
    cell->addAnimal(a);
    return a;
}

// Equal minimum and maximum pin each draw. With encounter 0 and predation 1, every meeting happens
// and every kill fails.
void setRandomBounds(AnimalSpecies* s, double encounter, double predation) {
    s->setMinRandomForEncounters(encounter);
    s->setMaxRandomForEncounters(encounter);
    s->setMinRandomForPredation(predation);
    s->setMaxRandomForPredation(predation);
}
