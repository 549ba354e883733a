/*
 * Exercises the checked file writers and RunFiles, which writes a run's files under one directory.
 * Every failure must surface as a ConfigError with exit status 1, whose key path is the failing
 * path and whose message is that path followed by the system's reason. Atomic writes go to the
 * path plus ".tmp" and replace the target only on commit, so a dropped or failed write leaves the
 * old content and no temporary. Links standing at a target or temporary name are replaced, never
 * written through. RunFiles refuses links and parent steps below its directory and lists each file
 * it wrote once.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <boost/filesystem.hpp>

#include "io/CheckedFile.h"
#include "io/RunFiles.h"
#include "numerics/ConfigError.h"
#include "support/TempDir.h"

namespace fs = boost::filesystem;

namespace {
std::string slurp(const std::string& path) {
    // Reads raw bytes, so the checks below compare exact content, newlines included.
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
        // Reaching this line means nothing was thrown; an exception of another type escapes and
        // fails the test instead.
        ADD_FAILURE() << "no error for " << path;
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.exitStatus(), 1);
        EXPECT_EQ(e.keyPath(), path);
        // For example "/dev/full: No space left on device".
        EXPECT_EQ(std::string(e.what()), path + ": " + reason);
    }
}
}  // namespace

TEST(CheckedFile, EveryFailingStepRaisesNamingTheFile) {
    TempDir dir;
    // The parent directories do not exist, so each open fails before a byte is written.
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
            // The few bytes wait in the buffer until flushChecked pushes them to the device and
            // reports the failure.
            out.flushChecked();
        },
        "/dev/full", "No space left on device");
    expectFileError(
        [] {
            CheckedOutputFile out("/dev/full");
            // std::endl flushes too, so the same error must also come from that flush, not only
            // from flushChecked.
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
        // Before commit, the bytes exist only under the temporary name beside the target.
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(fs::exists(path + ".tmp"));
        // Dropped without commit: nothing stays.
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // Gives the target known old content for the replacement below.
    writeFileAtomically(path, "old\n");
    {
        AtomicOutputFile out(path);
        out << "new\n";
        // Content that has not been committed must not show at the target.
        EXPECT_EQ(slurp(path), "old\n");
        out.commit();
    }
    EXPECT_EQ(slurp(path), "new\n");
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // A temporary file that cannot be written leaves the old file alone
    // (the file size limit stands in for a full disk).
    {
        // SIGXFSZ is ignored so that passing the size limit makes the write fail with an error
        // rather than ending the test process.
        struct sigaction ignore = {}, before = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &before);
        struct rlimit limit, saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        limit = saved;
        // A 50-byte limit, half of the 100 bytes written, so the temporary file cannot be
        // completed.
        limit.rlim_cur = 50;
        setrlimit(RLIMIT_FSIZE, &limit);
        expectFileError([&] { writeFileAtomically(path, std::string(100, 'x')); }, path, "File too large");
        // The limit and the handler are restored before the checks, so later writes run normally.
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &before, nullptr);
    }
    // The failed write left the last committed content and removed its temporary.
    EXPECT_EQ(slurp(path), "new\n");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// Whatever stands in a file's place, or its temporary name's, is replaced and
// never written through: the file it points to stays as it was.
TEST(CheckedFile, SymbolicLinksInAFilesPlaceAreReplacedNotFollowed) {
    TempDir dir;
    const std::string outside = dir.str() + "/outside.txt";
    const std::string path = dir.str() + "/table.txt";
    // Each case names where the link stands and how the file is then written: twice through
    // writeFileAtomically, twice through RunFiles.
    struct Case {
        const char* linkName;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"table.txt", [&] { writeFileAtomically(path, "mine\n"); }},
        {"table.txt.tmp", [&] { writeFileAtomically(path, "mine\n"); }},
        {"table.txt", [&] {
             RunFiles files(dir.str());
             files.stream("table.txt") << "mine\n";
             files.closeAll();
         }},
        {"table.txt.tmp", [&] {
             RunFiles files(dir.str());
             files.writeWhole("table.txt", "mine\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linkName);
        // Clears what the previous case left, so only this case's link is present.
        fs::remove(path);
        fs::remove(path + ".tmp");
        // The link target is reset each round, so any write through a link would show up as
        // changed content.
        writeFileAtomically(outside, "theirs\n");
        fs::create_symlink(outside, dir.str() + "/" + c.linkName);
        c.write();
        EXPECT_EQ(slurp(outside), "theirs\n");
        // The target must now be a regular file holding the new content, not a link.
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(slurp(path), "mine\n");
    }
}

// A run's files are reached below its directory without following a link: a
// linked subdirectory is refused, a file appended to is never replaced.
TEST(RunFiles, RefusesToWriteThroughALinkBelowTheDirectory) {
    TempDir dir;
    const std::string out = dir.str() + "/out";
    const std::string elsewhere = dir.str() + "/elsewhere";
    fs::create_directories(out);
    fs::create_directories(elsewhere);
    // Snapshots is a link to a directory outside out; writing below it must be refused.
    fs::create_symlink(elsewhere, out + "/Snapshots");
    writeFileAtomically(elsewhere + "/log.txt", "theirs\n");
    // log.txt is a link to a file outside; opening it for appending must be refused, not done by
    // replacing the link.
    fs::create_symlink(elsewhere + "/log.txt", out + "/log.txt");
    RunFiles files(out);
    try {
        files.writeWhole("Snapshots/Water_initial", "x");
        ADD_FAILURE() << "wrote through a linked directory";
    } catch (const ConfigError& e) {
        // The key path names the link's place under out, not its target.
        EXPECT_EQ(e.keyPath(), out + "/Snapshots/Water_initial");
        EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    EXPECT_THROW(files.stream("log.txt", true), ConfigError);
    // A name that climbs out of the directory is refused too.
    EXPECT_THROW(files.writeWhole("../escape", "x"), ConfigError);
    EXPECT_FALSE(fs::exists(elsewhere + "/Water_initial"));
    EXPECT_FALSE(fs::exists(dir.str() + "/escape"));
    EXPECT_EQ(slurp(elsewhere + "/log.txt"), "theirs\n");
}

TEST(RunFiles, ListsEachFileOnceInTheOrderFirstWritten) {
    TempDir top;
    const std::string out = top.str() + "/out";
    fs::create_directories(out + "/Snapshots");
    RunFiles files(out);
    files.stream("summary.txt") << "header\n";
    files.writeWhole("random_seed", "7\n");
    // A full path that lies below the run directory is listed relative to it.
    files.writeWholeAt(out + "/Snapshots/a.dat", [](std::ostream& o) { o << "abcd"; });
    // A file outside the run directory is written but not listed.
    files.writeWholeAt(top.str() + "/outside.dat", [](std::ostream& o) { o << "x"; });
    files.stream("summary.txt") << "line\n";
    files.writeWhole("random_seed", "8\n");
    // Writing summary.txt and random_seed again adds no second entry, and note lists a name
    // without writing it.
    files.note("log.txt");
    EXPECT_EQ(files.files(), (std::vector<std::string>{"summary.txt", "random_seed", "Snapshots/a.dat", "log.txt"}));
    // Open files reach the disk at the end of a day, not before.
    EXPECT_EQ(slurp(out + "/summary.txt"), "");
    files.flushAll();
    EXPECT_EQ(slurp(out + "/summary.txt"), "header\nline\n");
    files.closeAll();
    // The unlisted file outside the directory is still written once everything is closed.
    EXPECT_EQ(slurp(top.str() + "/outside.dat"), "x");
}
