/*
 * Collects a directory tree into a map from relative path to file bytes, so a whole run's output
 * can be compared with another's.
 */
#pragma once

#include <map>
#include <string>

#include <boost/filesystem.hpp>

#include "e2e/RunHarness.h"

// Every regular file below `root`, by path relative to it, with its bytes.
inline std::map<std::string, std::string> readTree(const boost::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (boost::filesystem::recursive_directory_iterator it(root), end; it != end; ++it) {
        if (!boost::filesystem::is_regular_file(it->path())) {
            continue;
        }
        std::ifstream in(it->path().string(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // generic_string gives '/' separators, so keys such as "Matrices/..." match on any
        // platform.
        files[boost::filesystem::relative(it->path(), root).generic_string()] = bytes.str();
    }
    return files;
}
