#pragma once

#include <iostream>
#include <new>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "io/TextEscape.h"
#include "numerics/ConfigError.h"
#include "simulation/WorldSizeException.h"

// Shared by the programs behind `edaphon`: one way to end on an error.
inline int fail(const std::string& message, int status) {
    std::cout << std::flush;
    // Keys and values come from the user: a control character in one is shown, not obeyed.
    std::cerr << escapedText(message) << std::endl;
    return status;
}

// Parses the command line; the status to end with when it asked for help or
// the version, or was refused (255), else nothing.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 255;
    }
    return std::nullopt;
}

// Every error ends here: one message on standard error, a non-zero status.
template <typename Command>
int guarded(Command command) {
    try {
        return command();
    } catch (const ConfigError& e) {
        return fail(e.message(), e.exitStatus());
    } catch (const WorldSizeException& e) {
        return fail(e.getMessage(), 255);
    } catch (const boost::property_tree::json_parser_error& e) {
        return fail(std::string("Error reading the configuration file: ") + e.what(), 255);
    } catch (const boost::property_tree::ptree_error& e) {
        return fail(std::string("Error in run_params: ") + e.what(), 255);
    } catch (const boost::filesystem::filesystem_error& e) {
        return fail(std::string("Error preparing the output directory: ") + e.what(), 1);
    } catch (const std::bad_alloc&) {
        return fail("Error, out of memory ... EXITING", 255);
    } catch (const std::exception& e) {
        return fail(std::string("Error: ") + e.what(), 1);
    }
}

// A port from the command line: decimal digits from 0 (any free port) to
// 65535; anything else is a usage error naming the option.
inline int portOption(const std::string& option, const std::string& text) {
    const bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
    const long value = digits ? std::stol(text) : -1;
    if (value < 0 || value > 65535) {
        throw ConfigError(option, "Error, " + option + " must be a port number from 1 to 65535 (0: any free port); "
                                  "you entered \"" + text + "\"");
    }
    return static_cast<int>(value);
}
