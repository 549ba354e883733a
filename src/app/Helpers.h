#pragma once

#include <string>

// The commands that need netCDF or a web server live in programs of their
// own, so that a run loads none of it: edaphon-export (export) and
// edaphon-web (report, view), beside this program in a build tree and in
// ../libexec/edaphon/ once installed.

// The path of one of them; raises ConfigError (status 1) naming the file
// looked for when it is missing.
std::string helperProgram(const std::string& name);

// Replaces this process with the helper, given the same arguments; returns
// only by raising ConfigError.
[[noreturn]] void execHelper(const std::string& name, int argc, char** argv);
