#include "app/LiveViewProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/Helpers.h"
#include "numerics/ConfigError.h"

extern char** environ;

LiveViewProcess::LiveViewProcess(const std::string& directory, const std::string& port) {
    const std::string program = helperProgram("edaphon-web");
    int input[2];
    int output[2];
    // O_CLOEXEC keeps these ends out of the helper except where the dup2 actions copy them onto 0,
    // 1 and 2, and dup2 clears that flag; so the helper holds no write end of its own input and
    // sees end of file when runOver_ is closed.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        throw ConfigError(program, "Error, cannot start " + program + ": " + std::strerror(errno), 1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    // Its own process group: a Ctrl-C meant for the run stops the run, and
    // the server still shows how it ended.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 with POSIX_SPAWN_SETPGROUP puts the child in a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> words = {program, "view", directory, "--port", port, "--follow-run"};
    std::vector<char*> arguments;
    for (std::string& word : words) {
        // &word[0] hands posix_spawn a writable pointer into each string, so words must stay alive
        // until the spawn returns.
        arguments.push_back(&word[0]);
    }
    arguments.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    // The parent keeps the input's write end and the output's read end; its copies of the child's
    // ends are closed so that end of file can reach each side.
    runOver_ = input[1];
    output_ = output[0];
    if (spawned != 0) {
        pid_ = -1;
        throw ConfigError(program, "Error, cannot start " + program + ": " + std::strerror(spawned), 1);
    }
    // Its first line is the address, or why it cannot serve.
    std::string said;
    char c;
    ssize_t n;
    while ((n = ::read(output_, &c, 1)) == 1 || (n < 0 && errno == EINTR)) {
        if (n == 1 && c == '\n' && said.rfind("http://", 0) == 0) {
            url_ = said;
            return;
        }
        if (n == 1) {
            said += c;
        }
    }
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) {
        said.pop_back();
    }
    ::close(runOver_);
    // Closing the input first tells the helper the run is over, so the waitpid below does not wait
    // on a helper still serving.
    runOver_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    throw ConfigError("--view-port", said.empty() ? "Error, the live view did not start" : said, 1);
}

LiveViewProcess::~LiveViewProcess() {
    // Closing runOver_ is the signal that the run ended; the wait after it lasts until the helper
    // has shown the final state and exits.
    if (runOver_ >= 0) {
        ::close(runOver_);
    }
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The output pipe is closed only after the child has been reaped.
    if (output_ >= 0) {
        ::close(output_);
    }
}
