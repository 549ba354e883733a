#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

class RunFiles;
class World;

// An output file as a checkpoint records it.
struct CheckpointFile {
    std::string name;  // relative to the output directory
    bool growing = false;  // kept open and appended to for the whole run
    std::uint64_t size = 0;
    // CRC-32 of its first `size` bytes, for the files a resume checks.
    bool checked = false;
    std::uint32_t crc = 0;
};

// The sizes and checksums of a run's files as far as they were read at the
// last checkpoint, so that the next one reads only what was written since:
// the new end of a growing file, a per-day file once.
class CheckpointLedger {
public:
    // The file entries of a checkpoint written now.
    std::vector<CheckpointFile> record(const RunFiles& files);

private:
    std::map<std::string, CheckpointFile> known_;
};

// Name of the checkpoint file in the output directory.
constexpr const char* CHECKPOINT_FILE_NAME = "checkpoint";

// Digest of the configuration, leaving out the keys that only say how long to
// run and how often to checkpoint, so a run can be continued further.
std::uint32_t configurationDigest(const boost::property_tree::ptree& tree);

// Writes the whole state after day `day` (counted from 0) has written its
// outputs: grid, fungi, animals, species counters, identifiers, both random
// generators and the sizes of the output files, atomically into the output
// directory. A failure raises ConfigError naming the file (status 1).
void writeCheckpoint(const World& world, unsigned int day, std::uint32_t configDigest, CheckpointLedger& ledger);

// What a resume does to the outputs, settled before any of it is done.
struct OutputRepair {
    // Files kept open for the whole run, relative to the output directory,
    // and the size each is cut back to.
    std::vector<std::pair<std::string, std::uint64_t>> cuts;
    // Per-day files written after the checkpoint.
    std::vector<std::string> removals;
};

// A checkpoint read and checked (magic, format, program version, length,
// checksum, configuration digest) but not yet applied to a world.
class Checkpoint {
public:
    // Raises ConfigError naming the mismatch: status 255 for a checkpoint that
    // is not this program's, another configuration's, cut or damaged; status 1
    // when the file cannot be read.
    Checkpoint(const std::string& path, std::uint32_t configDigest);

    const std::string& path() const { return path_; }
    unsigned int day() const { return day_; }
    unsigned int seed() const { return seed_; }
    // The run's files at the checkpoint, in the order it first wrote them.
    const std::vector<CheckpointFile>& files() const { return files_; }

    // Replaces the state of a world built from the same configuration with
    // the saved one, random generators included, once the file list is found
    // to hold every file such a run has written by the checkpoint's day.
    // Raises ConfigError (status 255) naming the section that does not fit.
    void restore(World& world) const;
    // Checks the outputs against the checkpoint without changing any: every
    // file it counts on is there, reached without a link, as long as
    // recorded and unchanged in its recorded part, and the daily summary
    // holds the checkpoint's days. Says what a resume cuts and removes.
    // Raises ConfigError: status 1 for a file missing, shorter or changed,
    // 255 for a checkpoint its own files contradict.
    OutputRepair checkOutputs(const std::string& outputDirectory) const;
    // Cuts the files kept open for the whole run back and removes the
    // per-day files written after the checkpoint, as checkOutputs said.
    static void repairOutputs(const std::string& outputDirectory, const OutputRepair& repair);

private:
    // Raises StateMismatch when the file list lacks a file `world`'s run has
    // written by the checkpoint's day, or marks one as it is not.
    void checkFileList(const World& world) const;

    std::string path_;
    std::vector<char> bytes_;
    // The saved state starts here and runs to the checksum: the sections,
    // or for formats before them the world's record after the file list.
    std::size_t stateAt_ = 0;
    std::size_t stateEnd_ = 0;
    // Output files (relative to the output directory) and their sizes.
    std::vector<CheckpointFile> files_;
    std::uint32_t format_ = 0;
    unsigned int day_ = 0;
    unsigned int seed_ = 0;
};
