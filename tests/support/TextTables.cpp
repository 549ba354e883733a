/*
 * Splits files into lines and lines into tab-separated fields so tests can check logged values
 * field by field.
 */
#include "support/TextTables.h"

#include <fstream>

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    // getline drops each newline, and a last line without one is still kept.
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}
