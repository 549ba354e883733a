#include "app/Sweep.h"
#include "app/SweepSteps.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <map>

#include <boost/filesystem.hpp>

#include "app/Signals.h"
#include "io/RunManifest.h"
#include "numerics/ConfigError.h"
#include "simulation/Checkpoint.h"

namespace fs = boost::filesystem;

std::string selfExecutable(const std::string& fallback) {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        return path;
    }
    return fs::absolute(fallback).string();
}

namespace {
// A run that stopped part way and left a checkpoint goes on from it; any
// other run starts from day 0.
bool resumable(const std::string& directory) {
    RunManifest m;
    try {
        if (readManifest(directory, m) && m.status == "complete") {
            return false;
        }
    } catch (const ConfigError&) {
        return false;  // no manifest to go on from: start over
    }
    return fs::exists(directory + "/" + CHECKPOINT_FILE_NAME);
}

pid_t startRun(const std::string& executable, const std::string& directory, bool strict) {
    const bool resume = resumable(directory);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw ConfigError(directory, "Error, cannot start a run in " + directory + ": fork failed", 1);
    }
    if (pid == 0) {
        // Its own process group: a terminal's Ctrl-C reaches the sweep,
        // which passes one stop request on.
        ::setpgid(0, 0);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        if (::chdir(directory.c_str()) != 0) {
            std::_Exit(1);
        }
        // A resumed run adds to what its first part printed.
        const int mode = O_WRONLY | O_CREAT | (resume ? O_APPEND : O_TRUNC);
        const int out = ::open("stdout.txt", mode, 0666);
        const int err = ::open("stderr.txt", mode, 0666);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) {
            std::_Exit(1);
        }
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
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
        std::_Exit(127);
    }
    return pid;
}

// How a run ended, as its manifest says when it says anything.
std::string outcome(int status, const std::string& directory) {
    RunManifest m;
    bool known = false;
    try {
        known = readManifest(directory, m);
    } catch (const ConfigError&) {
    }
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok) {
        return "complete";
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
               const std::string& executable, bool strict) {
    installStopSignals(false);
    std::map<pid_t, const SweepRun*> running;
    std::size_t next = 0;
    unsigned int finished = 0, failed = 0, aborted = 0;
    bool forwarded = false;
    while (next < todo.size() || !running.empty()) {
        while (stopSignal() == 0 && next < todo.size() && running.size() < jobs) {
            const SweepRun* run = todo[next++];
            running[startRun(executable, plan.outputDirectory + "/" + run->directory, strict)] = run;
        }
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
        ++finished;
        const std::string how = outcome(status, plan.outputDirectory + "/" + run->directory);
        if (how.compare(0, 7, "aborted") == 0) {
            ++aborted;
        } else if (how != "complete") {
            ++failed;
        }
        std::cout << "run " << run->index << " (" << run->directory << "): " << how << " [" << finished << " of "
                  << todo.size() << "]" << std::endl;
    }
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
    return 0;
}
