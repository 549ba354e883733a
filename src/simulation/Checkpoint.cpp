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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/crc.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include "io/CheckedFile.h"
#include "io/DurableFile.h"
#include "io/TextEscape.h"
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

// The day of a per-day file (".../<name>_day_<n>.<extension>"), or -1.
long long dayOfFile(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t mark = name.rfind("_day_");
    if (dot == std::string::npos || mark == std::string::npos || mark + 5 >= dot || dot - mark - 5 > 10) {
        return -1;
    }
    const std::string digits = name.substr(mark + 5, dot - mark - 5);
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoll(digits);
}

// What a checkpoint's own file list must be, before anything is done by it:
// each name a plain relative one inside the output directory, once, marked
// as the run marks it, and no per-day file of a day after the checkpoint's.
void checkListedNames(const std::vector<CheckpointFile>& files, unsigned int day, std::uint32_t format) {
    std::set<std::string> seen;
    for (const CheckpointFile& f : files) {
        const std::string shown = "\"" + escapedText(f.name) + "\"";
        const bool control = std::any_of(f.name.begin(), f.name.end(),
                                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
        if (control || !isPlainRelativeName(f.name)) {
            throw StateMismatch("lists " + shown + ", which is not a plain name inside the run directory");
        }
        if (!seen.insert(f.name).second) {
            throw StateMismatch("lists " + shown + " twice");
        }
        const std::string directory = f.name.substr(0, f.name.find('/'));
        const bool perDay = directory != f.name && isRunDirectory(directory);
        if (perDay && f.growing) {
            throw StateMismatch("lists " + shown + " as a file kept open for the whole run");
        }
        // Format 3 marked the checked files by the same rule.
        if (format >= 3 && f.checked != (f.name != CHECKPOINT_FILE_NAME && checkedOnResume(f.name, f.growing))) {
            throw StateMismatch("lists " + shown + (f.checked ? " as checked" : " as unchecked") +
                                ", which the run never does");
        }
        if (perDay && dayOfFile(f.name) > static_cast<long long>(day)) {
            throw StateMismatch("lists " + shown + ", a file of a day after the checkpoint's day " +
                                std::to_string(day));
        }
    }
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
                checkListedNames(files_, day_, format_);
            });
        } else {
            BinaryReader body(bytes_.data() + stateAt_, stateEnd_ - stateAt_);
            day_ = body.get<std::uint32_t>();
            seed_ = body.get<std::uint32_t>();
            files_ = getFiles(body, format);
            stateAt_ += body.position();
            inSection("run", [this] { checkListedNames(files_, day_, format_); });
        }
    } catch (const std::out_of_range&) {
        refuse(path, "is truncated");
    } catch (const StateMismatch& e) {
        refuse(path, e.what());
    }
}

void Checkpoint::restore(World& world) const {
    try {
        inSection("run", [&] { checkFileList(world); });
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

void Checkpoint::checkFileList(const World& world) const {
    std::map<std::string, const CheckpointFile*> listed;
    for (const CheckpointFile& f : files_) {
        listed[f.name] = &f;
    }
    std::set<std::string> growing;
    // The configuration's copy is left out where the configuration itself
    // lies (the runs of a sweep).
    std::set<std::string> expected = {CHECKPOINT_FILE_NAME, "run_params"};
    world.forEachOutputThrough(day_, [&](const std::string& name, bool open) {
        expected.insert(name);
        const auto found = listed.find(name);
        if (found == listed.end()) {
            throw StateMismatch("lists no \"" + escapedText(name) + "\", which the run has written by day " +
                                std::to_string(day_));
        }
        if (found->second->growing != open) {
            throw StateMismatch("lists \"" + escapedText(name) + "\" as " +
                                (open ? "written whole" : "kept open for the whole run") + ", which it is not");
        }
        if (open) {
            growing.insert(name);
        }
    });
    for (const CheckpointFile& f : files_) {
        if (f.growing && growing.count(f.name) == 0) {
            throw StateMismatch("lists \"" + escapedText(f.name) + "\" as kept open for the whole run, which it is not");
        }
        // Besides those, a run writes only into its per-day directories.
        const std::string directory = f.name.substr(0, f.name.find('/'));
        if (expected.count(f.name) == 0 && (directory == f.name || !isRunDirectory(directory))) {
            throw StateMismatch("lists \"" + escapedText(f.name) + "\", which the run never writes");
        }
    }
    // Listed from the start since checkpoints were kept in sections.
    if (format_ >= SECTIONS_FORMAT_VERSION && listed.count(CHECKPOINT_FILE_NAME) == 0) {
        throw StateMismatch("does not list the checkpoint itself");
    }
}

namespace {
// The daily summary that gains one line a day after its heading: its lines
// up to the checkpoint's size say how many days the checkpoint holds.
const char* const DAY_LINES_FILE = "low_T_extendedDailySummary_w_preds.txt";

// Opens `name` below the directory `base` without following a link on the
// way or at its end; -1 with errno set.
int openBelow(int base, const std::string& name, int flags) {
    std::string leaf;
    const int parent = walkBelow(base, name, leaf);
    if (parent < 0) {
        return -1;
    }
    const int fd = ::openat(parent, leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(parent);
    errno = error;
    return fd;
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};
}  // namespace

OutputRepair Checkpoint::checkOutputs(const std::string& outputDirectory) const {
    OutputRepair repair;
    const Descriptor base{::open(outputDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (base.fd < 0) {
        throw ConfigError(outputDirectory, "Error, cannot open " + outputDirectory + ": " + std::strerror(errno), 1);
    }
    std::set<std::string> recorded;
    bool dayLinesListed = false;
    for (const CheckpointFile& file : files_) {
        recorded.insert(file.name);
        // Files written whole stay as they are: the run_params copy may even
        // have been given more days, and the matrix is rewritten every day.
        // A per-day table or snapshot must still be the one written.
        if (!checkedOnResume(file.name, file.growing)) {
            continue;
        }
        const std::string p = outputDirectory + "/" + file.name;
        const auto missing = [&] {
            return ConfigError(p, "Error, " + p + " is missing or shorter than when the checkpoint " + path_ +
                                      " was written; the run cannot be resumed ... EXITING",
                               1);
        };
        // Never through a link: a resume reads and cuts only the run's own files.
        const Descriptor in{openBelow(base.fd, file.name, O_RDONLY | O_NONBLOCK)};
        struct stat st;
        if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            throw missing();
        }
        const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
        if (size < file.size || (!file.growing && size != file.size)) {
            throw missing();
        }
        const bool countLines = file.name == DAY_LINES_FILE;
        if (file.checked || countLines) {
            boost::crc_32_type crc;
            std::uint64_t lines = 0;
            std::vector<char> chunk(1 << 20);
            for (std::uint64_t at = 0; at < file.size;) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(file.size - at, chunk.size()));
                const ssize_t n = ::pread(in.fd, chunk.data(), want, static_cast<off_t>(at));
                if (n <= 0) {
                    if (n < 0 && errno == EINTR) {
                        continue;
                    }
                    throw missing();
                }
                crc.process_bytes(chunk.data(), static_cast<std::size_t>(n));
                if (countLines) {
                    lines += static_cast<std::uint64_t>(std::count(chunk.data(), chunk.data() + n, '\n'));
                }
                at += static_cast<std::uint64_t>(n);
            }
            if (file.checked && crc.checksum() != file.crc) {
                throw ConfigError(p, "Error, " + p + " has changed since the checkpoint " + path_ +
                                         " was written; the run cannot be resumed ... EXITING",
                                  1);
            }
            if (countLines) {
                dayLinesListed = true;
                if (lines != static_cast<std::uint64_t>(day_) + 2) {
                    refuse(path_, "is refused, checkpoint section \"run\": holds day " + std::to_string(day_) +
                                      ", but " + p + " held " + std::to_string(lines > 0 ? lines - 1 : 0) +
                                      " days when it was written");
                }
            }
        }
        if (size > file.size) {
            repair.cuts.push_back({file.name, file.size});
        }
    }
    if (!dayLinesListed) {
        refuse(path_, std::string("is refused, checkpoint section \"run\": lists no \"") + DAY_LINES_FILE +
                          "\" kept open for the whole run");
    }
    // Per-day files of later days; a directory or a file that is a link is
    // no part of the run's outputs and is left alone.
    boost::system::error_code error;
    for (fs::directory_iterator it(outputDirectory, error), end; !error && it != end; it.increment(error)) {
        const std::string sub = it->path().filename().string();
        if (!fs::is_directory(it->symlink_status()) || !isRunDirectory(sub)) {
            continue;
        }
        for (fs::directory_iterator f(it->path(), error); !error && f != end; f.increment(error)) {
            const std::string name = sub + "/" + f->path().filename().string();
            if (fs::is_regular_file(f->symlink_status()) && recorded.count(name) == 0) {
                repair.removals.push_back(name);
            }
        }
    }
    if (error) {
        throw ConfigError(outputDirectory, "Error, cannot list " + outputDirectory + ": " + error.message(), 1);
    }
    return repair;
}

void Checkpoint::repairOutputs(const std::string& outputDirectory, const OutputRepair& repair) {
    const Descriptor base{::open(outputDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (base.fd < 0) {
        throw ConfigError(outputDirectory, "Error, cannot open " + outputDirectory + ": " + std::strerror(errno), 1);
    }
    for (const auto& cut : repair.cuts) {
        const std::string p = outputDirectory + "/" + cut.first;
        const Descriptor out{openBelow(base.fd, cut.first, O_WRONLY | O_NONBLOCK)};
        if (out.fd < 0 || ::ftruncate(out.fd, static_cast<off_t>(cut.second)) != 0) {
            throw ConfigError(p, "Error, cannot truncate " + p + ": " + std::strerror(errno), 1);
        }
    }
    // Left by a run killed while it wrote a checkpoint.
    ::unlinkat(base.fd, (std::string(CHECKPOINT_FILE_NAME) + ".tmp").c_str(), 0);
    for (const std::string& name : repair.removals) {
        const std::string p = outputDirectory + "/" + name;
        std::string leaf;
        const int parent = walkBelow(base.fd, name, leaf);
        const int removed = parent < 0 ? -1 : ::unlinkat(parent, leaf.c_str(), 0);
        const int reason = errno;
        if (parent >= 0) {
            ::close(parent);
        }
        if (removed != 0 && reason != ENOENT) {
            throw ConfigError(p, "Error, cannot remove " + p + ": " + std::strerror(reason), 1);
        }
    }
}
