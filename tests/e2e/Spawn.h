/*
 * Starts the program under test as a child process in a given directory, with its standard output
 * and error sent to the files .stdout and .stderr there, so that a test can signal it, poll
 * whether it still runs and read its wait status. The destructor kills and reaps any child not yet
 * reaped. waitFor polls a predicate until it holds or a deadline passes.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Starts the real binary in the background, for tests that signal it.
class Spawned {
public:
    Spawned(const std::string& directory, const std::vector<std::string>& arguments) {
        // In the child fork returns 0 and the branch below replaces it with the binary; the parent
        // keeps the child's id, or -1 if fork failed, which the destructor's pid_ > 0 test skips.
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(directory.c_str()) != 0) {
                // Exits with 126 here and with 127 after a failed execv, so the wait status tells
                // the two failures apart.
                std::_Exit(126);
            }
            // The paths are relative, so the files land in the directory just entered; O_TRUNC
            // empties any left by an earlier start.
            const int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::dup2(out, 1);
            ::dup2(err, 2);
            std::vector<char*> argv;
            // argv[0] is the binary's path, then the arguments; the c_str pointers stay valid
            // because execv runs while `arguments` is alive.
            argv.push_back(const_cast<char*>(EDAPHON_BINARY));
            for (const std::string& a : arguments) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            // execv needs the list ended by a null pointer.
            argv.push_back(nullptr);
            ::execv(EDAPHON_BINARY, argv.data());
            std::_Exit(127);
        }
    }
    ~Spawned() {
        // SIGKILL and then a blocking wait, so a test that fails or returns early leaves neither a
        // running child nor a zombie.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    void signal(int signo) const { ::kill(pid_, signo); }
    // The raw wait status.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }
    // waitpid with WNOHANG returns pid_ only once the child has ended; that status is kept for
    // status(). After wait() this returns false, since reaped_ is set.
    bool running() {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            status_ = status;
            return false;
        }
        return !reaped_;
    }
    // Stays 0 until running() sees the child end; wait() returns its status without storing it
    // here.
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Polls `ready` every millisecond, for at most `seconds`.
template <typename Ready>
bool waitFor(Ready ready, double seconds) {
    // With `seconds` at 0 or less the loop never runs and the result is false without calling
    // `ready`.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
