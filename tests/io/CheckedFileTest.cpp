#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <boost/filesystem.hpp>

#include "io/CheckedFile.h"
#include "io/RunFiles.h"
#include "numerics/ConfigError.h"
#include "support/TempDir.h"

namespace fs = boost::filesystem;

namespace {
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs `write` and expects the file error naming `path`.
template <typename Write>
void expectFileError(Write write, const std::string& path, const std::string& reason) {
    try {
        write();
        ADD_FAILURE() << "no error for " << path;
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.exitStatus(), 1);
        EXPECT_EQ(e.keyPath(), path);
        EXPECT_EQ(std::string(e.what()), path + ": " + reason);
    }
}
}  // namespace

TEST(CheckedFile, EveryFailingStepRaisesNamingTheFile) {
    TempDir dir;
    const std::string missing = dir.str() + "/no/such/file.txt";
    expectFileError([&] { CheckedOutputFile out(missing); }, missing, "No such file or directory");
    expectFileError([&] { AtomicOutputFile out(missing); }, missing, "No such file or directory");
    expectFileError([&] { readWholeFile(missing); }, missing, "No such file or directory");

    // /dev/full takes the open and refuses the bytes: a large write fails
    // at once, a small one at the flush.
    expectFileError(
        [] {
            CheckedOutputFile out("/dev/full");
            out << std::string(1 << 20, 'x');
        },
        "/dev/full", "No space left on device");
    expectFileError(
        [] {
            CheckedOutputFile out("/dev/full");
            out << 42 << "\n";
            out.flushChecked();
        },
        "/dev/full", "No space left on device");
    expectFileError(
        [] {
            CheckedOutputFile out("/dev/full");
            out << "line" << std::endl;
        },
        "/dev/full", "No space left on device");
}

TEST(CheckedFile, AtomicFilesAppearWholeOrNotAtAll) {
    TempDir dir;
    const std::string path = dir.str() + "/table.txt";
    {
        AtomicOutputFile out(path);
        out << "partial";
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(fs::exists(path + ".tmp"));
        // Dropped without commit: nothing stays.
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    writeFileAtomically(path, "old\n");
    {
        AtomicOutputFile out(path);
        out << "new\n";
        EXPECT_EQ(slurp(path), "old\n");
        out.commit();
    }
    EXPECT_EQ(slurp(path), "new\n");
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // A temporary name that cannot be written leaves the old file alone.
    fs::create_symlink("/dev/full", path + ".tmp");
    expectFileError([&] { writeFileAtomically(path, std::string(100, 'x')); }, path, "No space left on device");
    EXPECT_EQ(slurp(path), "new\n");
}

TEST(RunFiles, ListsEachFileOnceInTheOrderFirstWritten) {
    TempDir top;
    const std::string out = top.str() + "/out";
    fs::create_directories(out + "/Snapshots");
    RunFiles files(out);
    files.stream("summary.txt") << "header\n";
    files.writeWhole("random_seed", "7\n");
    files.writeWholeAt(out + "/Snapshots/a.dat", [](std::ostream& o) { o << "abcd"; });
    files.writeWholeAt(top.str() + "/outside.dat", [](std::ostream& o) { o << "x"; });
    files.stream("summary.txt") << "line\n";
    files.writeWhole("random_seed", "8\n");
    files.note("log.txt");
    EXPECT_EQ(files.files(), (std::vector<std::string>{"summary.txt", "random_seed", "Snapshots/a.dat", "log.txt"}));
    // Open files reach the disk at the end of a day, not before.
    EXPECT_EQ(slurp(out + "/summary.txt"), "");
    files.flushAll();
    EXPECT_EQ(slurp(out + "/summary.txt"), "header\nline\n");
    files.closeAll();
    EXPECT_EQ(slurp(top.str() + "/outside.dat"), "x");
}
