/*
 * Writes an animal to a binary checkpoint and rebuilds it from one, then checks the rebuilt animal
 * against its species. saveState and loadState walk the same fields in the same order, so any
 * field added to one must be added to the other at the same place. Terrain cells are stored as
 * numbers through AnimalStateRefs, and a missing cell is stored as NO_CELL. loadState accepts an
 * older layout through its version argument. It throws StateMismatch on an unknown species, a
 * genome that does not fit, a wrong trait count, an out-of-range life stage or any value
 * firstImpossibleValue rejects.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "numerics/BinaryRecord.h"
#include "organisms/Animal.h"

namespace {
// Stored in place of a cell number when the pointer is null, so no real cell number may equal it.
constexpr std::uint32_t NO_CELL = 0xFFFFFFFFu;
}  // namespace

// The field order written here is the format: loadState reads it back field by field with no tags,
// so reordering either side misreads every later field.
void Animal::saveState(BinaryWriter& out, const AnimalStateRefs& refs) const {
    const auto numberOf = [&refs](const TerrainCell* c) { return c == nullptr ? NO_CELL : refs.numberOf(c); };
    out.put<std::int32_t>(id);
    out.put<std::uint32_t>(species->getID());
    out.put<std::int32_t>(huntingMode);
    out.putVector(genes);
    out.putVector(traits.toVector());
    out.put<std::uint32_t>(numberOf(cell));
    out.put<std::uint32_t>(cellsMovedToday);
    out.put<std::uint32_t>(stepsToday);
    out.put<std::int32_t>(lifeStage);
    out.putVector(encounterEvents);
    // These seven ints are read back by loadState into the same members in this same order.
    for (int v : {predatedByID, encountersWithPredators, instar, lastInstarDuration, dayOfLastMolt, dateOfDeath,
                  lastDayMoved}) {
        out.put<std::int32_t>(v);
    }
    out.put<double>(phenoIni);
    out.put<std::int32_t>(dateEgg);
    for (double v : {baseBodySize, baseEnergyTank, baseSpeed, baseAssim, condition, baseVoracity, baseSearchArea}) {
        out.put<double>(v);
    }
    for (int v : {g_numb_prt1, g_numb_prt2, ID_prt1, ID_prt2, repCount, fecundity, ageFirstRep}) {
        out.put<std::int32_t>(v);
    }
    out.put<std::int32_t>(lifeStageBeforePredation);
    out.put<std::uint32_t>(gender);
    out.put<std::uint8_t>(eating ? 1 : 0);
    out.put<double>(foodMass);
    out.put<std::int32_t>(daysDigest);
    // The count goes first so the reader knows how many cell numbers follow.
    out.put<std::uint64_t>(searchedCells.size());
    for (const TerrainCell* c : searchedCells) {
        out.put<std::uint32_t>(numberOf(c));
    }
    out.put<std::int32_t>(preyCaughtToday);
    out.put<std::uint8_t>(settledAmongMates ? 1 : 0);
}

// Returns the name of the first field found outside what a run can produce, or nullptr when all
// pass; the checks run in a fixed order, so only the first failure is named.
const char* Animal::firstImpossibleValue() const {
    if (id < 0) {
        return "id";
    }
    if (huntingMode != species->getDefaultHuntingMode()) {
        return "hunting mode";
    }
    for (unsigned int i = 0; i < traits.size(); ++i) {
        if (!std::isfinite(traits[i])) {
            return "trait value";
        }
    }
    // Metabolism starves an animal whose reserve falls below the species' floor.
    if (!(traits[BODY_SIZE] > 0) || !(traits[ENERGY_TANK] >= std::min(0.0, species->getDeadlyTank() * traits[BODY_SIZE]))) {
        return "dry mass";
    }
    if (cell == nullptr) {
        return "cell";
    }
    for (const TerrainCell* c : searchedCells) {
        if (c == nullptr) {
            return "searched cell";
        }
    }
    // The instar may equal the species' number of instars, not only lie below it.
    if (instar < 0 || instar > species->getNumberOfInstars()) {
        return "instar";
    }
    if (gender > 1) {
        return "gender";
    }
    // Days are counted from 0; -1 marks one that has not come.
    for (int v : {lastDayMoved, dayOfLastMolt, dateOfDeath, dateEgg, ageFirstRep, predatedByID, ID_prt1, ID_prt2}) {
        if (v < -1) {
            return "day or identifier";
        }
    }
    for (int v : {encountersWithPredators, lastInstarDuration, g_numb_prt1, g_numb_prt2, repCount, fecundity,
                  daysDigest, preyCaughtToday}) {
        if (v < 0) {
            return "count";
        }
    }
    for (double v : {phenoIni, baseSpeed, baseAssim, condition, baseVoracity, baseSearchArea}) {
        if (!std::isfinite(v)) {
            return "base trait value";
        }
    }
    // The egg's mass, which a clutch is divided by, is made of the base body.
    if (!(baseBodySize > 0) || !std::isfinite(baseBodySize)) {
        return "mass";
    }
    for (double v : {baseEnergyTank, foodMass}) {
        if (!isFiniteAtLeastZero(v)) {
            return "mass";
        }
    }
    return nullptr;
}

// Reads the fields in saveState's order. The animal is held by a unique_ptr until every check
// passes, so a throw never hands back a half-built animal.
Animal* Animal::loadState(BinaryReader& in, std::uint32_t version, const AnimalStateRefs& refs) {
    const auto cellAt = [&refs](std::uint32_t n) { return n == NO_CELL ? nullptr : refs.cellAt(n); };
    const std::int32_t id = in.get<std::int32_t>();
    const std::uint32_t speciesId = in.get<std::uint32_t>();
    // The species ID is checked against the configuration's table before it is used as an index.
    if (speciesId >= refs.speciesById.size() || refs.speciesById[speciesId] == nullptr) {
        throw StateMismatch("names an animal species the configuration does not have");
    }
    AnimalSpecies* species = refs.speciesById[speciesId];
    const std::int32_t mode = in.get<std::int32_t>();
    const std::vector<std::uint8_t> read = in.getVector<std::uint8_t>();
    GeneBlock genes(read.begin(), read.end(), GeneAllocator(refs.pool));
    // The genome is checked before the animal is built, because the constructor receives it.
    if (!species->getChromosomesGenerator().holdsGenome(genes)) {
        throw StateMismatch("holds a genome that does not fit its species");
    }
    // The constructor arguments other than genes, species and hunting mode are placeholders; the
    // reads below overwrite them.
    std::unique_ptr<Animal> a(new (*refs.pool)
                                  Animal(std::move(genes), nullptr, 0, 0, 0, -1, -1, species, 0,
                                         static_cast<unsigned int>(mode), 0));
    a->id = id;
    a->traits.assign(in.getVector<double>());
    a->cell = cellAt(in.get<std::uint32_t>());
    a->cellsMovedToday = in.get<std::uint32_t>();
    a->stepsToday = in.get<std::uint32_t>();
    a->lifeStage = static_cast<LifeStage>(in.get<std::int32_t>());
    a->encounterEvents = in.getVector<int>();
    for (int* v : {&a->predatedByID, &a->encountersWithPredators, &a->instar, &a->lastInstarDuration,
                   &a->dayOfLastMolt, &a->dateOfDeath, &a->lastDayMoved}) {
        *v = in.get<std::int32_t>();
    }
    a->phenoIni = in.get<double>();
    a->dateEgg = in.get<std::int32_t>();
    for (double* v : {&a->baseBodySize, &a->baseEnergyTank, &a->baseSpeed, &a->baseAssim, &a->condition,
                      &a->baseVoracity, &a->baseSearchArea}) {
        *v = in.get<double>();
    }
    for (int* v :
         {&a->g_numb_prt1, &a->g_numb_prt2, &a->ID_prt1, &a->ID_prt2, &a->repCount, &a->fecundity, &a->ageFirstRep}) {
        *v = in.get<std::int32_t>();
    }
    a->lifeStageBeforePredation = static_cast<LifeStage>(in.get<std::int32_t>());
    a->gender = in.get<std::uint32_t>();
    a->eating = in.get<std::uint8_t>() != 0;
    a->foodMass = in.get<double>();
    a->daysDigest = in.get<std::int32_t>();
    // Only version 0 holds this block: count(8) gives its entry count, and each entry takes 8
    // bytes that are skipped unread.
    if (version == 0) {
        // The cell and the prey's ID of each kill of the last walk.
        in.skip(static_cast<std::size_t>(in.count(8) * 8));
    }
    const std::uint64_t searched = in.count(4);
    for (std::uint64_t k = 0; k < searched; ++k) {
        a->searchedCells.push_back(cellAt(in.get<std::uint32_t>()));
    }
    a->preyCaughtToday = in.get<std::int32_t>();
    a->settledAmongMates = in.get<std::uint8_t>() != 0;
    // These range checks wait until every field is read, because the trait vector and both life
    // stages come from the stream.
    if (a->traits.size() != species->getNTraits() || a->lifeStage >= NUMBER_OF_LIFE_STAGES ||
        a->lifeStageBeforePredation >= NUMBER_OF_LIFE_STAGES) {
        throw StateMismatch("holds an animal that does not fit its species");
    }
    const char* wrong = a->firstImpossibleValue();
    if (wrong != nullptr) {
        throw StateMismatch("holds an animal (id " + std::to_string(id) + ", " + species->getScientificName() +
                            ") whose " + wrong + " no run can give it");
    }
    // Ownership passes to the caller only here, after all checks.
    return a.release();
}
