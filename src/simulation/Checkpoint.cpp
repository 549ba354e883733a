// Checkpoint file layout (machine byte order):
//   "EDAPHCKP", u32 format version, string program version, u32 configuration
//   digest, u64 length of what follows up to the checksum,
//   the sections (each a string name, u32 version, u64 length and its bytes):
//   "run" (day, seed, the output files) and the world's (see
//   World::saveState), u32 CRC-32 of everything before it.
// Formats 2 and 3 held one record instead of the sections: day, seed, the
// output files, then the world's state in the order of its sections.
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

#include <boost/crc.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include "io/CheckedFile.h"
#include "io/DurableFile.h"
#include "io/ProgramVersion.h"
#include "numerics/BinaryRecord.h"
#include "numerics/ConfigError.h"
#include "simulation/World.h"

namespace fs = boost::filesystem;

namespace {
const char MAGIC[8] = {'E', 'D', 'A', 'P', 'H', 'C', 'K', 'P'};
// 2: genomes as allele indices, the run's whole file list.
// 3: a checksum of each file that a resume checks.
// 4: named sections, each written and read by the owner of its state.
constexpr std::uint32_t FORMAT_VERSION = 4;
constexpr std::uint32_t SECTIONS_FORMAT_VERSION = 4;
// The run's own section: the day, the seed and the output files.
constexpr std::uint32_t RUN_STATE_VERSION = 1;
constexpr std::uint32_t OLDEST_FORMAT_VERSION = 2;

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

std::uint32_t configurationDigest(const boost::property_tree::ptree& tree) {
    boost::property_tree::ptree copy = tree;
    if (auto simulation = copy.get_child_optional("simulation")) {
        simulation->erase("runDays");
        simulation->erase("checkpointPeriodicity");
        // The parallel schedule's results do not depend on its threads.
        simulation->erase("threads");
    }
    std::ostringstream text;
    boost::property_tree::write_json(text, copy, false);
    const std::string s = text.str();
    return crc32Of(s.data(), s.size());
}

namespace {
void putFiles(BinaryWriter& out, const std::vector<CheckpointFile>& files) {
    out.put<std::uint64_t>(files.size());
    for (const CheckpointFile& file : files) {
        out.putString(file.name);
        out.put<std::uint8_t>((file.growing ? 1 : 0) | (file.checked ? 2 : 0));
        out.put<std::uint64_t>(file.size);
        out.put<std::uint32_t>(file.crc);
    }
}

std::vector<CheckpointFile> getFiles(BinaryReader& in, std::uint32_t format) {
    std::vector<CheckpointFile> files;
    const std::uint64_t n = in.count(17);
    for (std::uint64_t i = 0; i < n; ++i) {
        CheckpointFile f;
        f.name = in.getString();
        const std::uint8_t flags = in.get<std::uint8_t>();
        f.growing = (flags & 1) != 0;
        f.size = in.get<std::uint64_t>();
        // Format 2 kept sizes only.
        if (format >= 3) {
            f.checked = (flags & 2) != 0;
            f.crc = in.get<std::uint32_t>();
        }
        files.push_back(std::move(f));
    }
    return files;
}
}  // namespace

void writeCheckpoint(const World& world, unsigned int day, std::uint32_t configDigest, CheckpointLedger& ledger) {
    RunFiles& runFiles = world.outputFiles();
    // The sizes recorded must be those on disk; the checkpoint is listed
    // before the list is taken, so a resumed run lists files in the same order.
    runFiles.flushAll();
    runFiles.note(CHECKPOINT_FILE_NAME);
    const std::vector<CheckpointFile> files = ledger.record(runFiles);
    SectionWriter body;
    body.add("run", RUN_STATE_VERSION, [&](BinaryWriter& w) {
        w.put<std::uint32_t>(day);
        w.put<std::uint32_t>(world.getRandomSeed());
        putFiles(w, files);
    });
    world.saveState(body);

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
            refuse(path, "has format version " + std::to_string(format) + ", this program reads versions " +
                             std::to_string(OLDEST_FORMAT_VERSION) + " to " + std::to_string(FORMAT_VERSION) +
                             (format > FORMAT_VERSION ? "; resume it with the program version that wrote it" : ""));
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
        format_ = format;
        stateAt_ = in.position();
        stateEnd_ = end;
        if (format >= SECTIONS_FORMAT_VERSION) {
            SectionReader sections(bytes_.data() + stateAt_, stateEnd_ - stateAt_);
            sections.read("run", RUN_STATE_VERSION, [this](BinaryReader& r) {
                day_ = r.get<std::uint32_t>();
                seed_ = r.get<std::uint32_t>();
                files_ = getFiles(r, FORMAT_VERSION);
            });
        } else {
            BinaryReader body(bytes_.data() + stateAt_, stateEnd_ - stateAt_);
            day_ = body.get<std::uint32_t>();
            seed_ = body.get<std::uint32_t>();
            files_ = getFiles(body, format);
            stateAt_ += body.position();
        }
    } catch (const std::out_of_range&) {
        refuse(path, "is truncated");
    } catch (const StateMismatch& e) {
        refuse(path, e.what());
    }
}

void Checkpoint::restore(World& world) const {
    try {
        if (format_ >= SECTIONS_FORMAT_VERSION) {
            world.loadState(SectionReader(bytes_.data() + stateAt_, stateEnd_ - stateAt_));
        } else {
            BinaryReader in(bytes_.data() + stateAt_, stateEnd_ - stateAt_);
            world.loadLegacyState(in);
        }
    } catch (const std::out_of_range&) {
        refuse(path_, "is corrupt (its state ends early)");
    } catch (const StateMismatch& e) {
        refuse(path_, e.what());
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
