/*
 * Finds and starts a companion executable. helperProgram checks the running executable's folder,
 * found through /proc/self/exe, and then a libexec subfolder beside that folder's parent,
 * returning the first candidate access reports as executable. execHelper replaces the process with
 * it, keeping the arguments. Both throw ConfigError with status 1 on failure.
 */
#include "app/Helpers.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <boost/filesystem.hpp>

#include "numerics/ConfigError.h"

namespace fs = boost::filesystem;

std::string helperProgram(const std::string& name) {
    boost::system::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the current directory is searched instead.
    const fs::path folder = error ? fs::path(".") : self.parent_path();
    const fs::path candidates[] = {folder / name, folder.parent_path() / "libexec" / "edaphon" / name};
    for (const fs::path& candidate : candidates) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    throw ConfigError(candidates[0].string(), "Error, " + candidates[0].string() + " (or " + candidates[1].string() +
                                                  ") is missing: install edaphon whole (cmake --install)",
                      1);
}

void execHelper(const std::string& name, int argc, char** argv) {
    const std::string program = helperProgram(name);
    std::vector<char*> arguments(argv, argv + argc);
    // The helper sees its own path as argv[0].
    arguments[0] = const_cast<char*>(program.c_str());
    // execv needs a null-terminated argument array.
    arguments.push_back(nullptr);
    ::execv(program.c_str(), arguments.data());
    // execv returns only on failure, with errno set.
    throw ConfigError(program, "Error, cannot start " + program + ": " + std::strerror(errno), 1);
}
