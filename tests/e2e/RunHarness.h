/*
 * RunResult carries a run's exit status and its captured standard output and error. RunDir owns a
 * uniquely named temporary directory for its lifetime and deletes it on destruction, which is why
 * it cannot be copied. Tests write files into the directory, run EDAPHON_BINARY there through the
 * shell, and read the results by paths relative to it.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include <boost/filesystem.hpp>

// Runs the real binary in a fresh temporary directory holding a crafted
// run_params, and captures what it prints and its exit status.
struct RunResult {
    // Stays -1 when the process did not exit normally, for example when it was killed by a signal.
    int status = -1;
    std::string out;
    std::string err;
};

class RunDir {
public:
    RunDir() {
        // unique_path replaces each % with a random hex digit, so tests running side by side get
        // separate directories.
        dir_ = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("edaphon-e2e-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(dir_);
    }
    ~RunDir() {
        boost::system::error_code ignored;
        // The error_code overload keeps the destructor from throwing when removal fails.
        boost::filesystem::remove_all(dir_, ignored);
    }
    // A copy would delete the same directory a second time.
    RunDir(const RunDir&) = delete;
    RunDir& operator=(const RunDir&) = delete;

    const boost::filesystem::path& path() const { return dir_; }
    std::string file(const std::string& relative) const { return (dir_ / relative).string(); }

    void write(const std::string& relative, const std::string& content) const {
        // Bytes are written unchanged, and any earlier content is replaced.
        std::ofstream out(file(relative), std::ios::binary | std::ios::trunc);
        out << content;
    }

    std::string read(const std::string& relative) const {
        std::ifstream in(file(relative), std::ios::binary);
        std::ostringstream os;
        // A missing file reads as an empty string, because nothing can be copied from an unopened
        // stream.
        os << in.rdbuf();
        return os.str();
    }

    // Same as read but for any path, such as run_params files in the source tree.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream os;
        os << in.rdbuf();
        return os.str();
    }

    bool exists(const std::string& relative) const { return boost::filesystem::exists(dir_ / relative); }

    RunResult run(const std::string& arguments = "") const {
        const std::string outFile = file(".stdout");
        const std::string errFile = file(".stderr");
        // Arguments are pasted in unquoted, so one string may carry several words or its own
        // quoting; /dev/null on standard input keeps the binary from waiting for input.
        const std::string command = "cd '" + dir_.string() + "' && '" + EDAPHON_BINARY + "' " + arguments + " > '" + outFile +
                                    "' 2> '" + errFile + "' < /dev/null";
        RunResult result;
        const int raw = std::system(command.c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = read(".stdout");
        result.err = read(".stderr");
        // The capture files are removed so they do not linger in a directory that a run may also
        // use as its output directory.
        boost::filesystem::remove(outFile);
        boost::filesystem::remove(errFile);
        return result;
    }

private:
    boost::filesystem::path dir_;
};
