#pragma once

#include <string>

// Reading the files of an output directory that others may have planted
// things in: only regular files are read, never through a link, and a FIFO
// or a device is refused at once instead of blocking or never ending.

// Opens `path` for reading; raises ConfigError (status 1) naming the file
// when it is missing or not a regular file.
int openRegularFile(const std::string& path);

// The whole content. The second form returns false for a missing file
// instead of raising.
std::string readRegularFile(const std::string& path);
bool readRegularFileIfPresent(const std::string& path, std::string& content);

// True for a directory that is no link (lstat).
bool isPlainDirectory(const std::string& path);
// True for a regular file that is no link (lstat).
bool isPlainFile(const std::string& path);
