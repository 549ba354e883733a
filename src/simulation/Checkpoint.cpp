// Checkpoint file layout (machine byte order):
//   "EDAPHCKP", u32 format version, string program version, u32 configuration
//   digest, u64 length of what follows up to the checksum,
//   u32 day, u32 seed, output file sizes, random generators, counters,
//   species, cells (fungi and animals in container order),
//   u32 CRC-32 of everything before it.
#include "simulation/Checkpoint.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include <boost/crc.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include "genetics/ChromosomesGenerator.h"
#include "io/BinaryRecord.h"
#include "io/CheckedFile.h"
#include "io/ProgramVersion.h"
#include "numerics/ConfigError.h"
#include "numerics/Random.h"
#include "numerics/RandomGenerators.h"
#include "organisms/Animal.h"
#include "organisms/Fungus.h"
#include "simulation/World.h"
#include "terrain/TerrainCell.h"

namespace fs = boost::filesystem;

namespace {
const char MAGIC[8] = {'E', 'D', 'A', 'P', 'H', 'C', 'K', 'P'};
// 2: genomes as allele indices, the run's whole file list.
// 3: a checksum of each file that a resume checks.
constexpr std::uint32_t FORMAT_VERSION = 3;
constexpr std::uint32_t OLDEST_FORMAT_VERSION = 2;
constexpr std::uint32_t NO_INDEX = 0xFFFFFFFFu;

// Directories that only the run writes into, a file per day (or rewritten each
// day): whatever appears there after the checkpoint is removed on resume.
bool isRunDirectory(const std::string& name) {
    return name == "Snapshots" || name == "Matrices" || name.rfind("animals_each_day_", 0) == 0;
}

// Whether a resume checks the file: the growing ones, whose recorded part it
// keeps, and the per-day tables and snapshots. Files written whole elsewhere
// may change (the run_params copy may be given more days, the matrix is
// rewritten every day).
bool checkedOnResume(const std::string& name, bool growing) {
    const std::string directory = name.substr(0, name.find('/'));
    return growing || (directory != name && isRunDirectory(directory) && directory != "Matrices");
}

std::uint32_t reflect32(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i) {
        r = (r << 1) | (v & 1);
        v >>= 1;
    }
    return r;
}

// The CRC-32 of bytes [0, to) of a file, given that of [0, from); raises
// ConfigError (status 1) when the file cannot be read that far.
std::uint32_t continueCrc32(const std::string& path, std::uint32_t crcSoFar, std::uint64_t from, std::uint64_t to) {
    boost::crc_32_type crc(reflect32(crcSoFar ^ 0xFFFFFFFFu));
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<char> chunk(1 << 20);
    for (std::uint64_t left = to - from; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        if (!in.read(chunk.data(), static_cast<std::streamsize>(n))) {
            throw ConfigError(path, "Error, cannot read " + path + " back to record it in the checkpoint", 1);
        }
        crc.process_bytes(chunk.data(), n);
        left -= n;
    }
    return crc.checksum();
}

}  // namespace

std::vector<CheckpointFile> CheckpointLedger::record(const RunFiles& files) {
    std::vector<CheckpointFile> entries;
    for (const std::string& name : files.files()) {
        CheckpointFile f;
        f.name = name;
        f.growing = files.isOpen(name);
        boost::system::error_code error;
        const std::uintmax_t size = fs::file_size(files.path(name), error);
        // The checkpoint's own earlier size says only when the previous one
        // was written, which a stop and resume changes.
        f.size = error || name == CHECKPOINT_FILE_NAME ? 0 : static_cast<std::uint64_t>(size);
        f.checked = !error && name != CHECKPOINT_FILE_NAME && checkedOnResume(name, f.growing);
        if (f.checked) {
            auto known = known_.find(name);
            if (known != known_.end() && known->second.size == f.size) {
                f.crc = known->second.crc;
            } else if (known != known_.end() && f.growing && known->second.size < f.size) {
                f.crc = continueCrc32(files.path(name), known->second.crc, known->second.size, f.size);
            } else {
                f.crc = continueCrc32(files.path(name), 0, 0, f.size);
            }
            known_[name] = f;
        }
        entries.push_back(f);
    }
    return entries;
}

namespace {
[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw ConfigError(path, "Error, the checkpoint " + path + " " + why + "; the run cannot be resumed ... EXITING");
}
}  // namespace

// Reads and writes the private state of the simulation's classes.
class CheckpointAccess {
public:
    static void save(const World& world, BinaryWriter& out);
    static void load(World& world, BinaryReader& in, const std::string& path);

private:
    static void saveAnimal(const Animal& a, BinaryWriter& out,
                           const std::unordered_map<const TerrainCell*, std::uint32_t>& cellIndex);
    struct PendingPrey {
        Animal* hunter;
        std::size_t slot;
        std::int32_t preyId;
    };
    static Animal* loadAnimal(World& world, BinaryReader& in, const std::vector<AnimalSpecies*>& speciesByIndex,
                              std::vector<PendingPrey>& pending, const std::string& path);
};

namespace {
std::uint32_t indexOf(const std::unordered_map<const TerrainCell*, std::uint32_t>& cellIndex, const TerrainCell* c) {
    if (c == nullptr) {
        return NO_INDEX;
    }
    return cellIndex.at(c);
}

TerrainCell* cellAt(const World& world, std::uint32_t index) {
    if (index == NO_INDEX) {
        return nullptr;
    }
    if (index >= world.getCells().size()) {
        throw std::out_of_range("cell index");
    }
    return world.getCells()[index];
}

}  // namespace

void CheckpointAccess::saveAnimal(const Animal& a, BinaryWriter& out,
                                  const std::unordered_map<const TerrainCell*, std::uint32_t>& cellIndex) {
    out.put<std::int32_t>(a.id);
    out.put<std::uint32_t>(a.species->getID());
    out.put<std::int32_t>(a.huntingMode);
    // Allele indices into the species' tables, which the checkpoint also holds.
    out.putVector(a.genes);
    out.putVector(a.traits.toVector());
    out.put<std::uint32_t>(indexOf(cellIndex, a.cell));
    out.put<std::uint32_t>(a.cellsMovedToday);
    out.put<std::uint32_t>(a.stepsToday);
    out.put<std::int32_t>(a.lifeStage);
    out.putVector(a.encounterEvents);
    for (int v : {a.predatedByID, a.encountersWithPredators, a.instar, a.lastInstarDuration, a.dayOfLastMolt,
                  a.dateOfDeath, a.lastDayMoved}) {
        out.put<std::int32_t>(v);
    }
    out.put<double>(a.phenoIni);
    out.put<std::int32_t>(a.dateEgg);
    for (double v : {a.baseBodySize, a.baseEnergyTank, a.baseSpeed, a.baseAssim, a.condition, a.baseVoracity,
                     a.baseSearchArea}) {
        out.put<double>(v);
    }
    for (int v : {a.g_numb_prt1, a.g_numb_prt2, a.ID_prt1, a.ID_prt2, a.repCount, a.fecundity, a.ageFirstRep}) {
        out.put<std::int32_t>(v);
    }
    out.put<std::int32_t>(a.lifeStageBeforePredation);
    out.put<std::uint32_t>(a.gender);
    out.put<std::uint8_t>(a.eating ? 1 : 0);
    out.put<double>(a.foodMass);
    out.put<std::int32_t>(a.daysDigest);
    // The kills of a walk are handled as soon as it ends and the list is
    // cleared before the next walk: between days it holds only stale entries,
    // whose addresses a later animal may reuse. None is kept.
    out.put<std::uint64_t>(0);
    out.put<std::uint64_t>(a.searchedCells.size());
    for (const TerrainCell* c : a.searchedCells) {
        out.put<std::uint32_t>(indexOf(cellIndex, c));
    }
    out.put<std::int32_t>(a.preyCaughtToday);
    out.put<std::uint8_t>(a.settledAmongMates ? 1 : 0);
}

void CheckpointAccess::save(const World& world, BinaryWriter& out) {
    out.put<std::int32_t>(Animal::animalID);
    out.put<std::uint32_t>(Species::speciesCounter);
    out.put<std::uint32_t>(world.width);
    out.put<std::uint32_t>(world.length);
    out.put<std::uint32_t>(world.depth);

    out.put<std::uint64_t>(world.fungusSpeciesList.size());
    for (const FungusSpecies* s : world.fungusSpeciesList) {
        out.put<std::uint32_t>(s->getID());
        out.putString(s->getScientificName());
    }
    out.put<std::uint64_t>(world.animalSpeciesList.size());
    for (AnimalSpecies* s : world.animalSpeciesList) {
        out.put<std::uint32_t>(s->getID());
        out.putString(s->getScientificName());
        out.put<std::uint8_t>(s->extinguished ? 1 : 0);
        out.putVector(s->predationEventsOnOtherSpecies);
        out.putVector(s->minObservedTraits);
        out.putVector(s->maxObservedTraits);
        // The recombination pattern is drawn when the species is built; saved
        // to prove the rebuilt species is the same.
        const ChromosomesGenerator& g = s->getChromosomesGenerator();
        out.put<std::int32_t>(g.getCrossoverPoint());
        out.putVector(g.getShuffledSlots());
        out.put<std::uint64_t>(g.getLoci().size());
        for (const Locus& locus : g.getLoci()) {
            out.putVector(locus.getAlleles());
        }
    }

    std::unordered_map<const TerrainCell*, std::uint32_t> cellIndex;
    for (std::size_t i = 0; i < world.cells.size(); ++i) {
        cellIndex[world.cells[i]] = static_cast<std::uint32_t>(i);
    }
    out.put<std::uint64_t>(world.cells.size());
    for (const TerrainCell* c : world.cells) {
        for (float v : {c->size, c->carbon, c->phosphorus, c->nitrogen, c->water, c->temperature, c->maxK, c->minK,
                        c->weightedMinimumFungiCapacity, c->weightedMaximumFungiCapacity, c->auxInitialFungiBiomass}) {
            out.put<float>(v);
        }
        out.put<std::int32_t>(c->auxFungusSpeciesId);
        out.put<std::uint64_t>(c->fungi.size());
        for (const Fungus* f : c->fungi) {
            out.put<std::uint32_t>(f->getSpecies()->getID());
            out.put<float>(f->getBiomass());
            out.put<float>(f->getExternalContributions());
        }
        for (const auto& container : c->animals) {
            out.put<std::uint64_t>(container.size());
            for (const Animal* a : container) {
                saveAnimal(*a, out, cellIndex);
            }
        }
    }
}

Animal* CheckpointAccess::loadAnimal(World& world, BinaryReader& in, const std::vector<AnimalSpecies*>& speciesById,
                                     std::vector<PendingPrey>& pending, const std::string& path) {
    const std::int32_t id = in.get<std::int32_t>();
    const std::uint32_t speciesId = in.get<std::uint32_t>();
    if (speciesId >= speciesById.size() || speciesById[speciesId] == nullptr) {
        refuse(path, "names an animal species the configuration does not have");
    }
    AnimalSpecies* species = speciesById[speciesId];
    const std::int32_t mode = in.get<std::int32_t>();
    const std::vector<std::uint8_t> read = in.getVector<std::uint8_t>();
    GeneBlock genes(read.begin(), read.end());
    if (!species->getChromosomesGenerator().holdsGenome(genes)) {
        refuse(path, "holds a genome that does not fit its species");
    }
    Animal* a = new Animal(std::move(genes), nullptr, 0, 0, 0, -1, -1, species, 0, static_cast<unsigned int>(mode), 0);
    a->id = id;
    a->traits.assign(in.getVector<double>());
    a->cell = cellAt(world, in.get<std::uint32_t>());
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
    for (int* v : {&a->g_numb_prt1, &a->g_numb_prt2, &a->ID_prt1, &a->ID_prt2, &a->repCount, &a->fecundity,
                   &a->ageFirstRep}) {
        *v = in.get<std::int32_t>();
    }
    a->lifeStageBeforePredation = static_cast<LifeStage>(in.get<std::int32_t>());
    a->gender = in.get<std::uint32_t>();
    a->eating = in.get<std::uint8_t>() != 0;
    a->foodMass = in.get<double>();
    a->daysDigest = in.get<std::int32_t>();
    const std::uint64_t kills = in.count(8);
    for (std::uint64_t k = 0; k < kills; ++k) {
        TerrainCell* where = cellAt(world, in.get<std::uint32_t>());
        pending.push_back({a, a->eatenPrey.size(), in.get<std::int32_t>()});
        a->eatenPrey.emplace_back(where, nullptr);
    }
    const std::uint64_t searched = in.count(4);
    for (std::uint64_t k = 0; k < searched; ++k) {
        a->searchedCells.push_back(cellAt(world, in.get<std::uint32_t>()));
    }
    a->preyCaughtToday = in.get<std::int32_t>();
    a->settledAmongMates = in.get<std::uint8_t>() != 0;
    if (a->traits.size() != species->getNTraits() || a->lifeStage >= NUMBER_OF_LIFE_STAGES ||
        a->lifeStageBeforePredation >= NUMBER_OF_LIFE_STAGES) {
        delete a;
        refuse(path, "holds an animal that does not fit its species");
    }
    return a;
}

void CheckpointAccess::load(World& world, BinaryReader& in, const std::string& path) {
    const std::int32_t nextAnimalId = in.get<std::int32_t>();
    const std::uint32_t speciesCounter = in.get<std::uint32_t>();
    const std::uint32_t width = in.get<std::uint32_t>();
    const std::uint32_t length = in.get<std::uint32_t>();
    const std::uint32_t depth = in.get<std::uint32_t>();
    if (width != world.width || length != world.length || depth != world.depth) {
        refuse(path, "holds a grid of another size");
    }
    if (speciesCounter != Species::speciesCounter) {
        refuse(path, "holds another number of species");
    }

    std::vector<FungusSpecies*> fungusById(speciesCounter, nullptr);
    std::vector<AnimalSpecies*> animalById(speciesCounter, nullptr);
    if (in.get<std::uint64_t>() != world.fungusSpeciesList.size()) {
        refuse(path, "holds another number of fungus species");
    }
    for (FungusSpecies* s : world.fungusSpeciesList) {
        if (in.get<std::uint32_t>() != s->getID() || in.getString() != s->getScientificName()) {
            refuse(path, "holds other fungus species");
        }
        fungusById.at(s->getID()) = s;
    }
    if (in.get<std::uint64_t>() != world.animalSpeciesList.size()) {
        refuse(path, "holds another number of animal species");
    }
    for (AnimalSpecies* s : world.animalSpeciesList) {
        if (in.get<std::uint32_t>() != s->getID() || in.getString() != s->getScientificName()) {
            refuse(path, "holds other animal species");
        }
        animalById.at(s->getID()) = s;
        s->extinguished = in.get<std::uint8_t>() != 0;
        std::vector<int> events = in.getVector<int>();
        std::vector<double> minObserved = in.getVector<double>();
        std::vector<double> maxObserved = in.getVector<double>();
        if (events.size() != s->predationEventsOnOtherSpecies.size() ||
            minObserved.size() != s->minObservedTraits.size() || maxObserved.size() != s->maxObservedTraits.size()) {
            refuse(path, "holds species counters of another size");
        }
        s->predationEventsOnOtherSpecies = std::move(events);
        s->minObservedTraits = std::move(minObserved);
        s->maxObservedTraits = std::move(maxObserved);
        const ChromosomesGenerator& g = s->getChromosomesGenerator();
        const std::int32_t crossoverPoint = in.get<std::int32_t>();
        const std::vector<int> slots = in.getVector<int>();
        bool same = crossoverPoint == g.getCrossoverPoint() && slots == g.getShuffledSlots();
        const std::uint64_t loci = in.count(8);
        same = same && loci == g.getLoci().size();
        for (std::uint64_t l = 0; l < loci; ++l) {
            const std::vector<double> alleles = in.getVector<double>();
            same = same && alleles == g.getLoci()[l].getAlleles();
        }
        if (!same) {
            refuse(path, "was written with other genetic loci for " + s->getScientificName() +
                             " (the random seed or the configuration differs)");
        }
    }

    if (in.get<std::uint64_t>() != world.cells.size()) {
        refuse(path, "holds another number of cells");
    }
    std::vector<PendingPrey> pending;
    std::unordered_map<std::int32_t, Animal*> byId;
    for (TerrainCell* c : world.cells) {
        for (Fungus* f : c->fungi) {
            delete f;
        }
        c->fungi.clear();
        for (auto& container : c->animals) {
            for (Animal* a : container) {
                delete a;
            }
            container.clear();
        }
    }
    for (TerrainCell* c : world.cells) {
        for (float* v : {&c->size, &c->carbon, &c->phosphorus, &c->nitrogen, &c->water, &c->temperature, &c->maxK,
                         &c->minK, &c->weightedMinimumFungiCapacity, &c->weightedMaximumFungiCapacity,
                         &c->auxInitialFungiBiomass}) {
            *v = in.get<float>();
        }
        c->auxFungusSpeciesId = in.get<std::int32_t>();
        const std::uint64_t fungi = in.count(12);
        for (std::uint64_t k = 0; k < fungi; ++k) {
            const std::uint32_t id = in.get<std::uint32_t>();
            if (id >= fungusById.size() || fungusById[id] == nullptr) {
                refuse(path, "names a fungus species the configuration does not have");
            }
            Fungus* f = new Fungus(fungusById[id], in.get<float>());
            f->addBiomass(in.get<float>());
            f->setCell(c);
            c->fungi.push_back(f);
        }
        for (auto& container : c->animals) {
            const std::uint64_t n = in.count(1);
            container.reserve(n);
            for (std::uint64_t k = 0; k < n; ++k) {
                Animal* a = loadAnimal(world, in, animalById, pending, path);
                container.push_back(a);
                if (!byId.emplace(a->id, a).second) {
                    refuse(path, "holds two animals with the same id");
                }
            }
        }
    }
    // The per-cell index of predators is derived from the containers.
    for (TerrainCell* c : world.cells) {
        c->predatorsStale = true;
    }
    for (const PendingPrey& p : pending) {
        auto found = byId.find(p.preyId);
        p.hunter->eatenPrey[p.slot].second = found == byId.end() ? nullptr : found->second;
    }
    Animal::animalID = nextAnimalId;
}

std::uint32_t configurationDigest(const boost::property_tree::ptree& tree) {
    boost::property_tree::ptree copy = tree;
    if (auto simulation = copy.get_child_optional("simulation")) {
        simulation->erase("runDays");
        simulation->erase("checkpointPeriodicity");
    }
    std::ostringstream text;
    boost::property_tree::write_json(text, copy, false);
    const std::string s = text.str();
    return crc32Of(s.data(), s.size());
}

namespace {
// The generators in the layout of the C library's own tables, which is what
// checkpoints of earlier versions hold, so those resume unchanged: the
// integer generator as the word 5 * rear + 3 followed by its 31 words, the
// uniform generator as its 48 bits in three 16-bit words, lowest first.
constexpr std::int32_t ADDITIVE_TYPE = 3;
constexpr std::int32_t ADDITIVE_TYPES = 5;

void putGenerators(BinaryWriter& out, const RandomGenerators& random) {
    std::array<std::int32_t, AdditiveFeedbackGenerator::DEGREE + 1> table{};
    table[0] = static_cast<std::int32_t>(random.integers.rearPosition()) * ADDITIVE_TYPES + ADDITIVE_TYPE;
    for (unsigned int i = 0; i < AdditiveFeedbackGenerator::DEGREE; ++i) {
        table[i + 1] = static_cast<std::int32_t>(random.integers.words()[i]);
    }
    out.put(table);
    const std::uint64_t x = random.uniforms.state();
    const std::array<std::uint16_t, 3> words = {static_cast<std::uint16_t>(x & 0xFFFF),
                                                static_cast<std::uint16_t>(x >> 16 & 0xFFFF),
                                                static_cast<std::uint16_t>(x >> 32 & 0xFFFF)};
    out.put(words);
}

// Raises std::invalid_argument for a table the integer generator could not have made.
void getGenerators(BinaryReader& in, RandomGenerators& random) {
    const auto table = in.get<std::array<std::int32_t, AdditiveFeedbackGenerator::DEGREE + 1>>();
    const auto words = in.get<std::array<std::uint16_t, 3>>();
    const std::int32_t header = table[0];
    if (header < 0 || header % ADDITIVE_TYPES != ADDITIVE_TYPE ||
        header / ADDITIVE_TYPES >= static_cast<std::int32_t>(AdditiveFeedbackGenerator::DEGREE)) {
        throw std::invalid_argument("not a state of the integer generator");
    }
    std::array<std::uint32_t, AdditiveFeedbackGenerator::DEGREE> state{};
    for (unsigned int i = 0; i < AdditiveFeedbackGenerator::DEGREE; ++i) {
        state[i] = static_cast<std::uint32_t>(table[i + 1]);
    }
    random.integers.setState(state, static_cast<unsigned int>(header / ADDITIVE_TYPES));
    random.uniforms.setState(static_cast<std::uint64_t>(words[2]) << 32 | static_cast<std::uint64_t>(words[1]) << 16 |
                             words[0]);
}
}  // namespace

void writeCheckpoint(const World& world, unsigned int day, std::uint32_t configDigest, CheckpointLedger& ledger) {
    RunFiles& runFiles = world.outputFiles();
    // The sizes recorded must be those on disk; the checkpoint is listed
    // before the list is taken, so a resumed run lists files in the same order.
    runFiles.flushAll();
    runFiles.note(CHECKPOINT_FILE_NAME);
    BinaryWriter body;
    body.put<std::uint32_t>(day);
    body.put<std::uint32_t>(world.getRandomSeed());
    const std::vector<CheckpointFile> files = ledger.record(runFiles);
    body.put<std::uint64_t>(files.size());
    for (const CheckpointFile& file : files) {
        body.putString(file.name);
        body.put<std::uint8_t>((file.growing ? 1 : 0) | (file.checked ? 2 : 0));
        body.put<std::uint64_t>(file.size);
        body.put<std::uint32_t>(file.crc);
    }
    putGenerators(body, world.random());
    CheckpointAccess::save(world, body);

    BinaryWriter out;
    for (char c : MAGIC) {
        out.put<char>(c);
    }
    out.put<std::uint32_t>(FORMAT_VERSION);
    out.putString(PROGRAM_VERSION);
    out.put<std::uint32_t>(configDigest);
    out.put<std::uint64_t>(body.bytes().size());
    std::vector<char> bytes = out.bytes();
    bytes.insert(bytes.end(), body.bytes().begin(), body.bytes().end());
    const std::uint32_t crc = crc32Of(bytes.data(), bytes.size());
    const char* p = reinterpret_cast<const char*>(&crc);
    bytes.insert(bytes.end(), p, p + sizeof crc);
    writeFileDurably(runFiles.path(CHECKPOINT_FILE_NAME), bytes);
}

Checkpoint::Checkpoint(const std::string& path, std::uint32_t configDigest) : path_(path) {
    const std::string whole = readWholeFile(path);
    bytes_.assign(whole.begin(), whole.end());
    BinaryReader in(bytes_.data(), bytes_.size());
    try {
        for (char c : MAGIC) {
            if (in.get<char>() != c) {
                refuse(path, "is not a checkpoint file");
            }
        }
        const std::uint32_t format = in.get<std::uint32_t>();
        if (format < OLDEST_FORMAT_VERSION || format > FORMAT_VERSION) {
            refuse(path, "has format version " + std::to_string(format) + ", this program reads version " +
                             std::to_string(FORMAT_VERSION));
        }
        const std::string version = in.getString();
        if (version != PROGRAM_VERSION) {
            refuse(path, "was written by program version " + version + ", this is version " + PROGRAM_VERSION);
        }
        const std::uint32_t digest = in.get<std::uint32_t>();
        const std::uint64_t length = in.get<std::uint64_t>();
        if (length + sizeof(std::uint32_t) != bytes_.size() - in.position()) {
            refuse(path, length + sizeof(std::uint32_t) > bytes_.size() - in.position() ? "is truncated"
                                                                                         : "has bytes after its end");
        }
        const std::size_t end = bytes_.size() - sizeof(std::uint32_t);
        std::uint32_t crc;
        std::memcpy(&crc, bytes_.data() + end, sizeof crc);
        if (crc != crc32Of(bytes_.data(), end)) {
            refuse(path, "is corrupt (checksum mismatch)");
        }
        if (digest != configDigest) {
            std::ostringstream why;
            why << "belongs to another configuration (digest " << std::hex << digest
                << ", the run_params in its directory has " << configDigest << ")";
            refuse(path, why.str());
        }
        BinaryReader body(bytes_.data(), end);
        for (std::size_t skip = in.position(); body.position() < skip;) {
            body.get<char>();
        }
        day_ = body.get<std::uint32_t>();
        seed_ = body.get<std::uint32_t>();
        const std::uint64_t files = body.count(17);
        for (std::uint64_t i = 0; i < files; ++i) {
            CheckpointFile f;
            f.name = body.getString();
            const std::uint8_t flags = body.get<std::uint8_t>();
            f.growing = (flags & 1) != 0;
            f.size = body.get<std::uint64_t>();
            // Format 2 kept sizes only.
            if (format >= 3) {
                f.checked = (flags & 2) != 0;
                f.crc = body.get<std::uint32_t>();
            }
            files_.push_back(std::move(f));
        }
        stateAt_ = body.position();
        stateEnd_ = end;
    } catch (const std::out_of_range&) {
        refuse(path, "is truncated");
    }
}

void Checkpoint::restore(World& world) const {
    BinaryReader in(bytes_.data() + stateAt_, stateEnd_ - stateAt_);
    try {
        RandomGenerators random = world.random();
        getGenerators(in, random);
        CheckpointAccess::load(world, in, path_);
        if (!in.atEnd()) {
            refuse(path_, "has bytes after its end");
        }
        world.random() = random;
    } catch (const std::out_of_range&) {
        refuse(path_, "is corrupt (its state ends early)");
    } catch (const std::invalid_argument&) {
        refuse(path_, "is corrupt (its random generator state is invalid)");
    }
}

void Checkpoint::truncateOutputs(const std::string& outputDirectory) const {
    std::set<std::string> recorded;
    for (const CheckpointFile& file : files_) {
        recorded.insert(file.name);
    }
    // Every file is checked before any is cut, so a refused resume changes nothing.
    std::vector<std::pair<std::string, std::uint64_t>> cuts;
    for (const CheckpointFile& file : files_) {
        // Files written whole stay as they are: the run_params copy may even
        // have been given more days, and the matrix is rewritten every day.
        // A per-day table or snapshot must still be the one written.
        if (!checkedOnResume(file.name, file.growing)) {
            continue;
        }
        const std::string p = outputDirectory + "/" + file.name;
        boost::system::error_code error;
        const std::uintmax_t size = fs::file_size(p, error);
        if (error || size < file.size || (!file.growing && size != file.size)) {
            throw ConfigError(p, "Error, " + p + " is missing or shorter than when the checkpoint " + path_ +
                                     " was written; the run cannot be resumed ... EXITING",
                              1);
        }
        if (file.checked && continueCrc32(p, 0, 0, file.size) != file.crc) {
            throw ConfigError(p, "Error, " + p + " has changed since the checkpoint " + path_ +
                                     " was written; the run cannot be resumed ... EXITING",
                              1);
        }
        if (size > file.size) {
            cuts.push_back({p, file.size});
        }
    }
    for (const auto& cut : cuts) {
        if (::truncate(cut.first.c_str(), static_cast<off_t>(cut.second)) != 0) {
            throw ConfigError(cut.first, "Error, cannot truncate " + cut.first + ": " + std::strerror(errno), 1);
        }
    }
    // Left by a run killed while it wrote a checkpoint.
    boost::system::error_code ignored;
    fs::remove(outputDirectory + "/" + CHECKPOINT_FILE_NAME + ".tmp", ignored);
    for (fs::directory_iterator it(outputDirectory), end; it != end; ++it) {
        const std::string sub = it->path().filename().string();
        if (!fs::is_directory(it->status()) || !isRunDirectory(sub)) {
            continue;
        }
        std::vector<fs::path> later;
        for (fs::directory_iterator f(it->path()); f != end; ++f) {
            if (fs::is_regular_file(f->status()) && recorded.count(sub + "/" + f->path().filename().string()) == 0) {
                later.push_back(f->path());
            }
        }
        for (const fs::path& p : later) {
            boost::system::error_code error;
            fs::remove(p, error);
            if (error) {
                throw ConfigError(p.string(), "Error, cannot remove " + p.string() + ": " + error.message(), 1);
            }
        }
    }
}
