/*
 * Tests run.json, the run manifest: writeManifest and readManifest must round-trip it, and
 * removeFilesOfEarlierRun deletes what an earlier run listed. runStatus reports a run's state from
 * the written status together with whether a DirectoryLock is held on the directory. Removal takes
 * only plain files reached inside the output directory without passing a link. It spares names in
 * its keep list, warns on standard error about entries it refuses and deletes run.json itself. A
 * manifest saying "running" with no lock holder is shown as interrupted, which the last test
 * checks with a real child process killed by SIGKILL.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include "io/CheckedFile.h"
#include "io/Digest.h"
#include "io/DirectoryLock.h"
#include "io/RunManifest.h"
#include "numerics/ConfigError.h"
#include "support/TempDir.h"

namespace fs = boost::filesystem;

TEST(RunManifest, WritesEveryMemberAndReadsThemBack) {
    TempDir dir;
    RunManifest m;
    m.version = "1.2.3";
    m.commit = "abc";
    // The largest 32-bit unsigned value, to show the seed survives the JSON round trip without
    // loss of sign or width.
    m.seed = 4294967295u;
    m.configDigest = "sha256:00";
    m.overrides = {"a.b=1", "c[0].d=x"};
    m.daysRequested = 10;
    m.daysCompleted = 4;
    m.status = "aborted";
    m.started = "2026-01-02T03:04:05Z";
    m.files = {"run_params", "Snapshots/x.dat"};
    writeManifest(dir.str(), m);
    const nlohmann::json j = nlohmann::json::parse(readWholeFile(dir.str() + "/run.json"));
    EXPECT_EQ(j.at("seed"), 4294967295u);
    // An unset finish time is written as JSON null and reads back as an empty string.
    EXPECT_TRUE(j.at("finished").is_null());
    EXPECT_EQ(j.at("status"), "aborted");
    RunManifest back;
    ASSERT_TRUE(readManifest(dir.str(), back));
    EXPECT_EQ(back.overrides, m.overrides);
    EXPECT_EQ(back.files, m.files);
    EXPECT_EQ(back.daysCompleted, 4u);
    EXPECT_EQ(back.finished, "");

    RunManifest none;
    // A directory without run.json reads as false, not as an error.
    EXPECT_FALSE(readManifest(dir.str() + "/elsewhere", none));
    writeFileAtomically(dir.str() + "/run.json", "not json");
    // A manifest that exists but does not parse is a ConfigError.
    EXPECT_THROW(readManifest(dir.str(), none), ConfigError);
}

TEST(RunManifest, ARerunRemovesExactlyTheListedFilesInsideTheDirectory) {
    TempDir dir;
    const std::string out = dir.str() + "/out";
    fs::create_directories(out + "/Snapshots");
    // victim.txt sits beside out, outside the directory the manifest governs.
    for (const char* name : {"/out/a.txt", "/out/Snapshots/b.dat", "/out/kept.txt", "/out/mine.txt", "/victim.txt"}) {
        std::ofstream(dir.str() + name) << "x";
    }
    RunManifest m;
    // gone-already.txt does not exist; the three victim entries reach outside by a parent step, by
    // an absolute path and by a climb through Snapshots.
    m.files = {"a.txt", "Snapshots/b.dat", "kept.txt", "gone-already.txt", "../victim.txt", dir.str() + "/victim.txt",
               "Snapshots/../../victim.txt"};
    writeManifest(out, m);
    // kept.txt is listed but spared by the keep list; mine.txt is never listed, so it also stays.
    removeFilesOfEarlierRun(out, {"kept.txt"});
    EXPECT_FALSE(fs::exists(out + "/a.txt"));
    EXPECT_FALSE(fs::exists(out + "/Snapshots/b.dat"));
    EXPECT_FALSE(fs::exists(out + "/run.json"));
    EXPECT_TRUE(fs::exists(out + "/kept.txt"));
    EXPECT_TRUE(fs::exists(out + "/mine.txt"));
    EXPECT_TRUE(fs::exists(dir.str() + "/victim.txt"));
    // Only files go: the Snapshots directory that held b.dat remains.
    EXPECT_TRUE(fs::is_directory(out + "/Snapshots"));
}

TEST(Digest, Sha256OfKnownTexts) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Entries that reach outside through a link, or name no plain file, are left
// alone with a warning, and the rerun goes on.
TEST(RunManifest, ARerunFollowsNoLinkAndSkipsEntriesThatAreNotPlainFiles) {
    TempDir dir;
    const std::string out = dir.str() + "/out";
    const std::string elsewhere = dir.str() + "/elsewhere";
    fs::create_directories(out + "/Snapshots");
    fs::create_directories(elsewhere + "/v3");
    std::ofstream(elsewhere + "/v3/data.txt") << "x";
    std::ofstream(elsewhere + "/target.txt") << "x";
    // lnk points to a directory outside, link.txt to a file outside.
    fs::create_symlink(elsewhere, out + "/lnk");
    fs::create_symlink(elsewhere + "/target.txt", out + "/link.txt");
    const struct {
        const char* entry;
        const char* warning;  // empty: removed without a word
    } cases[] = {
        {"lnk/v3/data.txt", "behind a symbolic link"},
        {".", "not a plain name"},
        {"", "not a plain name"},
        {"Snapshots//b", "not a plain name"},
        {"./a.txt", "not a plain name"},
        {"Snapshots", "is a directory"},
        {"link.txt", ""},  // the link itself goes, not what it points to
    };
    RunManifest m;
    for (const auto& c : cases) {
        m.files.push_back(c.entry);
    }
    writeManifest(out, m);
    // Warnings go to standard error and are captured so each can be matched to its entry.
    testing::internal::CaptureStderr();
    removeFilesOfEarlierRun(out, {});
    const std::string warnings = testing::internal::GetCapturedStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Each warning quotes its entry in this form, with the reason after it.
        const std::string line = std::string("lists \"") + c.entry + "\"";
        // An empty expected warning means the entry must not be mentioned at all.
        if (*c.warning == '\0') {
            EXPECT_EQ(warnings.find(line), std::string::npos);
        } else {
            const std::size_t at = warnings.find(line);
            ASSERT_NE(at, std::string::npos) << warnings;
            // Searching from the entry's position ties the reason to that entry, not to an earlier
            // line.
            EXPECT_NE(warnings.find(c.warning, at), std::string::npos) << warnings;
        }
    }
    EXPECT_TRUE(fs::exists(elsewhere + "/v3/data.txt"));
    EXPECT_TRUE(fs::exists(elsewhere + "/target.txt"));
    // The link at link.txt is gone while its target stays.
    EXPECT_FALSE(fs::is_symlink(out + "/link.txt"));
    EXPECT_TRUE(fs::is_directory(out + "/Snapshots"));
    EXPECT_FALSE(fs::exists(out + "/run.json"));
}

// A manifest that says "running" is believed only while a process holds the
// directory's lock; a run that died (killed, its node lost) is interrupted.
TEST(RunManifest, RunStatusTellsARunningRunFromOneThatDied) {
    TempDir dir;
    const std::string out = dir.str() + "/out";
    // With no directory there is no manifest, and the status is empty.
    EXPECT_EQ(runStatus(out).status, "");  // no directory, no manifest
    RunManifest m;
    m.daysRequested = 10;
    m.daysCompleted = 6;
    m.lastCheckpointDay = 4;
    m.started = "2026-01-02T03:04:05Z";
    const struct {
        const char* written;
        bool held;
        const char* shown;
    } cases[] = {
        {"running", true, "running"},
        {"running", false, "interrupted"},
        {"complete", false, "complete"},
        {"aborted", false, "aborted"},
        {"failed", true, "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.written) + (c.held ? " held" : " not held"));
        // The lock lives for one case and is released when the pointer goes out of scope at the
        // end of the iteration.
        std::unique_ptr<DirectoryLock> lock;
        if (c.held) {
            lock.reset(new DirectoryLock(out));
        }
        fs::create_directories(out);
        m.status = c.written;
        m.reason = "deadline";
        writeManifest(out, m);
        const RunStatus s = runStatus(out);
        // Only "running" without a holder is changed; "failed" with a holder stays failed, so a
        // held lock alone never makes a run look running.
        EXPECT_EQ(s.status, c.shown);
        // Counts, checkpoint day and reason come straight from the manifest whatever status is
        // shown.
        EXPECT_EQ(s.daysCompleted, 6u);
        EXPECT_EQ(s.daysRequested, 10u);
        EXPECT_EQ(s.lastCheckpointDay, 4);
        EXPECT_EQ(s.reason, "deadline");
    }
    // The probe leaves the lock free for the next run.
    EXPECT_NO_THROW(DirectoryLock{out});
}

// The run's process killed outright (SIGKILL, as at a time limit's end or by
// the out-of-memory killer) leaves "running" in run.json and no lock.
TEST(RunManifest, RunStatusOfAKilledRunIsInterrupted) {
    TempDir dir;
    const std::string out = dir.str() + "/out";
    // The pipe tells the parent that the child holds the lock and has written its manifest, so the
    // first probe cannot run too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DirectoryLock lock(out);
        // No status is set, so the manifest carries the default, which the parent must see as
        // running.
        RunManifest m;
        m.daysCompleted = 3;
        m.started = isoTimeNow();
        writeManifest(out, m);
        const char c = 'x';
        if (::write(ready[1], &c, 1) != 1) {
            // _Exit skips the destructors and exit handlers of the forked copy of the test
            // process.
            std::_Exit(1);
        }
        // The child holds the lock until it is killed.
        for (;;) {
            ::pause();
        }
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(runStatus(out).status, "running");
    ::kill(child, SIGKILL);
    // Waiting for the child ensures it is dead before the second probe.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    const RunStatus s = runStatus(out);
    EXPECT_EQ(s.status, "interrupted");
    EXPECT_EQ(s.daysCompleted, 3u);
    // No checkpoint day was written, so it reads back as -1.
    EXPECT_EQ(s.lastCheckpointDay, -1);
}
