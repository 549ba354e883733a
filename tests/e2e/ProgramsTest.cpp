// edaphon and its two helpers: the run loads neither netCDF nor the web
// server, export, report and view reach the programs that do, where they
// are built and where they are installed, and a missing one is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "e2e/RunHarness.h"

namespace {
namespace fs = boost::filesystem;

// Status and standard output and error of a shell command run in `dir`.
RunResult shellIn(const RunDir& dir, const std::string& command) {
    const std::string full = "cd '" + dir.path().string() + "' && " + command + " > .out 2> .err < /dev/null";
    RunResult result;
    const int raw = std::system(full.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = dir.read(".out");
    result.err = dir.read(".err");
    return result;
}

const char* const kHelperCommands[][2] = {
    {"export", "edaphon-export"},
    {"report", "edaphon-web"},
    {"view", "edaphon-web"},
};
}  // namespace

TEST(Programs, ARunLoadsNeitherNetcdfNorTheWebServerNorOpenssl) {
    RunDir dir;
    const RunResult ldd = shellIn(dir, std::string("ldd '") + EDAPHON_BINARY + "'");
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    for (const char* library : {"netcdf", "hdf5", "curl", "httplib", "libssl", "libcrypto", "gnutls", "brotli"}) {
        EXPECT_EQ(ldd.out.find(library), std::string::npos) << library << " in\n" << ldd.out;
    }
}

TEST(Programs, ExportReportAndViewAreHandedToTheirProgramsBuiltAndInstalled) {
    RunDir dir;
    const RunResult install = shellIn(dir, "cmake --install '" + fs::path(EDAPHON_BINARY).parent_path().string() +
                                               "' --prefix installed");
    ASSERT_EQ(install.status, 0) << install.err;
    for (const std::string& binary : {std::string(EDAPHON_BINARY), dir.file("installed/bin/edaphon")}) {
        for (const auto& [command, helper] : kHelperCommands) {
            const RunResult help = shellIn(dir, "'" + binary + "' " + command + " --help");
            EXPECT_EQ(help.status, 0) << binary << " " << command << ": " << help.err;
            EXPECT_NE(help.out.find(std::string("Usage: edaphon ") + command), std::string::npos) << binary << help.out;
        }
    }
}

TEST(Programs, AMissingHelperIsNamed) {
    RunDir dir;
    fs::copy_file(EDAPHON_BINARY, dir.file("edaphon"));
    for (const auto& [command, helper] : kHelperCommands) {
        const RunResult alone = shellIn(dir, std::string("./edaphon ") + command + " .");
        EXPECT_EQ(alone.status, 1) << command;
        EXPECT_NE(alone.err.find(dir.file(helper) + " (or "), std::string::npos) << alone.err;
        EXPECT_NE(alone.err.find("is missing"), std::string::npos) << alone.err;
    }
}
