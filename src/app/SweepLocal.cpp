/*
 * Runs a sweep's runs on this machine as child processes, and hands a single run folder over to
 * the run command. runLocally forks children through startRun, keeping their threads within the
 * cores. It waits for each child, classifies its exit with outcome and prints a running tally.
 * Each child, and sweepTaskCommand, goes through handOver: it locks the folder, checks that the
 * folder holds this sweep's run with unchanged run_params, redirects output into the folder and
 * execs the run, which inherits the lock. A stop signal is passed once to every running child, and
 * the sweep's exit status reports stops, failures and folders left alone.
 */
#include "app/Sweep.h"
#include "app/SweepSteps.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>

#include <boost/filesystem.hpp>

#include "app/Signals.h"
#include "io/CheckedFile.h"
#include "io/Digest.h"
#include "io/DirectoryLock.h"
#include "io/RunManifest.h"
#include "io/TextEscape.h"
#include "numerics/ConfigError.h"

namespace fs = boost::filesystem;

// Resolves the running program through the /proc/self/exe link. When that link cannot be read, the
// fallback is made absolute against the current directory, so it must be resolved before any
// change of directory.
std::string selfExecutable(const std::string& fallback) {
    char path[4096];
    // readlink writes no terminating NUL, so one byte of the buffer is kept free for the
    // terminator written below.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        return path;
    }
    return fs::absolute(fallback).string();
}

namespace {
// The status of a local sweep's child that left its run folder alone (in use,
// or holding another run); no run ends so (75 is a run stopped at its deadline).
constexpr int kLeftAlone = 125;

// Checks one run folder under its lock and replaces this process with the run; it leaves otherwise
// only by throwing or by exiting. A complete run exits 0 without running. A missing folder, a
// missing record, a foreign run or changed run_params throws ConfigError. inSweep picks the exit
// status when execv fails: 127 in a local sweep, 1 otherwise.
[[noreturn]] void handOver(const std::string& directory, bool strict, const std::string& executable,
                           bool inSweep) {
    if (!fs::is_directory(directory)) {
        throw ConfigError(directory, "Error, " + directory + " is not a run folder of a sweep; lay the sweep out "
                                                            "again with edaphon sweep", 1);
    }
    // The lock is held from here through the exec, so the checks below and the run see the same
    // folder state.
    DirectoryLock lock(directory);
    RunIdentity identity;
    if (!readRunIdentity(directory, identity)) {
        throw ConfigError(directory, "Error, " + directory + " has no readable " + kSweepRunRecord +
                                         "; lay the sweep out again with edaphon sweep", 1);
    }
    const RunFinding finding = inspectRun(directory, &identity);
    if (finding.state == RunState::Foreign) {
        throw ConfigError(directory, "Error, " + directory + " holds a run this sweep did not lay out (" +
                                         finding.why + "); it is left alone", 1);
    }
    if (finding.state == RunState::Complete) {
        std::cout << "run " << identity.index << " (" << directory << ") is complete" << std::endl;
        // _Exit runs no destructors or atexit handlers, so the message is flushed by endl just
        // before it.
        std::_Exit(0);
    }
    std::string params;
    // An unreadable run_params leaves params empty, and it then goes through the same digest
    // comparison as any other content.
    try {
        params = readWholeFile(directory + "/run_params");
    } catch (const ConfigError&) {
    }
    if ("sha256:" + sha256Hex(params) != identity.configDigest) {
        throw ConfigError(directory, "Error, " + directory + "/run_params is not the one the sweep wrote; it is "
                                     "left alone (lay the sweep out again with edaphon sweep)", 1);
    }
    // A run of this sweep that stopped part way and left a checkpoint goes
    // on from it; any other starts from day 0, clearing what it left.
    const bool resume = finding.state != RunState::NotStarted && finding.checkpoint;
    // Working from inside the folder makes the run's relative names (stdout.txt, run_params, the
    // resume folder ".") refer to it; planSweep sets each run's outputDirectory to ".".
    if (::chdir(directory.c_str()) != 0) {
        throwFileError(directory, errno);
    }
    // A resumed run adds to what its first part printed.
    const int mode = O_WRONLY | O_CREAT | (resume ? O_APPEND : O_TRUNC);
    const int out = ::open("stdout.txt", mode, 0666);
    const int err = ::open("stderr.txt", mode, 0666);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) {
        throwFileError(directory + "/stdout.txt", errno);
    }
    // Flushed before stdout is replaced, so text buffered for the terminal does not land in
    // stdout.txt.
    std::cout << std::flush;
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The run takes the lock this process holds over, so no other run can
    // come between the check above and the run.
    ::fcntl(lock.fd(), F_SETFD, 0);
    // The descriptor number stays valid across execv, so the run can find the inherited lock
    // through this environment variable.
    const std::string fd = std::to_string(lock.fd());
    ::setenv(kInheritedLockVariable, fd.c_str(), 1);
    // The run is started as "run run_params", or as "run --resume ." when resuming, with --strict
    // appended when asked; execv needs the null terminator pushed below.
    std::vector<const char*> args = {executable.c_str(), "run"};
    if (resume) {
        args.push_back("--resume");
        args.push_back(".");
    } else {
        args.push_back("run_params");
    }
    if (strict) {
        args.push_back("--strict");
    }
    args.push_back(nullptr);
    ::execv(executable.c_str(), const_cast<char* const*>(args.data()));
    // Reached only when execv fails.
    std::_Exit(inSweep ? 127 : 1);
}

// Forks one child for a run folder and returns its pid to the parent. The child never returns: it
// becomes the run, exits 0 for a complete run, or exits with kLeftAlone after printing why the
// folder was refused.
pid_t startRun(const std::string& executable, const std::string& directory, bool strict) {
    // Flushed so the child does not inherit, and print a second time, what the parent had
    // buffered.
    std::cout << std::flush;
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw ConfigError(directory, "Error, cannot start a run in " + directory + ": fork failed", 1);
    }
    if (pid == 0) {
        // Its own process group: a terminal's Ctrl-C reaches the sweep,
        // which passes one stop request on.
        ::setpgid(0, 0);
        // Resets SIGINT and SIGTERM to their default actions in the child, whatever the parent set
        // for them.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        try {
            handOver(directory, strict, executable, true);
        } catch (const ConfigError& e) {
            // Every throw in handOver comes before its dup2 calls, so these messages still reach
            // the sweep's own stderr.
            std::cerr << escapedText(e.message()) << std::endl;
        } catch (const std::exception& e) {
            std::cerr << "Error: " << escapedText(e.what()) << std::endl;
        }
        std::_Exit(kLeftAlone);
    }
    return pid;
}

// How a run ended, as its manifest says when it says anything.
std::string outcome(int status, const std::string& directory) {
    // A manifest that is missing or fails to read leaves known false, and the exit status alone
    // then decides.
    RunManifest m;
    bool known = false;
    try {
        known = readManifest(directory, m);
    } catch (const ConfigError&) {
    }
    // The cases are checked in order: exit 0, then kLeftAlone, then an aborted manifest. A child
    // exiting with 125 therefore counts as left alone whatever its manifest says. An exit of 75
    // with a manifest of 40 of 100 days aborted gives "aborted after 40 of 100 days".
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok) {
        return "complete";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kLeftAlone) {
        return "left alone (see the message above)";
    }
    if (known && m.status == "aborted") {
        return "aborted after " + std::to_string(m.daysCompleted) + " of " + std::to_string(m.daysRequested) + " days";
    }
    if (WIFEXITED(status)) {
        return "failed with status " + std::to_string(WEXITSTATUS(status));
    }
    return "ended by signal " + std::to_string(WTERMSIG(status));
}
}  // namespace

int runLocally(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, unsigned int jobs,
               unsigned int cores, const std::string& executable, bool strict) {
    installStopSignals(false);
    std::map<pid_t, const SweepRun*> running;
    std::size_t next = 0;
    // The threads of the runs going on: a run starts when its own fit in the
    // cores beside them, or when it is alone.
    unsigned int busy = 0;
    unsigned int finished = 0, failed = 0, aborted = 0, leftAlone = 0;
    bool forwarded = false;
    while (next < todo.size() || !running.empty()) {
        // No new run starts once a stop signal has arrived. With cores 8 and runs of 4, 4 and 8
        // threads, the first two start (busy 8). The third waits until both have ended, since 4 +
        // 8 exceeds 8 and it may start alone only when nothing runs.
        while (stopSignal() == 0 && next < todo.size() && running.size() < jobs &&
               (running.empty() || busy + todo[next]->threads <= cores)) {
            const SweepRun* run = todo[next++];
            running[startRun(executable, plan.outputDirectory + "/" + run->directory, strict)] = run;
            busy += run->threads;
        }
        // The stop signal is forwarded only once. Each child has its own process group, so this is
        // how the signal reaches the children.
        if (stopSignal() != 0 && !forwarded) {
            for (const auto& entry : running) {
                ::kill(entry.first, stopSignal());
            }
            forwarded = true;
        }
        if (running.empty()) {
            break;
        }
        int status = 0;
        // Waits for any child; pids not found in running are skipped below.
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            continue;  // interrupted by a signal: look again
        }
        auto found = running.find(pid);
        if (found == running.end()) {
            continue;
        }
        const SweepRun* run = found->second;
        running.erase(found);
        busy -= run->threads;
        ++finished;
        const std::string how = outcome(status, plan.outputDirectory + "/" + run->directory);
        // The counters are chosen from outcome's text, so its wording must keep these prefixes.
        if (how.compare(0, 7, "aborted") == 0) {
            ++aborted;
        } else if (how.compare(0, 10, "left alone") == 0) {
            ++leftAlone;
        } else if (how != "complete") {
            ++failed;
        }
        std::cout << "run " << run->index << " (" << run->directory << "): " << how << " [" << finished << " of "
                  << todo.size() << "]" << std::endl;
    }
    // The stop check comes first, so a stopped sweep returns 128 plus the signal even when runs
    // also failed; SIGINT gives 130.
    if (stopSignal() != 0) {
        std::cerr << "Sweep stopped by signal " << stopSignal() << "; run the same command again to resume."
                  << std::endl;
        return 128 + stopSignal();
    }
    if (failed + aborted > 0) {
        std::cerr << "Error, " << failed << " of " << todo.size() << " runs failed and " << aborted
                  << " were aborted; see stderr.txt in their folders, and run the same command again to resume"
                  << std::endl;
        return 1;
    }
    return leftAlone > 0 ? 1 : 0;
}

// The executable is resolved here, before handOver changes directory. handOver never returns
// normally, so neither does this.
int sweepTaskCommand(const std::string& directory, bool strict, const std::string& executable) {
    handOver(directory, strict, selfExecutable(executable), false);
}
