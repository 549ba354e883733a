/*
 * Builds animal records and writes their lines in the run's output tables. A constructor given
 * chromosome pairs first flattens them with the species' ChromosomesGenerator, then hands the
 * result to the flat-genome constructor. That constructor takes an identifier, sets every field
 * and then calls initTraits. The table and trait lines are formatted into a stack buffer, or into
 * a heap string when a bound on their length exceeds it, and written in one call. The genetics and
 * voracity lines go through the stream directly.
 */
#include "organisms/Animal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "genetics/ChromosomesGenerator.h"
#include "numerics/ConfigError.h"
#include "numerics/Constants.h"
#include "numerics/Random.h"
#include "numerics/TextFormat.h"
#include "organisms/Fungus.h"
#include "species/FungusSpecies.h"
#include "simulation/World.h"
#include "terrain/TerrainCell.h"

// The animal record: construction and its lines in the output tables.

int Animal::animalID = 0;

namespace {
// The identifier of the next animal made. A run that has made as many
// animals as an int numbers (or a checkpoint that says so) stops there.
int takeAnimalId(int& next) {
    // Checked before the post-increment below, so `next` never overflows int; the last number
    // handed out is one below the maximum.
    if (next == std::numeric_limits<int>::max()) {
        throw ConfigError("animals", "Error, the run has made " + std::to_string(next) +
                                         " animals, as many as their identifiers can number ... EXITING",
                          1);
    }
    return next++;
}
}  // namespace

// While a thread has its own counter set, numbers come from that counter as it stands, and
// animalID is left untouched.
int Animal::takeId() { return localIdCounter != nullptr ? (*localIdCounter)++ : takeAnimalId(animalID); }

namespace {
// The block is sized by the generator, which then writes the allele indices into it; the generator
// is the one the species holds.
GeneBlock flatGenome(const Genome& genome, AnimalSpecies* s) {
    ChromosomesGenerator& generator = s->getChromosomesGenerator();
    GeneBlock genes(generator.getGenomeBytes());
    generator.flatten(genome, genes.data());
    return genes;
}
}  // namespace

RandomGenerators& Animal::random() const { return cell->getWorld()->random(); }

Pool& Animal::memoryPool() const { return cell->getWorld()->memoryPool(); }

// The genome is flattened before delegating, so both constructors end in the same initialisation.
Animal::Animal(const Genome& genome, TerrainCell* c, int egg, int g1, int g2, int id1, int id2, AnimalSpecies* s,
               unsigned int g, unsigned int mode, int inst)
    : Animal(flatGenome(genome, s), c, egg, g1, g2, id1, id2, s, g, mode, inst) {}

// Members are initialised in declaration order, so species is set before takeId runs. 2147483647
// is the largest int, and the NaN moult masses mark them as not kept.
Animal::Animal(GeneBlock flat, TerrainCell* c, int egg, int g1, int g2, int id1, int id2,
               AnimalSpecies* s, unsigned int g, unsigned int mode, int inst)
    : species(s), id(takeId()), predatedByID(-1), lifeStage(UNBORN), huntingMode(static_cast<HuntingMode>(mode)),
      traits(s->getNTraits()), cell(c), lastDayMoved(-1), cellsMovedToday(0), stepsToday(0),
      encountersWithPredators(0), eating(false), settledAmongMates(false), foodMass(0.0), baseBodySize(0.0),
      baseEnergyTank(0.0), baseSpeed(0.0), baseAssim(0.0), condition(0.0), baseVoracity(0.0), baseSearchArea(0.0),
      moultBody(std::nan("")), moultMassForTuning(std::nan("")), moultMassForGrowth(std::nan("")),
      instar(inst), lastInstarDuration(2147483647), dayOfLastMolt(-1), dateOfDeath(-1), phenoIni(0.0), dateEgg(egg),
      g_numb_prt1(g1), g_numb_prt2(g2), ID_prt1(id1), ID_prt2(id2), repCount(0), fecundity(0), ageFirstRep(-1),
      lifeStageBeforePredation(UNBORN), gender(g), daysDigest(0), preyCaughtToday(0), genes(std::move(flat)) {
    // Runs only once every field, the genome block included, has its value.
    initTraits();
}

// ---------------------------------------------------------------- records

std::ostream& operator<<(std::ostream& os, const Animal& a) {
    // The line is built once, exactly as appendTableLine appends it, and then written in a single
    // call.
    std::string line;
    appendTableLine(line, a);
    return os.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void appendTableLine(std::string& out, const Animal& a) {
    using textformat::NUMBER_CAPACITY;
    const TerrainCell* c = a.getCell();
    const std::string& name = a.getSpecies()->getScientificName();
    const auto& traits = a.getTraits();
    // Room for every field and its tab; a line is written in one go. The
    // stack buffer holds the line of any species with up to a hundred traits.
    char local[4096];
    std::string spill;
    char* first = local;
    // The line has the name and nineteen number fields before the traits; counting twenty leaves
    // one spare. Each field takes at most NUMBER_CAPACITY characters plus its tab. With 100 traits
    // this is 120 * 33 = 3960, which fits the 4096-byte buffer for names up to 136 characters.
    const std::size_t bound = name.size() + (20 + traits.size()) * (NUMBER_CAPACITY + 1);
    if (bound > sizeof local) {
        spill.resize(bound);
        first = &spill[0];
    }
    char* p = first;
    // Every value, traits included, is followed by a tab, so the line ends in a tab and has no
    // newline.
    const auto integer = [&p](auto value) {
        p = textformat::writeInteger(p, value);
        *p++ = '\t';
    };
    const auto real = [&p](double value) {
        p = textformat::writeReal(p, value);
        *p++ = '\t';
    };
    integer(a.getId());
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '\t';
    integer(c->getX());
    integer(c->getY());
    integer(c->getZ());
    integer(static_cast<unsigned int>(a.getLifeStage()));
    integer(a.getInstar());
    real(a.getPhenoIni());
    for (int value : {a.getDateEgg(), a.getAgeFirstRep(), a.getRepCount(), a.getFecundity(), a.getDateOfDeath(),
                      a.getG_numb_prt1(), a.getG_numb_prt2(), a.getID_prt1(), a.getID_prt2(),
                      a.getEncountersWithPredators()}) {
        integer(value);
    }
    // Only the number of recorded events is written, not the events themselves.
    integer(static_cast<unsigned int>(a.getEncounterEvents().size()));
    integer(a.getDaysDigest());
    for (std::size_t i = 0; i < traits.size(); ++i) {
        real(traits[i]);
    }
    out.append(first, static_cast<std::size_t>(p - first));
}

void Animal::printTraits(std::ostream& os) const {
    using textformat::NUMBER_CAPACITY;
    const std::string& name = species->getScientificName();
    // Formatted on the stack (one line per new animal, a million in a large
    // world's build), spilled to the heap only for a very long line.
    char local[4096];
    std::string spill;
    char* first = local;
    // Five number fields precede the traits, plus one spare, and the final +1 leaves room for the
    // newline.
    const std::size_t bound = name.size() + (6 + traits.size()) * (NUMBER_CAPACITY + 1) + 1;
    if (bound > sizeof local) {
        spill.resize(bound);
        first = &spill[0];
    }
    char* p = textformat::writeInteger(first, id);
    *p++ = '\t';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    // Here the tab comes before each parent field, so the name is followed by a single tab.
    for (int value : {g_numb_prt1, g_numb_prt2, ID_prt1, ID_prt2}) {
        *p++ = '\t';
        p = textformat::writeInteger(p, value);
    }
    *p++ = '\t';
    for (std::size_t i = 0; i < traits.size(); ++i) {
        p = textformat::writeReal(p, traits[i]);
        *p++ = '\t';
    }
    *p++ = '\n';
    // The trait list keeps its last tab before the newline.
    os.write(first, static_cast<std::streamsize>(p - first));
}

void Animal::printGenetics(std::ostream& os) const {
    os << id << "\t" << species->getScientificName() << "\t" << g_numb_prt1 << "\t" << g_numb_prt2 << "\t" << ID_prt1
       << "\t" << ID_prt2 << "\t";
    // As the chromosome pairs print: every allele followed by a tab.
    const ChromosomesGenerator& generator = species->getChromosomesGenerator();
    // Each allele value is looked up from the flat block by its position.
    for (std::size_t i = 0; i < generator.getGenomeLength(); ++i) {
        os << generator.alleleAt(genes.data(), i) << "\t";
    }
    os << "\n";
}

// Builds a new Genome on every call from the flat block.
Genome Animal::getChromosomes() const { return species->getChromosomesGenerator().expand(genes.data()); }

void Animal::printVoracities(std::ostream& os) const {
    os << id << "\t" << species->getScientificName() << "\t" << static_cast<unsigned int>(lifeStage) << "\t" << instar
       << "\t" << traits[VORACITY] << "\t" << foodMass << "\t" << preyCaughtToday << "\t" << cellsMovedToday << "\t"
       << stepsToday << "\t" << traits[SEARCH_AREA] << "\t";
    // The line ends with a tab before the newline, like the others.
    os << "\n";
}
